#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace dorvexa {

// The one JSON value type of the program.
using Json = nlohmann::json;

// Strict parse of a whole text; the parser's message becomes the error.
Result<Json> parse_json(std::string_view text);

}  // namespace dorvexa
