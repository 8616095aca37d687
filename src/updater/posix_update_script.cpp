/*
 * Builds the text of a /bin/sh swap script, quoting every path as one single-quoted shell word so
 * that spaces, dollar signs and quotes in a path reach mv and rm unchanged.
 */
#include "updater/posix_update_script.h"

#include <fmt/format.h>

namespace dorvexa::updater {

std::string shell_single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string posix_update_script(std::string_view new_executable_path,
                                std::string_view executable_path, std::string_view script_path) {
    const std::string new_path = shell_single_quoted(new_executable_path);
    const std::string exe_path = shell_single_quoted(executable_path);
    // Both uses of {1} name the same file, so the program that is started is the one mv just
    // replaced; `--` stops a path that begins with '-' from being read as an option.
    return fmt::format(
        "#!/bin/sh\n"
        "sleep 1\n"
        "mv -f -- {0} {1}\n"
        "{1} </dev/null &\n"
        "rm -f -- {2}\n",
        new_path, exe_path, shell_single_quoted(script_path));
}

}  // namespace dorvexa::updater
