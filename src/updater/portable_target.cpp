/*
 * Defines the Linux and Windows forms of the portable update as tables of rules and names, and
 * finds the package entry holding the new executable by those rules. The Linux form judges entries
 * by their Unix mode, falls back to the base name, and writes a shell script run with /bin/sh. The
 * Windows form judges entries by name and leaves script text and launch to the Windows helpers.
 * This build always chooses the Linux form.
 */
#include "updater/portable_target.h"

#include "platform/windows/update_script.h"
#include "updater/posix_update_script.h"

namespace dorvexa::updater {
namespace {

std::string linux_script(const std::filesystem::path& new_executable,
                         const std::filesystem::path& executable,
                         const std::filesystem::path& script) {
    return posix_update_script(new_executable.string(), executable.string(), script.string());
}

platform::ProcessSpec linux_launch(const std::filesystem::path& script) {
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {script.string()};
    return spec;
}

bool windows_entry(const PackageEntry& entry) {
    return platform::windows::is_executable_entry(entry.name);
}

std::string windows_script(const std::filesystem::path& new_executable,
                           const std::filesystem::path& executable, const std::filesystem::path&) {
    return platform::windows::update_script(new_executable.string(), executable.string());
}

platform::ProcessSpec windows_launch(const std::filesystem::path& script) {
    return platform::windows::update_script_process(script.string());
}

}  // namespace

bool linux_is_executable_entry(const PackageEntry& entry) {
    // Octal masks of the Unix mode: the type bits must say regular file, and at least one owner,
    // group or other execute bit must be set. For example, 0100755 qualifies, while 0120777 and
    // 0100644 don't; an entry without a mode never qualifies.
    constexpr std::uint32_t kTypeMask = 0170000, kRegularFile = 0100000, kAnyExecBit = 0111;
    return entry.unix_mode && (*entry.unix_mode & kTypeMask) == kRegularFile &&
           (*entry.unix_mode & kAnyExecBit) != 0 && !entry.name.ends_with('/');
}

bool linux_is_named_like_the_executable(const PackageEntry& entry) {
    if (entry.name.ends_with('/'))
        return false;
    // Takes the base name after the last slash, so "pkg/bin/dorvexa" gives "dorvexa"; a name
    // without a slash is its own base name.
    const std::size_t slash = entry.name.rfind('/');
    const std::string_view base =
        slash == std::string_view::npos ? entry.name : entry.name.substr(slash + 1);
    return base == kLinuxExecutableName;
}

Result<std::optional<std::uint64_t>> find_executable_entry(const PortableTarget& target,
                                                           const ZipArchive& archive) {
    // Keeps the names and modes of entries that failed the main rule, only when a fallback rule
    // exists, so the fallback pass needs no second read of the archive.
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> seen;
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
        auto name = archive.entry_name(i);
        if (!name)
            return std::unexpected(name.error());
        std::optional<std::uint32_t> mode;
        // Modes are read only for targets that use them; the Windows form passes no mode.
        if (target.reads_unix_modes) {
            auto read = archive.entry_unix_mode(i);
            if (!read)
                return std::unexpected(read.error());
            mode = *read;
        }
        if (target.is_executable_entry({*name, mode}))
            return std::optional<std::uint64_t>(i);
        if (target.is_fallback_entry)
            seen.emplace_back(std::move(*name), mode);
    }
    for (std::uint64_t i = 0; i < seen.size(); ++i)
        if (target.is_fallback_entry({seen[i].first, seen[i].second}))
            return std::optional<std::uint64_t>(i);
    return std::optional<std::uint64_t>{};
}

const PortableTarget& linux_portable_target() {
    static const PortableTarget target{
        .platform_key = "linux-x86_64",
        .missing_entry_message = "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）",
        .new_executable_name = "dorvexa_update_new",
        .script_name = "dorvexa_update.sh",
        .no_executable_message = "更新包中未找到可执行文件",
        .new_executable_needs_exec_bit = true,
        .reads_unix_modes = true,
        .is_executable_entry = linux_is_executable_entry,
        .is_fallback_entry = linux_is_named_like_the_executable,
        .script = linux_script,
        .launch = linux_launch,
    };
    return target;
}

const PortableTarget& windows_portable_target() {
    static const PortableTarget target{
        .platform_key = "windows-x86_64",
        .missing_entry_message = "清单缺少 windows-x86_64 条目（本版本无 Windows 更新）",
        .new_executable_name = platform::windows::kNewExecutableName,
        .script_name = platform::windows::kUpdateScriptName,
        .no_executable_message = "更新包中未找到 exe",
        .new_executable_needs_exec_bit = false,
        .is_executable_entry = windows_entry,
        .script = windows_script,
        .launch = windows_launch,
    };
    return target;
}

// There is no platform check here: the Linux form is returned unconditionally.
const PortableTarget& this_build_portable_target() {
    return linux_portable_target();
}

}  // namespace dorvexa::updater
