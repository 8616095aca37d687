#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dorvexa::shell {

// The address of the embedded error page, derived once from the splash window's address.
// Set at most once; read afterwards from the main thread and the watchdog threads without a
// lock. Until it is set it counts as absent.
class ErrorPageUrl {
  public:
    // Keeps the first value: true when this call stored it, false when it was already set
    // (the new text is dropped).
    bool set_once(std::string url);
    // The address once set, else nothing. The view stays valid for the object's lifetime.
    std::optional<std::string_view> get() const;

    // The process-wide value the real program uses. Shared so that detached watchdog threads
    // may keep it alive past the end of static destruction order.
    static const std::shared_ptr<ErrorPageUrl>& process();

  private:
    std::atomic<bool> m_claimed{false};
    std::atomic<bool> m_ready{false};
    std::string m_value;
};

// The error page's address from the splash page's address: everything before its last "/"
// (nothing when that "/" comes first, all of it when there is none) followed by "/error.html".
std::string derive_error_page_url(std::string_view splash_url);

}  // namespace dorvexa::shell
