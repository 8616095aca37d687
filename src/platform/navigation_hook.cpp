/*
 * Builds the in-page navigation script with the application scheme filled in. Also decides, by a
 * URL's scheme, whether its load passes through the navigation gate.
 */
#include "platform/navigation_hook.h"

#include "base/embedded_scripts.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace dorvexa::platform {
namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// ui/scripts/navigation-hook.js
std::string navigation_hook_script(std::string_view app_scheme) {
    // Only scheme characters survive, lowercased and inside single quotes, so what is spliced into
    // the script is a plain string literal. For example, "My-App!" becomes 'my-app'.
    std::string scheme = "'";
    for (char c : app_scheme)
        if (is_scheme_char(c))
            scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    scheme += "'";
    std::string script(embedded_scripts::kNavigationHook);
    const std::size_t at = script.find(embedded_scripts::kAppSchemePlaceholder);
    // Only the first occurrence of the placeholder is replaced. A script without one is returned
    // unchanged.
    if (at != std::string::npos)
        script.replace(at, embedded_scripts::kAppSchemePlaceholder.size(), scheme);
    return script;
}

bool load_meets_gate(std::string_view url, std::string_view app_scheme) {
    const auto colon = url.find(':');
    // No colon, or a colon at the start (an empty scheme), means the URL has no scheme, so the
    // gate never sees it.
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view scheme = url.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char))
        return false;
    for (std::string_view gated : {std::string_view("http"), std::string_view("https"), app_scheme})
        if (equals_ascii_nocase(scheme, gated))
            return true;
    return false;
}

}  // namespace dorvexa::platform
