#pragma once

#include <filesystem>

#include "base/result.h"
#include "platform/gtk/desktop/desktop_identity.h"
#include "platform/shell.h"

namespace dorvexa::platform::gtk {

// The desktop shortcut: "<name>.desktop", a launcher entry that starts the target in its
// working folder with the program's icon, in the user's desktop folder, executable (0755)
// so that file managers run it, replacing one of that name.
class DesktopLauncher {
  public:
    explicit DesktopLauncher(const DesktopIdentity& identity) : m_identity(identity) {}

    Result<void> write(const DesktopShortcut& shortcut) const;

    // The folder `xdg-user-dir DESKTOP` names ($XDG_CONFIG_HOME/user-dirs.dirs, read
    // afresh), ~/Desktop when it names none.
    static std::filesystem::path desktop_dir();

  private:
    const DesktopIdentity& m_identity;
};

}  // namespace dorvexa::platform::gtk
