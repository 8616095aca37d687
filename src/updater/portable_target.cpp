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

bool windows_entry(std::string_view entry_name, std::string_view) {
    return platform::windows::is_executable_entry(entry_name);
}

std::string windows_script(const std::filesystem::path& new_executable,
                           const std::filesystem::path& executable, const std::filesystem::path&) {
    return platform::windows::update_script(new_executable.string(), executable.string());
}

platform::ProcessSpec windows_launch(const std::filesystem::path& script) {
    return platform::windows::update_script_process(script.string());
}

}  // namespace

bool linux_is_executable_entry(std::string_view entry_name, std::string_view executable_file_name) {
    if (executable_file_name.empty() || entry_name.ends_with('/'))
        return false;
    const std::size_t slash = entry_name.rfind('/');
    const std::string_view base =
        slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
    return base == executable_file_name;
}

const PortableTarget& linux_portable_target() {
    static const PortableTarget target{
        .platform_key = "linux-x86_64",
        .missing_entry_message = "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）",
        .new_executable_name = "dorvexa_update_new",
        .script_name = "dorvexa_update.sh",
        .new_executable_needs_exec_bit = true,
        .is_executable_entry = linux_is_executable_entry,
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
        .new_executable_needs_exec_bit = false,
        .is_executable_entry = windows_entry,
        .script = windows_script,
        .launch = windows_launch,
    };
    return target;
}

const PortableTarget& this_build_portable_target() {
    return linux_portable_target();
}

}  // namespace dorvexa::updater
