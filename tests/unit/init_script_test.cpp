// Checks on the text of the main window's initialisation script. What it does in a page is
// tested in the real engine (tests/e2e); these catch a broken or edited-away text early.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/init_script.h"

namespace dorvexa::shell {
namespace {

const std::string_view kScript = kMainInitScript;

// Brackets of the script outside strings and comments, checked for balance. The script uses
// no regular-expression or template literals, which this does not understand.
std::string bracket_error(std::string_view js) {
    std::vector<char> open;
    for (std::size_t i = 0; i < js.size(); ++i) {
        const char c = js[i];
        if (c == '/' && i + 1 < js.size() && js[i + 1] == '/') {
            i = js.find('\n', i);
            if (i == std::string_view::npos)
                break;
            continue;
        }
        if (c == '/' && i + 1 < js.size() && js[i + 1] == '*') {
            i = js.find("*/", i + 2);
            if (i == std::string_view::npos)
                return "unterminated comment";
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            for (++i; i < js.size() && js[i] != c; ++i) {
                if (js[i] == '\\')
                    ++i;
                if (js[i] == '\n')
                    return "line break inside a string";
            }
            if (i >= js.size())
                return "unterminated string";
            continue;
        }
        if (c == '`')
            return "template literal";
        if (c == '(' || c == '[' || c == '{')
            open.push_back(c);
        if (c == ')' || c == ']' || c == '}') {
            const char expected = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open.empty() || open.back() != expected)
                return "unbalanced '" + std::string(1, c) + "' at offset " + std::to_string(i);
            open.pop_back();
        }
    }
    return open.empty() ? "" : "unclosed '" + std::string(1, open.back()) + "'";
}

TEST(InitScriptTest, IsOneSelfContainedFunctionRunOnce) {
    EXPECT_TRUE(kScript.starts_with("(function () {\n")) << kScript.substr(0, 40);
    EXPECT_TRUE(kScript.ends_with("})();\n"));
    EXPECT_EQ(bracket_error(kScript), "");
    for (const unsigned char c : kScript)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

TEST(InitScriptTest, CarriesItsKeysAndNumbers) {
    for (const std::string_view piece :
         {"'__qvSessionMirror'", "'token'", "'__qvLastActive'", "'isLogin'",
          "LOGIN_FLAG_VALUE = '1'", "34200000", "'/new-web/welcome/page'",
          "SNAPSHOT_PERIOD_MS = 3000", "FULL_WRITE_STRIDE = 10", "lastWrittenSize = -1",
          "snapshotCount = 0", "indexOf('userlogin')", "'_blank'", "'_self'", "'pagehide'",
          "'visibilitychange'", "=== 'hidden'", "location.replace(", "runtime: {}"})
        EXPECT_NE(kScript.find(piece), std::string_view::npos) << piece;
}

TEST(InitScriptTest, RunsItsStepsInOrder) {
    // The calls at the end of the function, after every procedure is defined.
    const std::vector<std::string_view> steps = {
        "installChromeObject();",
        "document.addEventListener('click', keepBlankLinksInWindow, true);",
        "window.open = openInThisWindow;",
        "restoreSession();",
        "skipLoginIfFresh();",
        "window.setInterval(takeSnapshot, SNAPSHOT_PERIOD_MS);",
        "window.addEventListener('pagehide', takeSnapshot);",
        "document.addEventListener('visibilitychange',",
    };
    std::size_t at = kScript.rfind("function takeSnapshot()");
    ASSERT_NE(at, std::string_view::npos);
    for (const auto step : steps) {
        const std::size_t found = kScript.find(step, at);
        ASSERT_NE(found, std::string_view::npos) << step << " missing or out of order";
        at = found + step.size();
    }
}

TEST(InitScriptTest, EveryProcedureCatchesItsErrors) {
    for (const std::string_view name :
         {"function installChromeObject()", "function keepBlankLinksInWindow(",
          "function openInThisWindow(", "function restoreSession()", "function skipLoginIfFresh()",
          "function takeSnapshot()"}) {
        const std::size_t at = kScript.find(name);
        ASSERT_NE(at, std::string_view::npos) << name;
        const std::size_t body = kScript.find('{', at);
        EXPECT_EQ(std::string(kScript.substr(body, 11)), "{\n    try {") << name;
    }
}

}  // namespace
}  // namespace dorvexa::shell
