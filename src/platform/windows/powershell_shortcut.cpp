/*
 * Builds a one-line PowerShell command that creates a desktop shortcut through the WScript.Shell
 * COM object, describes a hidden powershell process that runs it, and turns the finished run into
 * success or an error. Every text spliced into the script first passes through
 * quote_for_powershell, so it stays inside its single-quoted literal. A caller goes from
 * shortcut_script to shortcut_process, runs that process, and hands its output to
 * shortcut_outcome.
 */
#include "platform/windows/powershell_shortcut.h"

#include <array>

#include "base/utf8_text.h"

namespace dorvexa::platform::windows {
namespace {

// U+2018, U+2019, U+201A, U+201B in UTF-8: E2 80 98 … E2 80 9B.
constexpr std::array<std::string_view, 4> kTypographicQuotes = {"\u2018", "\u2019", "\u201A",
                                                                "\u201B"};

}  // namespace

std::string quote_for_powershell(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // The ASCII quote is checked first because it is one byte. The multi-byte typographic quotes
    // are then matched at the current position. Example: "it's" becomes "it''s".
    while (i < text.size()) {
        if (text[i] == '\'') {
            out += "''";
            ++i;
            continue;
        }
        bool doubled = false;
        for (const std::string_view quote : kTypographicQuotes) {
            // substr stops at the end of the text, so a sequence cut short there never matches and
            // its bytes are copied one by one.
            if (text.substr(i, quote.size()) == quote) {
                out += quote;
                out += quote;
                i += quote.size();
                doubled = true;
                break;
            }
        }
        // Every other byte is copied unchanged, including UTF-8 bytes that are not part of a
        // quote.
        if (!doubled)
            out.push_back(text[i++]);
    }
    return out;
}

std::string shortcut_script(std::string_view product_name, std::string_view executable_path,
                            std::string_view folder_path) {
    const std::string e = quote_for_powershell(executable_path);
    const std::string d = quote_for_powershell(folder_path);
    // Each single quote opened in the script is closed right after its quoted value, so an
    // inserted text never reaches the script syntax.
    std::string script = "$d=[Environment]::GetFolderPath('Desktop'); $lnk=Join-Path $d '";
    script += quote_for_powershell(product_name);
    script +=
        ".lnk'; $s=(New-Object -ComObject WScript.Shell).CreateShortcut($lnk); $s.TargetPath='";
    script += e;
    script += "'; $s.WorkingDirectory='";
    script += d;
    script += "'; $s.IconLocation='";
    // The ",0" suffix picks the first icon held in the executable.
    script += e;
    script += ",0'; $s.Save(); Write-Output $lnk";
    return script;
}

ProcessSpec shortcut_process(std::string script) {
    ProcessSpec spec;
    spec.program = "powershell";
    spec.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                 "Bypass",     "-Command",        std::move(script)};
    spec.creation_flags = kCreateNoWindow;
    return spec;
}

Result<void> shortcut_outcome(const Result<ProcessOutput>& run) {
    if (!run)
        return std::unexpected(run.error());
    // A run that started but failed yields its standard error text; a failure to start or wait is
    // passed on unchanged.
    if (run->exit_code != 0)
        return fail(to_utf8_lossy(run->standard_error));
    return {};
}

}  // namespace dorvexa::platform::windows
