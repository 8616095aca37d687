/*
 * Linux process helpers built on /proc and GLib: finding the running executable, reading
 * environment variables, looking up programs on PATH, and starting children either synchronously
 * with their output captured or detached in a session of their own. `run_child` and
 * `spawn_detached_child` share `argv_of` and `environment_of` to turn a `ProcessSpec` into GLib's
 * argv and envp, and both word spawn failures through `spawn_error`.
 */
#include "platform/gtk/system_linux.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {
namespace {

// The Linux kernel appends this text to the /proc/self/exe target once the executable has been
// unlinked.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// argv for g_spawn: pointers into the spec's strings, null-terminated.
std::vector<char*> argv_of(const ProcessSpec& spec) {
    std::vector<char*> argv;
    // The pointers borrow the spec's strings, so `spec` must outlive the vector. The casts only
    // satisfy GLib's non-const argv type.
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const auto& arg : spec.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The child's environment when the spec sets any: this process's with the spec's entries on
// top. Null means "inherit as it is".
GStrvPtr environment_of(const ProcessSpec& spec) {
    if (spec.environment.empty())
        return nullptr;
    // `g_get_environ` returns a copy owned by the caller. `g_environ_setenv` may reallocate it and
    // returns the new array, hence the reassignment.
    gchar** environment = g_get_environ();
    for (const std::string& entry : spec.environment) {
        // Only the first '=' splits an entry, so "A=1=2" sets A to "1=2". Entries with no '=' or
        // an empty name, such as "=x", are skipped. A later entry overrides an earlier one or the
        // inherited value.
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        environment = g_environ_setenv(environment, entry.substr(0, equals).c_str(),
                                       entry.c_str() + equals + 1, TRUE);
    }
    return GStrvPtr(environment);
}

std::string spawn_error(const ProcessSpec& spec, const GError* error) {
    return fmt::format("cannot start {}: {}", spec.program, error_text(error));
}

// Runs in the child between fork and exec. The new session detaches it from this process's
// controlling terminal and process group.
void start_own_session(gpointer) {
    setsid();
}

}  // namespace

Result<std::filesystem::path> running_executable() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(fmt::format("the running executable is unknown: {}", error.message()));
    const std::string text = exe.string();
    // The suffix is stripped only when the path with the suffix does not exist, so a real file
    // whose name ends in " (deleted)" is kept as it is.
    if (text.ends_with(kDeletedSuffix) && !std::filesystem::exists(exe, error))
        return std::filesystem::path(text.substr(0, text.size() - kDeletedSuffix.size()));
    return exe;
}

std::optional<std::string> environment_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

Result<ProcessOutput> run_child(const ProcessSpec& spec) {
    if (spec.program.empty())
        return fail("no program to run");
    std::vector<char*> argv = argv_of(spec);
    // Used only when a working folder is set; otherwise a null folder makes the child inherit this
    // process's folder.
    const std::string dir = spec.working_dir ? spec.working_dir->string() : "";
    GCharPtr out;
    GCharPtr err;
    gint status = 0;
    GErrorPtr error;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
    const GStrvPtr environment = environment_of(spec);
    // Blocks until the child exits and holds all of its standard output and error in memory.
    if (!g_spawn_sync(spec.working_dir ? dir.c_str() : nullptr, argv.data(), environment.get(),
                      flags, nullptr, nullptr, into(out), into(err), &status, into(error)))
        return fail(spawn_error(spec, error.get()));
    ProcessOutput output;
    output.standard_output = out != nullptr ? out.get() : "";
    output.standard_error = err != nullptr ? err.get() : "";
    // A child killed by signal 9 is reported as 128 + 9 = 137. Any status that is neither an exit
    // nor a signal becomes -1.
    if (WIFEXITED(status))
        output.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        output.exit_code = 128 + WTERMSIG(status);  // as a shell reports it
    else
        output.exit_code = -1;
    return output;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    // Owned by `GCharPtr`, so GLib's string is freed on every return path.
    const GCharPtr found(g_find_program_in_path(name.c_str()));
    if (!found)
        return std::nullopt;
    return std::filesystem::path(found.get());
}

Result<void> spawn_detached_child(const ProcessSpec& spec) {
    if (spec.program.empty())
        return fail("no program to start");
    std::vector<char*> argv = argv_of(spec);
    const std::string dir = spec.working_dir ? spec.working_dir->string() : "";
    GErrorPtr error;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice: the child is re-parented at once
    // and never left as a zombie of ours.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
    const GStrvPtr environment = environment_of(spec);
    // No pid is asked for, and `start_own_session` runs in the child before the program starts.
    if (!g_spawn_async(spec.working_dir ? dir.c_str() : nullptr, argv.data(), environment.get(),
                       flags, start_own_session, nullptr, nullptr, into(error)))
        return fail(spawn_error(spec, error.get()));
    return {};
}

}  // namespace dorvexa::platform::gtk
