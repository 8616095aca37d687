#include "platform/windows/update_script.h"

#include <gtest/gtest.h>

#include "platform/windows/command_line.h"

namespace dorvexa::platform::windows {
namespace {

TEST(WindowsUpdateScript, IsTheFiveLineScriptWithCrLf) {
    const std::string script = update_script(R"(C:\Users\李 雷\Dorvexa\dorvexa_update_new.exe)",
                                             R"(C:\Users\李 雷\Dorvexa\Dorvexa.exe)");
    EXPECT_EQ(script,
              "@echo off\r\n"
              "ping -n 2 127.0.0.1 >nul\r\n"
              "move /y \"C:\\Users\\李 雷\\Dorvexa\\dorvexa_update_new.exe\" \"C:\\Users\\李 "
              "雷\\Dorvexa\\Dorvexa.exe\"\r\n"
              "start \"\" \"C:\\Users\\李 雷\\Dorvexa\\Dorvexa.exe\"\r\n"
              "del \"%~f0\"\r\n");
    EXPECT_FALSE(script.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
}

TEST(WindowsUpdateScript, DoublesEveryPercentOfAPath) {
    const std::string script =
        update_script(R"(D:\100%\%PATH%\new.exe)", R"(D:\100%\%PATH%\app.exe)");
    EXPECT_NE(script.find(R"(move /y "D:\100%%\%%PATH%%\new.exe" "D:\100%%\%%PATH%%\app.exe")"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find(R"(start "" "D:\100%%\%%PATH%%\app.exe")"), std::string::npos);
    EXPECT_NE(script.find("del \"%~f0\"\r\n"), std::string::npos)
        << "the script's own line is not doubled";
}

TEST(WindowsUpdateScript, IsStartedThroughCmdWithoutAWindow) {
    const auto spec = update_script_process(R"(C:\Program Files\D\dorvexa_update.cmd)");
    EXPECT_EQ(spec.program, "cmd");
    EXPECT_EQ(spec.args,
              (std::vector<std::string>{"/C", R"(C:\Program Files\D\dorvexa_update.cmd)"}));
    EXPECT_EQ(spec.creation_flags, 0x08000000u);
    EXPECT_EQ(command_line(spec.program, spec.args),
              R"(cmd /C "C:\Program Files\D\dorvexa_update.cmd")");
    EXPECT_EQ(kNewExecutableName, "dorvexa_update_new.exe");
    EXPECT_EQ(kUpdateScriptName, "dorvexa_update.cmd");
}

TEST(WindowsUpdateScript, TheExecutableEntryEndsWithExeInAnyCase) {
    struct Case {
        std::string name;
        bool is_exe;
    };
    const Case cases[] = {
        {"app.exe", true}, {"bin/Tool.EXE", true}, {"x.Exe", true},
        {".exe", true},    {"readme.txt", false},  {"app.exe.txt", false},
        {"exe", false},    {"appexe", false},      {"bin/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_executable_entry(c.name), c.is_exe) << c.name;
}

TEST(WindowsCommandLine, QuotesByTheRuntimeRules) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"/C", "/C"},
        {R"(C:\a\b.cmd)", R"(C:\a\b.cmd)"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},  // a trailing backslash doubled
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"("a\\\"b")"},    // backslashes before a quote doubled, the quote escaped
        {R"(a\\b c)", R"("a\\b c")"},  // backslashes elsewhere stay as they are
        {"100%", "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
}

}  // namespace
}  // namespace dorvexa::platform::windows
