// JSON text: whatever parses must survive a dump and a second parse unchanged, and the dump
// must be a fixed point.

#include <algorithm>

#include "base/json.h"
#include "fuzz_support.h"

using namespace dorvexa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto parsed = parse_json(text);
    if (!parsed)
        return 0;
    const std::string dumped = parsed->dump();
    auto again = parse_json(dumped);
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(*again == *parsed);
    FUZZ_REQUIRE(again->dump() == dumped);
    // The pretty form is the same value too.
    auto pretty = parse_json(parsed->dump(2));
    FUZZ_REQUIRE(pretty.has_value() && *pretty == *parsed);
    return 0;
}
