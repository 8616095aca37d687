#include "shell/domain_rule.h"

namespace dorvexa::shell {

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

bool is_app_url(const Url& url) {
    if (!is_web_scheme(url.scheme))
        return false;
    // The parser has lower-cased the host, so a byte comparison is the right one.
    const std::string_view host = url.host;
    for (const std::string_view domain : kAppDomains) {
        if (host == domain)
            return true;
        if (host.size() > domain.size() && host.ends_with(domain) &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

bool is_app_url(std::string_view address) {
    const auto url = parse_url(address);
    return url && is_app_url(*url);
}

}  // namespace dorvexa::shell
