// The single-instance hand-over. A body the decoder accepts encodes back to the very same
// bytes, and the streaming reader, fed the framed bytes in the pieces the input chooses,
// reaches the same message; fed the raw input as a frame it agrees with the decoder.

#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "platform/single_instance_protocol.h"

using namespace dorvexa;
using platform::HandOverReader;

namespace {

std::string framed(std::string_view body) {
    std::string out(platform::kHandOverMagic);
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((n >> shift) & 0xFF));
    out += body;
    return out;
}

// Feeds `bytes` in pieces whose lengths come from `lengths`, cycling.
HandOverReader::State feed(HandOverReader& reader, std::string_view bytes,
                           std::string_view lengths) {
    std::size_t turn = 0;
    while (!bytes.empty() && reader.state() == HandOverReader::State::need_more) {
        const std::size_t piece =
            lengths.empty() ? bytes.size()
                            : 1 + static_cast<unsigned char>(lengths[turn++ % lengths.size()]);
        reader.feed(bytes.substr(0, piece));
        bytes.remove_prefix(std::min(piece, bytes.size()));
    }
    return reader.state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_text(data, size);
    const auto [lengths, body] = input.size() > 4
                                     ? fuzz::Halves{input.substr(0, 4), input.substr(4)}
                                     : fuzz::Halves{{}, input};
    auto decoded = platform::decode_hand_over_body(body);
    if (decoded) {
        auto encoded = platform::encode_hand_over(*decoded);
        FUZZ_REQUIRE(encoded.has_value());
        FUZZ_REQUIRE(*encoded == framed(body));
    }
    if (body.size() <= platform::kMaxHandOverBodyBytes) {
        HandOverReader reader;
        const auto state = feed(reader, framed(body), lengths);
        FUZZ_REQUIRE(state != HandOverReader::State::need_more);
        FUZZ_REQUIRE((state == HandOverReader::State::complete) == decoded.has_value());
        if (decoded)
            FUZZ_REQUIRE(reader.message() == *decoded);
    }
    // Raw bytes as they might arrive: the reader never takes more than one frame's worth.
    HandOverReader raw;
    const auto state = feed(raw, input, lengths);
    if (state == HandOverReader::State::complete) {
        auto again = platform::encode_hand_over(raw.message());
        FUZZ_REQUIRE(again.has_value() && input.starts_with(*again));
    }
    return 0;
}
