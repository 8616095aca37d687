#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace dorvexa::platform::gtk {

// $HOME when it is absolute, else the home folder of the password database.
Result<std::filesystem::path> home_folder();

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or not absolute (as the XDG
// base-directory rules say a relative value must be ignored).
Result<std::filesystem::path> xdg_data_home();

// The application's own data folder: the data home joined with the identifier. The
// identifier must be one plain folder name.
Result<std::filesystem::path> application_data_dir(std::string_view identifier);

// Creates the application data folder and the folders above it that are missing, each 0700
// whatever the umask: it holds the web view's storage, which mirrors the session. A folder of
// this user's from an earlier version that others could enter is closed to them.
Result<void> create_application_data_dir(const std::filesystem::path& folder);

// $TMPDIR when it names an absolute folder, otherwise /tmp.
std::filesystem::path temporary_dir();

}  // namespace dorvexa::platform::gtk
