#pragma once

#include <chrono>

#include "platform/shell.h"
#include "updater/update_config.h"

namespace dorvexa::updater {

// Each update check runs on a detached thread of its own: the check blocks for a long time
// (network, dialogs that wait for the user, the progress window that the main thread
// builds), so it must never run on the main thread. The threads know nothing of each other.

// The manual check ("检查更新" in the tray): no pause, not silent; an error becomes the line
// "[updater] 检查更新失败: {}" on standard error.
void manual_update_check(const platform::ShellHandle& app, const UpdateConfig& config);
void manual_update_thread(platform::ShellHandle app);

// The start-up check: pauses (3 s in a shipped build), then checks silently; an error
// becomes "[updater] 启动检查失败: {}" on standard error.
void startup_update_check(const platform::ShellHandle& app, const UpdateConfig& config);
void startup_update_thread(platform::ShellHandle app, std::chrono::milliseconds pause,
                           const UpdateConfig& config);
void startup_update_thread(platform::ShellHandle app);

// The starters (the tray handler and the setup hook): a detached thread with a clone of
// the handle; a refused thread is fatal ("failed to spawn thread").
void start_manual_update_thread(const platform::ShellHandle& app);
void start_startup_update_thread(const platform::ShellHandle& app);

}  // namespace dorvexa::updater
