#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/shell.h"

namespace dorvexa::shell {

// Shows, unminimises and focuses "main" when it exists, ignoring each failure. While the splash
// is still showing (no page has finished loading yet) it brings the splash forward instead.
void show_main_window(const platform::ShellHandle& app);

// The single-instance callback: a second start only brings the main window forward.
void on_second_instance(const platform::ShellHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace dorvexa::shell
