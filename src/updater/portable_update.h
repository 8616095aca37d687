#pragma once

#include "platform/shell.h"
#include "updater/update_config.h"

namespace dorvexa::updater {

// The update of a copy in a folder the user can write: fetch the portable manifest, apply
// the version rules, ask, download the package into memory with the progress window, check
// its signature, take the new executable out of the archive, write it and the swap script
// beside the running executable, start the script and end the program (exit code 0).
// Every failure is handled here (one line, and a dialog unless `silent`), so it never fails.
void run_portable_update(const platform::ShellHandle& app, bool silent, const UpdateConfig& config);
void run_portable_update(const platform::ShellHandle& app, bool silent);

}  // namespace dorvexa::updater
