#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "platform/shell.h"
#include "updater/update_config.h"

namespace dorvexa::updater {

inline constexpr const char* kEndpointVariable = "DORVEXA_UPDATE_ENDPOINT";
inline constexpr const char* kAutoInstallVariable = "DORVEXA_AUTO_INSTALL";
inline constexpr const char* kWriteProbeName = ".qv_write_probe";

// The program's one update check, blocking on the calling (update) thread until it is done.
// A copy in a folder the user can write is updated by the portable path, every other copy
// by the installer path through the shell's updater service. Ends with an error only when
// the installer path cannot configure its updater or the check itself fails; declining,
// being up to date and a failed download or installation all end in success.
Result<void> check_for_update(const platform::ShellHandle& app, bool silent,
                              const UpdateConfig& config);
Result<void> check_for_update(const platform::ShellHandle& app, bool silent);

// The write probe: true when the folder takes the one-byte file ".qv_write_probe" (which is
// then deleted again, a failure to delete ignored).
bool folder_is_writable(const std::filesystem::path& folder);

// The installer path on its own.
Result<void> run_installer_update(const platform::ShellHandle& app, bool silent);

// The forced flag of the installer path from the release's current version and the raw
// manifest's "min_version" (a JSON string, else absent), both normalised; false when either
// does not parse.
bool installer_forced_flag(const std::string& current_version,
                           const std::optional<std::string>& min_version);

// The raw manifest's top-level "min_version" when it is a JSON string.
std::optional<std::string> manifest_min_version(const Json& raw_manifest);

}  // namespace dorvexa::updater
