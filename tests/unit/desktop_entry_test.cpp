/*
 * Tests building freedesktop desktop entry text and editing mimeapps.list. quote_exec_argument
 * quotes one argument by the Exec key's rules. exec_value joins quoted arguments and an optional
 * field code, then applies escape_string_value to the line. launcher_entry, url_handler_entry and
 * autostart_entry assemble whole files from those pieces. autostart_entry_enabled and the two
 * mimeapps functions read or rewrite key lines inside a named group.
 */
#include "platform/xdg/desktop_entry.h"

#include <gtest/gtest.h>

#include "platform/xdg/mimeapps_list.h"

namespace dorvexa::platform {
namespace {

TEST(QuoteExecArgument, QuotesWhatHoldsAReservedCharacterAndEscapesInside) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"/opt/dorvexa/dorvexa", "/opt/dorvexa/dorvexa"},
        {"/home/a b/My Apps/dorvexa", R"("/home/a b/My Apps/dorvexa")"},
        {R"(/tmp/say "hi"/x)", R"("/tmp/say \"hi\"/x")"},
        {"/tmp/$HOME/x", R"("/tmp/\$HOME/x")"},
        {"/tmp/`id`/x", R"("/tmp/\`id\`/x")"},
        {R"(/tmp/back\slash)", R"("/tmp/back\\slash")"},
        {"/tmp/100%/x", "/tmp/100%%/x"},
        {"/tmp/100% sure/x", R"("/tmp/100%% sure/x")"},
        {"/tmp/O'Neil/x", R"("/tmp/O'Neil/x")"},
        {"/tmp/a;b&c|d<e>f*g?h#i(j)k~l/x", R"("/tmp/a;b&c|d<e>f*g?h#i(j)k~l/x")"},
        {"/tmp/tab\there", "\"/tmp/tab\there\""},
        {"\f/tmp/x", "\"\f/tmp/x\""},
        {"/tmp/x\v", "\"/tmp/x\v\""},
        {"/home/用户/程序/dorvexa", "/home/用户/程序/dorvexa"},
        {"/home/用户 二/dorvexa", "\"/home/用户 二/dorvexa\""},
        {"--flag=1,2", "--flag=1,2"},
        {"", R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_exec_argument(c.argument), c.quoted) << c.argument;
}

TEST(ExecValue, EscapesTheQuotedLineAsAStringValue) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string_view> field_code;
        std::string value;
    };
    // Escaping runs after quoting, so every backslash the quoting added is doubled again. A
    // newline becomes the two characters \n. The field code is appended unquoted after a space.
    const Case cases[] = {
        {{"/opt/dorvexa"}, "%u", "/opt/dorvexa %u"},
        {{"/opt/a b/dorvexa"}, std::nullopt, R"("/opt/a b/dorvexa")"},
        // The quoting's backslash is itself escaped in the file: \$ is written \\$ ...
        {{"/tmp/$x"}, std::nullopt, R"("/tmp/\\$x")"},
        // ... and a literal backslash takes four.
        {{R"(/tmp/a\b)"}, std::nullopt, R"("/tmp/a\\\\b")"},
        {{R"(/tmp/"q")"}, "%u", R"("/tmp/\\"q\\"" %u)"},
        {{"/tmp/line\nbreak"}, std::nullopt, R"("/tmp/line\nbreak")"},
        {{"/opt/dorvexa", "--flag", "two words"},
         std::nullopt,
         R"(/opt/dorvexa --flag "two words")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exec_value(c.args, c.field_code), c.value) << c.args[0];
}

TEST(EscapeStringValue, EscapesBackslashesBreaksAndALeadingSpace) {
    EXPECT_EQ(escape_string_value("Dorvexa"), "Dorvexa");
    // Only a leading space becomes \s. The trailing space is kept as is.
    EXPECT_EQ(escape_string_value(" lead and trail "), "\\slead and trail ");
    EXPECT_EQ(escape_string_value("a\\b\tc\rd\ne"), "a\\\\b\\tc\\rd\\ne");
    EXPECT_EQ(escape_string_value("桌面"), "桌面");
}

TEST(DesktopEntries, LauncherStartsTheProgramInItsFolderWithItsIcon) {
    // Exec carries the quoted program with no field code, while Path and Icon are written
    // unquoted.
    EXPECT_EQ(
        launcher_entry("Dorvexa", "/home/u/My Apps/dorvexa", "/home/u/My Apps", "/home/u/icon.png"),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Dorvexa\n"
        "Exec=\"/home/u/My Apps/dorvexa\"\n"
        "Path=/home/u/My Apps\n"
        "Icon=/home/u/icon.png\n"
        "Terminal=false\n");
}

TEST(DesktopEntries, UrlHandlerTakesTheAddressAsItsOwnArgument) {
    const std::vector<std::string> schemes = {"kelmora"};
    // Exec ends with %u so the address arrives as its own argument. Each scheme becomes an
    // x-scheme-handler type ending in a semicolon.
    EXPECT_EQ(url_handler_entry("Dorvexa", "/opt/程序/dorvexa", schemes, std::nullopt),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Dorvexa\n"
              "Exec=/opt/程序/dorvexa %u\n"
              "Terminal=false\n"
              "MimeType=x-scheme-handler/kelmora;\n"
              "Categories=Education;\n");
    // As the installed entry it stands in for: the class docks match the windows by.
    EXPECT_NE(url_handler_entry("Dorvexa", "/usr/bin/dorvexa", schemes, "com.kelmora.desktop",
                                "Com.kelmora.desktop")
                  .find("\nCategories=Education;\nStartupWMClass=Com.kelmora.desktop\n"),
              std::string::npos);
}

TEST(DesktopEntries, AutostartEntryHasTheGivenArgumentsOnly) {
    const std::vector<std::string> none;
    // With no arguments, Exec holds the program alone, with no trailing space.
    const std::string plain = autostart_entry("Dorvexa", "/opt/dorvexa", none, std::nullopt);
    EXPECT_NE(plain.find("\nExec=/opt/dorvexa\n"), std::string::npos) << plain;
    const std::vector<std::string> args = {"--minimized"};
    const std::string with_args = autostart_entry("Dorvexa", "/opt/dorvexa", args, std::nullopt);
    EXPECT_NE(with_args.find("\nExec=/opt/dorvexa --minimized\n"), std::string::npos) << with_args;
}

TEST(AutostartEntryEnabled, HiddenOrGnomeDisabledTurnsItOff) {
    struct Case {
        std::string text;
        bool enabled;
    };
    // Spaces around "=" and a trailing CR are tolerated. Only keys inside [Desktop Entry] count,
    // so a Hidden in an action group or in a comment line leaves the entry enabled.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/x\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true \r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=/x\n[Desktop Action a]\nHidden=true\n", true},
        {"# Hidden=true\n[Desktop Entry]\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.text;
}

TEST(MimeappsList, SetsTheDefaultAndKeepsEveryOtherLine) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::string line = "x-scheme-handler/kelmora=com.kelmora.desktop.desktop";
    // An empty file gets the group. A new key goes at the end of [Default Applications], before
    // any blank line that separates the next group. A missing group is appended after a blank
    // line. An existing key is replaced where it stands, and duplicate keys collapse into that one
    // line. Lines of other groups and comments are kept.
    const Case cases[] = {
        {"", "[Default Applications]\n" + line + "\n"},
        {"[Default Applications]\ntext/html=firefox.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\n" + line + "\n"},
        {"[Default "
         "Applications]\nx-scheme-handler/kelmora=old.desktop;\ntext/html=firefox.desktop\n",
         "[Default Applications]\n" + line + "\ntext/html=firefox.desktop\n"},
        {"[Added Associations]\nimage/png=eog.desktop;\n",
         "[Added Associations]\nimage/png=eog.desktop;\n\n[Default Applications]\n" + line + "\n"},
        {"# mine\n[Default Applications]\na/b=c.desktop\n\n[Added "
         "Associations]\nx-scheme-handler/kelmora=z.desktop;\n",
         "# mine\n[Default Applications]\na/b=c.desktop\n" + line +
             "\n\n[Added Associations]\nx-scheme-handler/kelmora=z.desktop;\n"},
        {"[Default "
         "Applications]\nx-scheme-handler/kelmora=a.desktop\nx-scheme-handler/kelmora=b.desktop\n",
         "[Default Applications]\n" + line + "\n"},
    };
    for (const auto& c : cases) {
        const std::string after = with_default_application(c.before, "x-scheme-handler/kelmora",
                                                           "com.kelmora.desktop.desktop");
        EXPECT_EQ(after, c.after) << c.before;
        // Whatever was written must read back through default_application.
        EXPECT_EQ(default_application(after, "x-scheme-handler/kelmora"),
                  "com.kelmora.desktop.desktop");
    }
    // A semicolon list yields its first entry only, and keys outside [Default Applications] yield
    // an empty string.
    EXPECT_EQ(default_application(
                  "[Default Applications]\nx-scheme-handler/kelmora=a.desktop;b.desktop;\n",
                  "x-scheme-handler/kelmora"),
              "a.desktop");
    EXPECT_EQ(default_application("[Added Associations]\nx-scheme-handler/kelmora=a.desktop;\n",
                                  "x-scheme-handler/kelmora"),
              "");
}

}  // namespace
}  // namespace dorvexa::platform
