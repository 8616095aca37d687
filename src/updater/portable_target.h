#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/zip_archive.h"
#include "platform/process.h"

namespace dorvexa::updater {

// A package entry as the rules see it.
struct PackageEntry {
    std::string_view name;
    std::optional<std::uint32_t> unix_mode;  // when a Unix tool made the archive
};

// What differs between operating systems on the portable path: the manifest's entry, the
// package entry that holds the executable, the files written beside the executable and how
// the swap script is started. Each rule is a pure function, so every form is tested here.
struct PortableTarget {
    std::string_view platform_key;           // the key inside the manifest's "platforms"
    std::string_view missing_entry_message;  // when that key is missing or not an object
    std::string_view new_executable_name;
    std::string_view script_name;
    std::string_view no_executable_message;  // when no package entry qualifies
    bool new_executable_needs_exec_bit = false;
    bool reads_unix_modes = false;  // the rules look at entries' modes, not only their names
    // Whether a package entry holds the new executable. The first entry that qualifies is
    // taken; when none does, the first that the fallback rule (if any) takes.
    bool (*is_executable_entry)(const PackageEntry& entry) = nullptr;
    bool (*is_fallback_entry)(const PackageEntry& entry) = nullptr;
    std::string (*script)(const std::filesystem::path& new_executable,
                          const std::filesystem::path& executable,
                          const std::filesystem::path& script) = nullptr;
    platform::ProcessSpec (*launch)(const std::filesystem::path& script) = nullptr;
};

const PortableTarget& linux_portable_target();
const PortableTarget& windows_portable_target();
// The form of the operating system this program is built for (Linux: the GTK backend).
const PortableTarget& this_build_portable_target();

// The name the Linux build's executable is made under, whatever a copy was renamed to.
inline constexpr std::string_view kLinuxExecutableName = "dorvexa";

// The Linux rules: a regular file with an executable bit; failing every entry, one whose base
// name is the program's executable name (archives made by tools that keep no Unix modes).
bool linux_is_executable_entry(const PackageEntry& entry);
bool linux_is_named_like_the_executable(const PackageEntry& entry);

// The index of the entry that holds the new executable, by the target's rules; nothing when no
// entry qualifies. Every entry before the one taken is read for its name and mode only, and
// one that cannot be read is an error.
Result<std::optional<std::uint64_t>> find_executable_entry(const PortableTarget& target,
                                                           const ZipArchive& archive);

}  // namespace dorvexa::updater
