// URLs: the canonical form is a fixed point of the parser, and the allocating parser and the
// one that writes into caller storage agree on every part.

#include <array>

#include "base/url.h"
#include "fuzz_support.h"

using namespace dorvexa;

namespace {

bool same_parts(const UrlView& a, const UrlView& b) {
    return a.text == b.text && a.scheme == b.scheme && a.username == b.username &&
           a.password == b.password && a.host == b.host && a.port == b.port && a.path == b.path &&
           a.query == b.query && a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    static std::array<char, 256 * 1024> storage;
    auto url = parse_url(text);
    auto into = parse_url_into(text, storage);
    FUZZ_REQUIRE(url.has_value() == into.has_value());
    if (!url)
        return 0;
    const UrlView view = view_of(*url);
    FUZZ_REQUIRE(same_parts(view, *into));
    FUZZ_REQUIRE(url->text.starts_with(url->scheme + ":"));
    FUZZ_REQUIRE(!url->port || *url->port != default_port(url->scheme));

    auto again = parse_url(url->text);
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(same_parts(view_of(*again), view));

    // Storage that is too small is a refusal, never a cut-off text.
    if (url->text.size() > 1) {
        std::array<char, 4096> small;
        const std::size_t room = std::min(small.size(), url->text.size() - 1);
        auto cramped = parse_url_into(text, std::span<char>(small.data(), room));
        FUZZ_REQUIRE(!cramped.has_value());
    }
    return 0;
}
