#pragma once

#include <array>
#include <string_view>

#include "base/url.h"
#include "build_settings.h"

namespace dorvexa::shell {

// The service's domains: addresses on them (or on their subdomains) stay in the main window.
inline constexpr std::array<std::string_view, 1> kAppDomains{settings::kServiceDomain};

// The address the main window starts on and returns to.
inline constexpr std::string_view kLoginUrl = settings::kLoginUrl;

// True for an http or https address whose host is one of kAppDomains or ends with "." and one
// of them. Port, user information, path, query and fragment play no part.
bool is_app_url(const Url& url);
// The same for an address text; a text that does not parse as an absolute address is not one.
bool is_app_url(std::string_view address);

// True when the parsed scheme is exactly "http" or "https".
bool is_web_scheme(std::string_view scheme);

}  // namespace dorvexa::shell
