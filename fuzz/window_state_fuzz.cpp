// The window-state file: the first byte chooses the rules (which kinds are kept, whether
// "main" is excluded), the rest is the file. A file that reads writes back to one that reads
// the same, and what is read obeys the rules and the size bound.

#include "fuzz_support.h"
#include "platform/window_state.h"

using namespace dorvexa;
using namespace dorvexa::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    WindowStateRules rules;
    rules.kinds = {.size = (choice & 1) != 0,
                   .position = (choice & 2) != 0,
                   .maximized = (choice & 4) != 0,
                   .visible = (choice & 8) != 0,
                   .decorations = (choice & 16) != 0,
                   .fullscreen = (choice & 32) != 0};
    if (choice & 64)
        rules.excluded = {"main"};
    const auto text = fuzz::as_text(data + 1, size - 1);
    auto states = window_states_from_json(text, rules);
    if (!states)
        return 0;
    for (const auto& [label, state] : *states) {
        FUZZ_REQUIRE(!rules.is_excluded(label));
        FUZZ_REQUIRE(state == rules.keep_only_kept_kinds(state));
        if (state.size)
            FUZZ_REQUIRE(state.size->width <= kMaxSavedExtent &&
                         state.size->height <= kMaxSavedExtent);
    }
    const std::string written = window_states_to_json(*states, rules);
    auto again = window_states_from_json(written, rules);
    FUZZ_REQUIRE(again.has_value() && *again == *states);
    FUZZ_REQUIRE(window_states_to_json(*again, rules) == written);
    return 0;
}
