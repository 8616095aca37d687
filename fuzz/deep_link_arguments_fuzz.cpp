// Deep-link arguments: the input is the schemes (one line, comma-separated), a line feed,
// then the arguments, NUL-separated. The payload is a JSON array of exactly the arguments
// that are links, in order, as UTF-8.

#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8_text.h"
#include "fuzz_support.h"
#include "platform/deep_link_arguments.h"

using namespace dorvexa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [scheme_line, rest] = fuzz::halves(fuzz::as_text(data, size), '\n');
    std::vector<std::string> schemes, arguments;
    for (auto s : fuzz::split(scheme_line, ','))
        schemes.emplace_back(s);
    for (auto a : fuzz::split(rest, '\0'))
        arguments.emplace_back(a);
    std::vector<std::string> links;
    for (const auto& a : arguments)
        if (platform::is_link_of(a, schemes)) {
            FUZZ_REQUIRE(a.find(':') != std::string::npos);
            links.push_back(to_utf8_lossy(a));
        }
    const auto payload = platform::deep_link_payload(arguments, schemes);
    FUZZ_REQUIRE(payload.has_value() == !links.empty());
    if (!payload)
        return 0;
    auto json = parse_json(*payload);
    FUZZ_REQUIRE(json.has_value() && json->is_array());
    FUZZ_REQUIRE(json->get<std::vector<std::string>>() == links);
    return 0;
}
