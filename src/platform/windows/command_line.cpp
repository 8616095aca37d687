/*
 * Builds Windows command lines by quoting each argument under the C runtime's backslash-and-quote
 * rules and joining the results with single spaces.
 */
#include "platform/windows/command_line.h"

namespace dorvexa::platform::windows {

std::string quote_argument(std::string_view argument) {
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
    if (!needs_quotes)
        return std::string(argument);

    std::string out = "\"";
    // Backslashes are counted and held back, because how many to write depends on whether a quote
    // follows them.
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1: a\"b becomes a\\\"b.
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes are doubled so the closing quote is not escaped.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string out = quote_argument(program);
    for (const auto& argument : arguments) {
        out.push_back(' ');
        out += quote_argument(argument);
    }
    return out;
}

}  // namespace dorvexa::platform::windows
