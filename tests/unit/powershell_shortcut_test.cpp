/*
 * Tests how the desktop-shortcut command line is built. Paths are quoted into PowerShell
 * single-quoted literals and placed into a one-line script, which runs through a powershell
 * process spec. A finished run is then turned into success or an error.
 */
#include "platform/windows/powershell_shortcut.h"

#include <gtest/gtest.h>

namespace dorvexa::platform::windows {
namespace {

TEST(QuoteForPowershell, DoublesEveryQuoteThatEndsASingleQuotedString) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // ASCII ' and the typographic quotes U+2018 to U+201B are each doubled. The double-quote marks
    // U+201C and U+201D, U+2017, the ASCII double quote and a $env: reference stay unchanged, and
    // empty input stays empty.
    const Case cases[] = {
        {R"(C:\Program Files\Dorvexa\dorvexa.exe)", R"(C:\Program Files\Dorvexa\dorvexa.exe)"},
        {R"(C:\Users\O'Neil\dorvexa.exe)", R"(C:\Users\O''Neil\dorvexa.exe)"},
        {"''", "''''"},
        {"O\u2018Neil", "O\u2018\u2018Neil"},
        {"O\u2019Neil", "O\u2019\u2019Neil"},
        {"\u201A\u201B", "\u201A\u201A\u201B\u201B"},
        // Neighbours of the typographic quotes and double quotes stay as they are.
        {"\u201C\u201D\u2017\u201Cx\"", "\u201C\u201D\u2017\u201Cx\""},
        {R"(C:\用户\$env:x\dorvexa.exe)", R"(C:\用户\$env:x\dorvexa.exe)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_for_powershell(c.text), c.quoted) << c.text;
}

TEST(ShortcutScript, IsTheOneLineScriptWithBothPathsQuoted) {
    EXPECT_EQ(
        shortcut_script("Dorvexa", R"(C:\Users\O'Neil\Apps\dorvexa.exe)",
                        R"(C:\Users\O'Neil\Apps)"),
        "$d=[Environment]::GetFolderPath('Desktop'); $lnk=Join-Path $d 'Dorvexa.lnk'; "
        "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($lnk); "
        R"($s.TargetPath='C:\Users\O''Neil\Apps\dorvexa.exe'; )"
        R"($s.WorkingDirectory='C:\Users\O''Neil\Apps'; )"
        R"($s.IconLocation='C:\Users\O''Neil\Apps\dorvexa.exe,0'; $s.Save(); Write-Output $lnk)");
}

// An undoubled typographic apostrophe would close the literal and let the text after it run as a
// command. The expected fragments show both paths with each U+2019 doubled.
TEST(ShortcutScript, ATypographicApostropheCannotEndTheLiteral) {
    const std::string script =
        shortcut_script("Dorvexa", "C:\\O\u2019; calc; \u2019\\d.exe", "C:\\O\u2019; calc; \u2019");
    EXPECT_NE(script.find("$s.TargetPath='C:\\O\u2019\u2019; calc; \u2019\u2019\\d.exe';"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("$s.WorkingDirectory='C:\\O\u2019\u2019; calc; \u2019\u2019';"),
              std::string::npos)
        << script;
}

TEST(ShortcutProcess, RunsPowershellWithSixArgumentsAndNoWindow) {
    const ProcessSpec spec = shortcut_process("the script");
    EXPECT_EQ(spec.program, "powershell");
    // The whole script goes as one argument after -Command, with profile loading and prompts
    // turned off and the execution policy bypassed for this process.
    EXPECT_EQ(spec.args,
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                        "Bypass", "-Command", "the script"}));
    EXPECT_EQ(spec.creation_flags, 0x08000000u);
}

// Exit code 0 succeeds even with text on standard error. Any other code fails with standard error
// as the message, which is empty when standard error was empty.
TEST(ShortcutOutcome, ExitCodeAndStandardErrorDecide) {
    EXPECT_TRUE(
        shortcut_outcome(ProcessOutput{0, "C:\\Users\\u\\Desktop\\Dorvexa.lnk\r\n", "warning"}));
    auto empty = shortcut_outcome(ProcessOutput{1, "", ""});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "");
    auto text = shortcut_outcome(ProcessOutput{2, "", "拒绝访问\xFF"});
    ASSERT_FALSE(text);
    // The invalid byte 0xFF becomes U+FFFD, encoded in UTF-8 as EF BF BD.
    EXPECT_EQ(text.error().message, "拒绝访问\xEF\xBF\xBD");
    // When the process could not start, its error message passes through unchanged.
    auto start = shortcut_outcome(fail("The system cannot find the file specified."));
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().message, "The system cannot find the file specified.");
}

}  // namespace
}  // namespace dorvexa::platform::windows
