#pragma once

#include <string_view>

namespace dorvexa::platform {

// A line of a desktop entry or mimeapps.list without the blanks (and a CRLF's carriage return)
// around it, as their readers ignore them.
inline std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace dorvexa::platform
