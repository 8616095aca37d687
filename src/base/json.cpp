#include "base/json.h"

#include <fmt/format.h>

namespace dorvexa {

Result<Json> parse_json(std::string_view text) {
    // The parser takes a NUL byte for the end of the text and would accept whatever came
    // before it; JSON has no place for one outside an escape.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return fail(fmt::format("a NUL byte at offset {} in the JSON text", nul));
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace dorvexa
