#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/gtk/desktop/desktop_identity.h"

namespace dorvexa::platform::gtk {

// The program as the current user's handler of its URL schemes: the desktop entry
// <identifier>.desktop in $XDG_DATA_HOME/applications with a MimeType of every registered
// scheme, made the default for each in $XDG_CONFIG_HOME/mimeapps.list, and the folder's
// MIME cache refreshed with update-desktop-database when that tool is installed.
class UrlSchemes {
  public:
    explicit UrlSchemes(const DesktopIdentity& identity) : m_identity(identity) {}

    // Main thread (it waits for update-desktop-database, a fraction of a second).
    Result<void> register_scheme(const std::string& scheme);
    // The schemes registered so far, in order.
    std::vector<std::string> schemes() const;

    std::filesystem::path entry_path() const;
    std::filesystem::path mimeapps_path() const;

  private:
    const DesktopIdentity& m_identity;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_schemes;
};

// A URL scheme as RFC 3986 allows it: a letter, then letters, digits, "+", "-" and ".".
bool is_valid_scheme(const std::string& scheme);

}  // namespace dorvexa::platform::gtk
