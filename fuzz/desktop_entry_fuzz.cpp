// Desktop entries: the input is the pieces of an entry, NUL-separated (the name, then the
// program and its arguments). GLib's own key-file and shell-word readers, which launchers
// use, must read back the name and the command line we wrote; a logon entry we write is
// enabled; and the enabled check takes any text.

#include <glib.h>

#include <string>
#include <vector>

#include "base/utf8_text.h"
#include "fuzz_support.h"
#include "platform/xdg/desktop_entry.h"

using namespace dorvexa;

namespace {

std::string percent_codes_expanded(std::string_view arg) {
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        out.push_back(arg[i]);
        if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%')
            ++i;
    }
    return out;
}

void check_entry(const std::vector<std::string>& pieces) {
    platform::DesktopEntry entry;
    entry.name = pieces[0];
    entry.exec.assign(pieces.begin() + 1, pieces.end());
    const bool url_handler = !entry.name.empty() && entry.name[0] == 'u';
    if (url_handler)
        entry.exec_field_code = "%u";
    const std::string text = platform::desktop_entry_text(entry);
    FUZZ_REQUIRE(platform::autostart_entry_enabled(text));

    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    FUZZ_REQUIRE(
        g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error));
    gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
    FUZZ_REQUIRE(name != nullptr && name == entry.name);
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    FUZZ_REQUIRE(exec != nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    FUZZ_REQUIRE(g_shell_parse_argv(exec, &argc, &argv, nullptr));
    std::vector<std::string> expected = entry.exec;
    std::vector<std::string> read;
    for (gint i = 0; i < argc; ++i)
        read.push_back(url_handler && i == argc - 1 ? std::string(argv[i])
                                                    : percent_codes_expanded(argv[i]));
    if (url_handler)
        expected.push_back("%u");
    FUZZ_REQUIRE(read == expected);
    g_strfreev(argv);
    g_free(exec);
    g_free(name);
    g_key_file_free(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    (void)platform::autostart_entry_enabled(text);
    std::vector<std::string> pieces;
    for (auto piece : fuzz::split(text, '\0'))
        pieces.emplace_back(piece);
    // The program and the readers deal in UTF-8 only.
    if (pieces.size() < 2 || !validate_utf8(text))
        return 0;
    // A key file reader drops white space at the start of a value, and only a space (and the
    // escaped tab) can be written there; no name of ours starts with a form feed or a vertical tab.
    if (!pieces[0].empty() && (pieces[0][0] == '\f' || pieces[0][0] == '\v'))
        return 0;
    check_entry(pieces);
    return 0;
}
