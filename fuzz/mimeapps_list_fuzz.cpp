// mimeapps.list: the input is a type, a NUL, a desktop id, a NUL, another type, a NUL, then
// the file. After the default is set it reads back as that id, and every other type keeps
// the default it had.

#include <string>

#include "fuzz_support.h"
#include "platform/xdg/mimeapps_list.h"

using namespace dorvexa;

namespace {

// What a program of ours writes: no line break, "=", ";" or "#"/"[" at the start, no blanks
// around it.
bool is_plain_field(std::string_view text) {
    if (text.empty() || text.find_first_of("\n\r=;") != std::string_view::npos)
        return false;
    if (text.front() == '#' || text.front() == '[')
        return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !blank(text.front()) && !blank(text.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzz::split(fuzz::as_text(data, size), '\0');
    if (pieces.size() < 4)
        return 0;
    const auto type = pieces[0], id = pieces[1], other = pieces[2];
    const auto file = fuzz::as_text(data, size).substr(type.size() + id.size() + other.size() + 3);
    (void)platform::default_application(file, type);
    if (!is_plain_field(type) || !is_plain_field(id))
        return 0;
    const std::string written = platform::with_default_application(file, type, id);
    FUZZ_REQUIRE(platform::default_application(written, type) == id);
    if (other != type)
        FUZZ_REQUIRE(platform::default_application(written, other) ==
                     platform::default_application(file, other));
    // Setting it again changes nothing.
    FUZZ_REQUIRE(platform::with_default_application(written, type, id) == written);
    return 0;
}
