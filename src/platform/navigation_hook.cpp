#include "platform/navigation_hook.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace dorvexa::platform {
namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The listener keeps to what the page cannot change: the event object and our own world.
constexpr std::string_view kScriptHead =
    "(function(){\"use strict\";"
    "var nav=window.navigation,handlers=window.webkit&&window.webkit.messageHandlers,"
    "post=handlers&&handlers[\"";
constexpr std::string_view kScriptMiddle =
    "\"];"
    "if(!nav||!post)return;"
    "var gated={\"http\":1,\"https\":1,\"";
constexpr std::string_view kScriptTail =
    "\":1};"
    "nav.addEventListener(\"navigate\",function(e){try{"
    "if(e.destination.sameDocument||!e.cancelable)return;"
    "var url=String(e.destination.url),colon=url.indexOf(\":\");"
    // A link the user clicks would have the engine connect to its host before the request
    // meets the gate, so the handler decides it first; forms and downloads go on to the gate.
    "if(colon>0&&gated[url.slice(0,colon).toLowerCase()]===1&&"
    "!(e.userInitiated===true&&e.navigationType===\"push\"&&!e.formData&&e.downloadRequest===null))return;"
    "e.preventDefault();post.postMessage(url);"
    "}catch(err){}});"
    "})();";

}  // namespace

std::string navigation_hook_script(std::string_view app_scheme) {
    std::string script(kScriptHead);
    script += kNavigationHandler;
    script += kScriptMiddle;
    for (char c : app_scheme)
        if (is_scheme_char(c))
            script += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    script += kScriptTail;
    return script;
}

bool load_meets_gate(std::string_view url, std::string_view app_scheme) {
    const auto colon = url.find(':');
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
