// The navigation-gate messages between the web process and the program: whatever decodes
// encodes to a message that decodes to the same, and a message encoded from any value
// decodes to that value.

#include "fuzz_support.h"
#include "platform/gtk/web/navigation_gate_protocol.h"

using namespace dorvexa::platform::gtk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = dorvexa::fuzz::as_text(data, size);
    if (auto ask = gate::decode_ask(text)) {
        auto again = gate::decode_ask(gate::encode(*ask));
        FUZZ_REQUIRE(again && again->page_id == ask->page_id && again->sequence == ask->sequence &&
                     again->redirect == ask->redirect && again->url == ask->url);
        FUZZ_REQUIRE(text.ends_with(ask->url));
    }
    if (auto answer = gate::decode_answer(text)) {
        auto again = gate::decode_answer(gate::encode(*answer));
        FUZZ_REQUIRE(again && again->sequence == answer->sequence && again->allow == answer->allow);
    }
    // Values from the input's bytes, the address any text.
    std::uint64_t numbers[2] = {};
    for (std::size_t i = 0; i < size && i < 16; ++i)
        numbers[i / 8] = numbers[i / 8] << 8 | data[i];
    const gate::Ask ask{numbers[0], numbers[1], size % 2 == 1,
                        std::string(text.substr(std::min<std::size_t>(16, size)))};
    auto read = gate::decode_ask(gate::encode(ask));
    FUZZ_REQUIRE(read && read->page_id == ask.page_id && read->sequence == ask.sequence &&
                 read->redirect == ask.redirect && read->url == ask.url);
    FUZZ_REQUIRE(!gate::decode_answer(gate::encode(ask)));
    const gate::Answer answer{numbers[0], size % 2 == 0};
    auto back = gate::decode_answer(gate::encode(answer));
    FUZZ_REQUIRE(back && back->sequence == answer.sequence && back->allow == answer.allow);
    FUZZ_REQUIRE(!gate::decode_ask(gate::encode(answer)));
    return 0;
}
