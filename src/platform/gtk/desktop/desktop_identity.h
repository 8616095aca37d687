#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"

namespace dorvexa::platform::gtk {

// How the program shows itself to the desktop in the entries it writes: its identifier
// (the file names), its display name, the running executable and its icon.
class DesktopIdentity {
  public:
    DesktopIdentity(std::string identifier, std::string product_name,
                    std::function<Result<std::filesystem::path>()> executable,
                    std::optional<RgbaImage> icon);

    const std::string& identifier() const { return m_identifier; }
    const std::string& product_name() const { return m_product_name; }
    // "<identifier>.desktop".
    std::string desktop_file_name() const { return m_identifier + ".desktop"; }
    Result<std::filesystem::path> executable() const { return m_executable(); }

    // The icon as PNG files under the user's data folder
    // (icons/hicolor/<w>x<h>/apps/<identifier>.png), one a size when it is the program's own
    // icon, written when missing or different; the path of the largest, nothing when there is
    // no icon or none can be written (entries then go without).
    std::optional<std::string> icon_file() const;

  private:
    std::string m_identifier;
    std::string m_product_name;
    std::function<Result<std::filesystem::path>()> m_executable;
    std::optional<RgbaImage> m_icon;
    mutable std::mutex m_mutex;
    mutable std::optional<std::optional<std::string>> m_icon_file;
};

// The user's folders after the XDG base-directory rules ($XDG_CONFIG_HOME or ~/.config,
// $XDG_DATA_HOME or ~/.local/share), read from the environment at each call.
std::filesystem::path user_config_dir();
std::filesystem::path user_data_dir();

// Writes the file whole (a temporary file renamed over it) with the mode, creating its
// folder (0700) when missing. A symbolic link is followed, so the link stays.
Result<void> write_file_replacing(const std::filesystem::path& path, const std::string& contents,
                                  int mode);

// The whole file, nothing when it does not exist, an error when it cannot be read.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

}  // namespace dorvexa::platform::gtk
