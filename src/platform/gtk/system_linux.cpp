#include "platform/gtk/system_linux.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace dorvexa::platform::gtk {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// argv for g_spawn: pointers into the spec's strings, null-terminated.
std::vector<char*> argv_of(const ProcessSpec& spec) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const auto& arg : spec.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The child's environment when the spec sets any: this process's with the spec's entries on
// top. Null means "inherit as it is". The caller frees it with g_strfreev.
gchar** environment_of(const ProcessSpec& spec) {
    if (spec.environment.empty())
        return nullptr;
    gchar** environment = g_get_environ();
    for (const std::string& entry : spec.environment) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        environment = g_environ_setenv(environment, entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, TRUE);
    }
    return environment;
}

std::string spawn_error(const ProcessSpec& spec, GError* error) {
    std::string text = fmt::format("cannot start {}: {}", spec.program, error->message);
    g_error_free(error);
    return text;
}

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
    const std::string dir = spec.working_dir ? spec.working_dir->string() : "";
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
    gchar** environment = environment_of(spec);
    const gboolean ran = g_spawn_sync(spec.working_dir ? dir.c_str() : nullptr, argv.data(), environment, flags,
                                      nullptr, nullptr, &out, &err, &status, &error);
    g_strfreev(environment);
    if (!ran)
        return fail(spawn_error(spec, error));
    ProcessOutput output;
    output.standard_output = out != nullptr ? out : "";
    output.standard_error = err != nullptr ? err : "";
    g_free(out);
    g_free(err);
    if (WIFEXITED(status))
        output.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        output.exit_code = 128 + WTERMSIG(status);  // as a shell reports it
    else
        output.exit_code = -1;
    return output;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    gchar* found = g_find_program_in_path(name.c_str());
    if (found == nullptr)
        return std::nullopt;
    std::filesystem::path path(found);
    g_free(found);
    return path;
}

Result<void> spawn_detached_child(const ProcessSpec& spec) {
    if (spec.program.empty())
        return fail("no program to start");
    std::vector<char*> argv = argv_of(spec);
    const std::string dir = spec.working_dir ? spec.working_dir->string() : "";
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice: the child is re-parented at once
    // and never left as a zombie of ours.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
    gchar** environment = environment_of(spec);
    const gboolean started = g_spawn_async(spec.working_dir ? dir.c_str() : nullptr, argv.data(), environment, flags,
                                           start_own_session, nullptr, nullptr, &error);
    g_strfreev(environment);
    if (!started)
        return fail(spawn_error(spec, error));
    return {};
}

}  // namespace dorvexa::platform::gtk
