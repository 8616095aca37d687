#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dorvexa::updater {

// The portable manifest, read field by field in a fixed order; the first missing or
// mistyped field ends the reading with its own message.
struct UpdateManifest {
    std::string version;  // as written; the caller removes leading "v" and parses it
    std::string url;
    std::string signature;                   // base64 of the package's minisign signature file
    std::optional<std::string> min_version;  // only a JSON string counts
    std::optional<std::string> notes;        // only a JSON string counts
};

// `body` is the response taken as UTF-8 (malformed sequences already replaced).
// `platform_key` and `missing_entry_message` are those of the operating system's form.
Result<UpdateManifest> parse_portable_manifest(std::string_view body, std::string_view platform_key,
                                               std::string_view missing_entry_message);

}  // namespace dorvexa::updater
