/*
 * Produces the batch file that replaces the executable after the program exits, the cmd invocation
 * that runs it, and the test for which package entry holds the new executable. Paths are %-escaped
 * before they go between double quotes in the script.
 */
#include "platform/windows/update_script.h"

#include <fmt/format.h>

namespace dorvexa::platform::windows {

std::string batch_quoted_path_text(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Example: C:\100%\app.exe becomes C:\100%%\app.exe, which cmd reads back with a single
        // "%".
        if (c == '%')
            out.push_back('%');
        out.push_back(c);
    }
    return out;
}

std::string update_script(std::string_view new_executable_path, std::string_view executable_path) {
    const std::string new_path = batch_quoted_path_text(new_executable_path);
    const std::string exe_path = batch_quoted_path_text(executable_path);
    // Two pings to the loopback address wait about a second, so the exiting program can release
    // its file before move overwrites it. %~f0 is the script's own full path, so it deletes itself
    // last.
    return fmt::format(
        "@echo off\r\n"
        "ping -n 2 127.0.0.1 >nul\r\n"
        "move /y \"{}\" \"{}\"\r\n"
        "start \"\" \"{}\"\r\n"
        "del \"%~f0\"\r\n",
        new_path, exe_path, exe_path);
}

ProcessSpec update_script_process(std::string_view script_path) {
    ProcessSpec spec;
    spec.program = "cmd";
    spec.args = {"/C", std::string(script_path)};
    spec.creation_flags = kCreateNoWindow;
    return spec;
}

bool is_executable_entry(std::string_view entry_name) {
    // A name shorter than ".exe" cannot match, and this check keeps the substr below in range.
    if (entry_name.size() < 4)
        return false;
    std::string tail(entry_name.substr(entry_name.size() - 4));
    // Only ASCII letters are lower-cased, so "APP.EXE" matches.
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".exe";
}

}  // namespace dorvexa::platform::windows
