#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/gtk/desktop/desktop_identity.h"

namespace dorvexa::platform::gtk {

// Start at logon for the current user: the entry <identifier>.desktop in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart), whose Exec is the running executable's
// absolute path followed by the registered arguments.
class Autostart {
  public:
    Autostart(const DesktopIdentity& identity, std::vector<std::string> arguments)
        : m_identity(identity), m_arguments(std::move(arguments)) {}

    std::filesystem::path entry_path() const;
    // Off when the entry is missing or says Hidden=true; an unreadable entry is an error.
    Result<bool> is_enabled() const;
    // Writes the entry, replacing one that is there (a disabled or stale one included).
    Result<void> enable() const;
    // Removes the entry; one that is not there is already off.
    Result<void> disable() const;

  private:
    const DesktopIdentity& m_identity;
    std::vector<std::string> m_arguments;
};

}  // namespace dorvexa::platform::gtk
