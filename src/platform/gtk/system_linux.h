#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/process.h"

namespace dorvexa::platform::gtk {

// The running executable (/proc/self/exe). When the file was replaced while running, the
// path it had is given, not the kernel's "(deleted)" text.
Result<std::filesystem::path> running_executable();

// The raw bytes of an environment variable, nothing when unset.
std::optional<std::string> environment_value(const std::string& name);

// Runs the program with its arguments (no shell), a program name without a slash looked up
// in PATH, and waits for it. Standard input is /dev/null. The creation flags have no
// meaning here and are ignored.
Result<ProcessOutput> run_child(const ProcessSpec& spec);

// Starts the program detached in a session of its own (it outlives this process and is
// never a zombie of it), with standard input from /dev/null; does not wait.
Result<void> spawn_detached_child(const ProcessSpec& spec);

// The full path of `name` on the search path; nothing when it is not there.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace dorvexa::platform::gtk
