// Page calls: an accepted call carries exactly the page's id, command and arguments, its
// replies parse back to the same id and value, and the log forms stay one safe line.

#include <algorithm>
#include <cstdint>

#include "base/json.h"
#include "base/utf8_text.h"
#include "fuzz_support.h"
#include "platform/bridge/page_call.h"

using namespace dorvexa;

namespace {

void check_call(std::string_view text) {
    auto call = platform::parse_page_call(text);
    if (!call)
        return;
    auto json = parse_json(text);
    FUZZ_REQUIRE(json.has_value() && json->is_object());
    // By text, not by value: the JSON library's comparison takes a wrapped id for the same.
    FUZZ_REQUIRE(Json(call->id).dump() == json->at("id").dump());
    FUZZ_REQUIRE(call->cmd == json->at("cmd").get<std::string>());
    const auto args = json->find("args");
    if (args == json->end() || args->is_null())
        FUZZ_REQUIRE(call->args == Json::object());
    else
        FUZZ_REQUIRE(call->args == *args);

    auto reply = parse_json(platform::reply_text(call->id, Result<Json>(call->args)));
    FUZZ_REQUIRE(reply.has_value());
    FUZZ_REQUIRE(reply->at("id").dump() == json->at("id").dump());
    FUZZ_REQUIRE(reply->at("ok") == true);
    FUZZ_REQUIRE(reply->at("value") == call->args);

    auto refusal = parse_json(platform::reply_text(call->id, Result<Json>(fail(call->cmd))));
    FUZZ_REQUIRE(refusal.has_value());
    FUZZ_REQUIRE(refusal->at("id").dump() == json->at("id").dump());
    FUZZ_REQUIRE(refusal->at("ok") == false);
    FUZZ_REQUIRE(refusal->at("error") == call->cmd);
}

void check_log_forms(std::string_view text) {
    const std::size_t limit = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    const std::string line = platform::loggable(text, limit);
    FUZZ_REQUIRE(line.size() <= limit + 3);
    FUZZ_REQUIRE(std::none_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    }));
    if (validate_utf8(text))
        FUZZ_REQUIRE(validate_utf8(line).has_value());
    if (text.size() <= limit)
        FUZZ_REQUIRE(line.size() == text.size());

    const auto [page, local] = fuzz::halves(text, '\n');
    (void)platform::call_origin_of(page, local);
    const std::string origin = platform::origin_for_log(page);
    FUZZ_REQUIRE(origin.find('\n') == std::string::npos);
    FUZZ_REQUIRE(origin.find('?') == std::string::npos || origin.starts_with("opaque"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    check_call(text);
    check_log_forms(text);
    return 0;
}
