#include "base/json.h"

namespace dorvexa {

Result<Json> parse_json(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace dorvexa
