#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace dorvexa::updater {

// What differs between operating systems on the portable path: the manifest's entry, the
// package entry that holds the executable, the files written beside the executable and how
// the swap script is started. Each rule is a pure function, so every form is tested here.
struct PortableTarget {
    std::string_view platform_key;           // the key inside the manifest's "platforms"
    std::string_view missing_entry_message;  // when that key is missing or not an object
    std::string_view new_executable_name;
    std::string_view script_name;
    bool new_executable_needs_exec_bit = false;
    // Whether a package entry holds the new executable, given the running executable's
    // file name.
    bool (*is_executable_entry)(std::string_view entry_name,
                                std::string_view executable_file_name) = nullptr;
    std::string (*script)(const std::filesystem::path& new_executable,
                          const std::filesystem::path& executable,
                          const std::filesystem::path& script) = nullptr;
    platform::ProcessSpec (*launch)(const std::filesystem::path& script) = nullptr;
};

const PortableTarget& linux_portable_target();
const PortableTarget& windows_portable_target();
// The form of the operating system this program is built for (Linux: the GTK backend).
const PortableTarget& this_build_portable_target();

// The Linux rule: the first entry whose base name equals the running executable's file name.
bool linux_is_executable_entry(std::string_view entry_name, std::string_view executable_file_name);

}  // namespace dorvexa::updater
