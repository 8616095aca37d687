/*
 * Holds the error page address, set once and then read without a lock, and derives that address
 * from the splash address. get returns nothing until set_once has stored a value.
 */
#include "shell/error_page_url.h"

namespace dorvexa::shell {

bool ErrorPageUrl::set_once(std::string url) {
    bool expected = false;
    // Only the first caller wins the claim. Until that caller stores m_ready, get still reports
    // nothing.
    if (!m_claimed.compare_exchange_strong(expected, true))
        return false;
    m_value = std::move(url);
    // Publishes m_value: a reader that sees m_ready also sees the text.
    m_ready.store(true);
    return true;
}

std::optional<std::string_view> ErrorPageUrl::get() const {
    if (!m_ready.load())
        return std::nullopt;
    return std::string_view(m_value);
}

const std::shared_ptr<ErrorPageUrl>& ErrorPageUrl::process() {
    static const std::shared_ptr<ErrorPageUrl> instance = std::make_shared<ErrorPageUrl>();
    return instance;
}

std::string derive_error_page_url(std::string_view splash_url) {
    const auto slash = splash_url.rfind('/');
    std::string url(slash == std::string_view::npos ? splash_url : splash_url.substr(0, slash));
    url += "/error.html";
    return url;
}

}  // namespace dorvexa::shell
