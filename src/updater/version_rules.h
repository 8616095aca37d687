#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/semver.h"

namespace dorvexa::updater {

// The installer path's reading of a version text: surrounding white space removed, then
// every leading "v", then a strict parse.
Result<SemVer> parse_installer_version(std::string_view text);

// The portable path's, narrower: every leading "v" removed and nothing trimmed.
Result<SemVer> parse_portable_version(std::string_view text);

// True when a minimum is given and the current version ranks below it.
bool is_forced_update(const std::optional<SemVer>& min_version, const SemVer& current);

// How the log lines show an optional text: None, or Some("…") with the text quoted and
// \" \\ \n \r \t escaped, and every other control character written \u{hex}.
std::string debug_form(const std::optional<std::string>& text);

}  // namespace dorvexa::updater
