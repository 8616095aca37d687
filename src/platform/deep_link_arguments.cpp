/*
 * Picks the deep links out of a start's arguments and packs them as a JSON array text for the
 * deep-link event; an argument counts when the text before its first colon equals one of the
 * schemes, ignoring ASCII case.
 */
#include "platform/deep_link_arguments.h"

#include "base/json.h"
#include "base/utf8_text.h"

namespace dorvexa::platform {
namespace {

char ascii_lower(char c) {
    // Only A to Z are folded; other bytes, non-ASCII ones included, must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

}  // namespace

bool is_link_of(std::string_view argument, std::span<const std::string> schemes) {
    const auto colon = argument.find(':');
    // No colon, or a colon in front, means no scheme, so ":x" is never a link.
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view scheme = argument.substr(0, colon);
    for (const auto& candidate : schemes)
        if (equal_ignoring_ascii_case(scheme, candidate))
            return true;
    return false;
}

std::optional<std::string> deep_link_payload(std::span<const std::string> arguments,
                                             std::span<const std::string> schemes) {
    Json links = Json::array();
    for (const auto& argument : arguments)
        if (is_link_of(argument, schemes))
            links.push_back(to_utf8_lossy(argument));
    if (links.empty())
        return std::nullopt;
    return links.dump();
}

}  // namespace dorvexa::platform
