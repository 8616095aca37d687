#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace dorvexa::updater {

inline constexpr std::string_view kProgressWindowLabel = "update-progress";
inline constexpr double kProgressWindowWidth = 460;
inline constexpr double kProgressWindowHeight = 260;

// The only calls ever made into the progress page.
std::string set_progress_script(double percent, std::uint64_t downloaded, std::uint64_t total);
std::string set_progress_indeterminate_script(std::uint64_t downloaded);
inline constexpr std::string_view kSetInstallingScript = "window.setInstalling();";

// The window "update-progress": a frameless, transparent, always-on-top 460 x 260 window on
// the embedded progress page, titled "正在下载更新 {version}".
platform::WindowDescription progress_window_description(std::string_view version);

// Closes a progress window left by an earlier check, has the main thread build a new one,
// waits for it, and centres it on its monitor. Absent on any failure, silently. Never call
// it on the main thread: it waits for work the main thread has to do.
std::optional<platform::Window> open_progress_window(const platform::ShellHandle& app,
                                                     std::string_view version);

}  // namespace dorvexa::updater
