#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dorvexa::platform {

// Creation flag that keeps a Windows child process from opening a console window.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

// A child process: the program and its arguments, each passed as one argument with no
// shell in between. The creation flags are the Windows value; other backends record them.
struct ProcessSpec {
    std::string program;
    std::vector<std::string> args;
    std::uint32_t creation_flags = 0;
    std::optional<std::filesystem::path> working_dir;
    // "NAME=value" entries set on top of this process's environment for the child.
    std::vector<std::string> environment;
};

struct ProcessOutput {
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

}  // namespace dorvexa::platform
