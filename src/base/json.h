#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace dorvexa {

// The one JSON value type of the program.
using Json = nlohmann::json;

// How deep arrays and objects may nest in a text that parse_json takes. Copying, comparing and
// writing a value recurse once per level, so every value read from outside stays this shallow;
// real documents (page calls, manifests, window state) nest a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Strict parse of a whole text; the parser's message becomes the error. A text nested deeper
// than `max_depth` is refused before anything is built. A lone UTF-16 surrogate escape
// ("\ud800", which JSON.stringify writes for half of a cut emoji) reads as U+FFFD.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace dorvexa
