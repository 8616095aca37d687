// Globs: the input is a pattern, a NUL byte, then a label. On printable ASCII the matcher
// must agree with the C library's fnmatch (no escapes, no named classes), and "?" counts
// code points of UTF-8 text.

#include <fnmatch.h>

#include <algorithm>
#include <string>

#include "base/glob.h"
#include "base/utf8_text.h"
#include "fuzz_support.h"

using namespace dorvexa;

namespace {

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// fnmatch knows more than our globs: backslash escapes, "^" for a complement, and "[:alpha:]"
// style classes inside brackets. Patterns with any of those are not compared.
bool fnmatch_reads_alike(std::string_view pattern) {
    if (pattern.find_first_of("\\^") != std::string_view::npos)
        return false;
    for (std::string_view open : {"[:", "[=", "[."})
        if (pattern.find(open) != std::string_view::npos)
            return false;
    return true;
}

std::size_t code_points(std::string_view text) {
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [pattern_text, label] = fuzz::halves(fuzz::as_text(data, size), '\0');
    if (auto glob = Glob::compile(pattern_text)) {
        const bool ours = glob->matches(label);
        if (printable_ascii(pattern_text) && printable_ascii(label) &&
            fnmatch_reads_alike(pattern_text)) {
            const std::string p(pattern_text), l(label);
            const bool theirs = fnmatch(p.c_str(), l.c_str(), FNM_NOESCAPE) == 0;
            FUZZ_REQUIRE(ours == theirs);
        }
    }
    if (validate_utf8(label)) {
        FUZZ_REQUIRE(Glob::compile("*")->matches(label));
        const std::string ones(code_points(label), '?');
        FUZZ_REQUIRE(Glob::compile(ones)->matches(label));
        FUZZ_REQUIRE(!Glob::compile(ones + "?")->matches(label));
    }
    return 0;
}
