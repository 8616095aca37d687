/*
 * Ends or restarts the process. A restart reads its own arguments from /proc/self/cmdline, marks
 * every descriptor from 3 upward close-on-exec and execs the running executable in place; failing
 * to find the executable or to exec it is fatal.
 */
#include "platform/gtk/app_lifecycle.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "platform/gtk/system_linux.h"

namespace dorvexa::platform::gtk {
namespace {

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Each argument in the file ends with a NUL, so normally nothing is left here; a final
    // unterminated piece is kept only when non-empty.
    if (!current.empty())
        args.push_back(current);
    return args;
}

}  // namespace

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void restart_process() {
    auto exe = running_executable();
    if (!exe)
        fatal("restart failed: " + exe.error().message);
    std::vector<std::string> args = own_arguments();
    // When no arguments could be read, the executable's path alone becomes argv.
    if (args.empty())
        args.push_back(exe->string());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Flushed first, as exec discards unwritten stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    // Whatever this copy holds open (the single-instance lock, sockets) must not leak
    // into the new copy.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(exe->c_str(), argv.data());
    fatal(fmt::format("restart failed: cannot run {}: {}", exe->string(), std::strerror(errno)));
}

}  // namespace dorvexa::platform::gtk
