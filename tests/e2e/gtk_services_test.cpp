// The system side of the GTK backend: message dialogs answered on the main thread while a
// worker waits, child processes, the browser hand-over and the engine's folders.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gtk_harness.h"

namespace dorvexa::testing {
namespace {

using platform::MessageDialog;
using platform::ProcessSpec;

// Returns the last mapped message dialog among the toplevels, or null. The list is freed, but its
// widgets are not referenced, so the pointer stays valid only while that dialog exists.
GtkWidget* open_dialog() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next)
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
            found = GTK_WIDGET(it->data);
    g_list_free(toplevels);
    return found;
}

// The labels of the dialog's buttons, declining one first.
std::vector<std::string> button_labels(GtkWidget* dialog) {
    std::vector<std::string> labels;
    // The probing order fixes the order of the labels: the cancel button first, then OK or accept.
    // Responses with no button are skipped, so a one-button dialog gives one label.
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK, GTK_RESPONSE_ACCEPT})
        if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
            labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    return labels;
}

// One case: the dialog to show, its expected button labels in probing order, the response sent as
// the user's action, and the expected result of show_message_dialog.
struct DialogCase {
    std::string name;
    MessageDialog dialog;
    std::vector<std::string> buttons;
    int response;  // what the user does
    bool accepted;
    friend void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }
};

class GtkDialogTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(GtkDialogTest, AWorkerWaitsForTheAnswer) {
    const DialogCase& c = GetParam();
    std::atomic<bool> done = false;
    // Starts at the opposite of the expected value, so a worker that never assigns it fails the
    // check.
    bool accepted = !c.accepted;
    // show_message_dialog blocks on the worker until it is answered. Meanwhile the main thread
    // keeps pumping GTK events, and the dialog is shown and answered there.
    std::thread worker([&] {
        accepted = shell().show_message_dialog(c.dialog);
        done = true;
    });
    ASSERT_TRUE(pump_until([] { return open_dialog() != nullptr; }));
    GtkWidget* dialog = open_dialog();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.dialog.title.c_str());
    EXPECT_EQ(button_labels(dialog), c.buttons);
    // Before any response, the worker must still be waiting.
    EXPECT_FALSE(done.load());
    // GTK_RESPONSE_DELETE_EVENT is the response for closing the window. In the cases below, only
    // OK and ACCEPT yield true.
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    // The answer reaches the worker only while events are pumped. Joining is done after done turns
    // true, so the join cannot block.
    ASSERT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(open_dialog(), nullptr);
}

// With no labels, the cases expect a single "_OK" button. With only ok, there is one button
// carrying that label, and with both, the cancel label comes first.
MessageDialog dialog(std::optional<std::string> ok, std::optional<std::string> cancel) {
    return MessageDialog{.title = "更新",
                         .message = "有新版本 <b>1.0</b>",
                         .kind = platform::DialogKind::warning,
                         .ok_label = std::move(ok),
                         .cancel_label = std::move(cancel)};
}

// The lambda turns each case's name into the name of its test.
INSTANTIATE_TEST_SUITE_P(
    Buttons, GtkDialogTest,
    ::testing::Values(
        DialogCase{"plain_ok", dialog({}, {}), {"_OK"}, GTK_RESPONSE_OK, true},
        DialogCase{"plain_closed", dialog({}, {}), {"_OK"}, GTK_RESPONSE_DELETE_EVENT, false},
        DialogCase{"one_label", dialog("立即更新", {}), {"立即更新"}, GTK_RESPONSE_ACCEPT, true},
        DialogCase{"two_labels_yes",
                   dialog("立即更新", "稍后"),
                   {"稍后", "立即更新"},
                   GTK_RESPONSE_ACCEPT,
                   true},
        DialogCase{"two_labels_no",
                   dialog("立即更新", "稍后"),
                   {"稍后", "立即更新"},
                   GTK_RESPONSE_CANCEL,
                   false},
        DialogCase{"two_labels_closed",
                   dialog("立即更新", "稍后"),
                   {"稍后", "立即更新"},
                   GTK_RESPONSE_DELETE_EVENT,
                   false}),
    [](const auto& info) { return info.param.name; });

// Called on the main thread, show_message_dialog returns false at once. Pumping for 50 ms then
// gives any queued dialog a chance to appear before checking that none did.
TEST(GtkDialogRefusalTest, TheMainThreadIsRefusedADialog) {
    EXPECT_FALSE(shell().show_message_dialog(dialog("立即更新", {})));
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(open_dialog(), nullptr);
}

// A dialog opened by a worker, answered (declined) and joined when the test ends.
class OpenDialog {
  public:
    // The worker captures this to set m_done. The object cannot move, because its std::atomic
    // member makes the class non-movable.
    explicit OpenDialog(MessageDialog dialog) {
        m_worker = std::thread([this, dialog = std::move(dialog)] {
            shell().show_message_dialog(dialog);
            m_done = true;
        });
        // The result of pump_until is ignored here, so m_widget may be null. Tests check it with
        // ASSERT_NE before using it.
        pump_until([] { return open_dialog() != nullptr && gtk_widget_get_mapped(open_dialog()); });
        m_widget = open_dialog();
    }
    // A dialog left unanswered would keep the worker blocked and the join would never return. So
    // any open dialog is declined first, then events are pumped until the worker finishes.
    ~OpenDialog() {
        if (GtkWidget* dialog = open_dialog())
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        pump_until([&] { return m_done.load(); });
        m_worker.join();
    }
    GtkWidget* widget() const { return m_widget; }

  private:
    std::thread m_worker;
    std::atomic<bool> m_done = false;
    GtkWidget* m_widget = nullptr;
};

// The screen's top-level windows from the top of the stack down, as another X client sees them.
std::string stack_from_the_top() {
    // Flushes pending requests and waits for the X server, so the listing reflects the windows as
    // they are now stacked.
    gdk_display_sync(gdk_display_get_default());
    auto listed =
        shell().run_process(ProcessSpec{.program = "sh",
                                        .args = {"-c", "LANG=C.UTF-8 xwininfo -root -children"},
                                        .creation_flags = 0,
                                        .working_dir = std::nullopt});
    // A failed run yields an empty string, so every later find on it returns npos.
    return listed ? listed->standard_output : std::string();
}

TEST(GtkDialogLayoutTest, ADialogIsModalToNoWindow) {
    OpenDialog open(dialog("立即更新", "稍后"));
    ASSERT_NE(open.widget(), nullptr);
    // The dialog is not modal, and no GTK grab holds the input.
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(open.widget())));
    EXPECT_EQ(gtk_grab_get_current(), nullptr) << "no grab takes the input of the other windows";
}

TEST(GtkDialogLayoutTest, ALongTextScrollsAndTheDialogFitsOnTheMonitor) {
    std::string lines;
    for (int i = 0; i < 300; ++i)
        lines += fmt::format("第 {} 行：修复若干问题\n", i + 1);
    std::string words;
    // Each repetition of the phrase is 7 characters, or 21 bytes in UTF-8. The loop stops at 572
    // repetitions (12012 bytes, 4004 characters), the first count past 12000 bytes.
    while (words.size() < 4000 * 3)
        words += "修复若干问题，";
    // Lines, one run without a break, and words, each at the length the updater lets through.
    for (const std::string& text : {lines, std::string(4000, 'x'), words}) {
        OpenDialog open(MessageDialog{.title = "软件更新",
                                      .message = text,
                                      .kind = platform::DialogKind::info,
                                      .ok_label = "立即安装",
                                      .cancel_label = "稍后再说"});
        ASSERT_NE(open.widget(), nullptr);
        GdkRectangle area;
        // The work area of the monitor showing the dialog. The dialog's origin and allocated size
        // must lie wholly inside it for every text.
        gdk_monitor_get_workarea(
            gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                              gtk_widget_get_window(open.widget())),
            &area);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(open.widget()), &x, &y);
        const int width = gtk_widget_get_allocated_width(open.widget());
        const int height = gtk_widget_get_allocated_height(open.widget());
        EXPECT_GE(x, area.x) << text.size();
        EXPECT_GE(y, area.y) << text.size();
        EXPECT_LE(x + width, area.x + area.width) << text.size();
        EXPECT_LE(y + height, area.y + area.height) << text.size();
        GtkWidget* button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(open.widget()), GTK_RESPONSE_ACCEPT);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(gtk_widget_get_mapped(button));
        int bx = 0, by = 0;
        // Gives the button's offset inside the dialog. Adding it to the dialog's y checks that the
        // button's bottom edge lies inside the work area.
        ASSERT_TRUE(gtk_widget_translate_coordinates(button, open.widget(), 0, 0, &bx, &by));
        EXPECT_LE(y + by + gtk_widget_get_allocated_height(button), area.y + area.height)
            << text.size();
    }
}

TEST(GtkDialogLayoutTest, AWindowShownLaterDoesNotCoverAWaitingQuestion) {
    OpenDialog open(MessageDialog{.title = "待答的问题",
                                  .message = "是否立即下载并安装？",
                                  .kind = platform::DialogKind::info,
                                  .ok_label = "立即安装",
                                  .cancel_label = "稍后再说"});
    ASSERT_NE(open.widget(), nullptr);
    platform::WindowDescription cover;
    cover.label = "cover";
    cover.content = platform::AppPage{"index.html"};
    cover.title = "盖在上面的窗口";
    cover.inner_size = platform::LogicalSize{900, 700};
    cover.decorations = false;
    // An undecorated always-on-top window shown after the question, which must still end up below
    // the question.
    cover.always_on_top = true;
    auto built = shell().build_window(std::move(cover));
    ASSERT_TRUE(built) << built.error().message;
    // The 300 ms wait lets the window manager restack before the listing is taken.
    pump_for(std::chrono::milliseconds(300));
    const std::string stack = stack_from_the_top();
    // xwininfo prints window names in quotes. Searching for the quoted titles keeps other text
    // from matching.
    const auto question = stack.find("\"待答的问题\"");
    const auto window = stack.find("\"盖在上面的窗口\"");
    ASSERT_NE(question, std::string::npos) << stack;
    ASSERT_NE(window, std::string::npos) << stack;
    // The listing runs from the top down, so an earlier offset means higher in the stack.
    EXPECT_LT(question, window) << "the question is above the later window:\n" << stack;

    (void)shell().hide_window(*built);
    (void)shell().show_window(*built);
    // Hiding and showing the window again must not raise it above the question either.
    pump_for(std::chrono::milliseconds(300));
    const std::string again = stack_from_the_top();
    EXPECT_LT(again.find("\"待答的问题\""), again.find("\"盖在上面的窗口\"")) << "after a show:\n"
                                                                              << again;
    close_all_windows();
}

// --- processes ------------------------------------------------------------------------------

TEST(GtkProcessTest, RunProcessPassesArgumentsAsTheyAreAndCapturesTheOutcome) {
    // The word "sh" after the script becomes $0, and the rest are $1 onward. printf '%s|' "$@"
    // echoes each argument verbatim, so "two words|$HOME|*|" shows no splitting, expansion or
    // globbing. The script writes "oops" to stderr and exits with 3.
    auto output =
        shell().run_process(ProcessSpec{.program = "sh",
                                        .args = {"-c", "printf '%s|' \"$@\"; echo oops >&2; exit 3",
                                                 "sh", "two words", "$HOME", "*"},
                                        .creation_flags = platform::kCreateNoWindow,
                                        .working_dir = std::nullopt});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->standard_output, "two words|$HOME|*|");
    EXPECT_EQ(output->standard_error, "oops\n");
    EXPECT_EQ(output->exit_code, 3);

    auto in_folder = shell().run_process(ProcessSpec{.program = "pwd",
                                                     .args = {},
                                                     .creation_flags = 0,
                                                     .working_dir = std::filesystem::path("/usr")});
    ASSERT_TRUE(in_folder);
    EXPECT_EQ(in_folder->standard_output, "/usr\n");

    // A program that cannot be started is an error, not an output with a nonzero exit code.
    EXPECT_FALSE(shell().run_process(ProcessSpec{.program = "/no/such/program",
                                                 .args = {},
                                                 .creation_flags = 0,
                                                 .working_dir = std::nullopt}));
}

TEST(GtkProcessTest, SpawnProcessStartsADetachedChildInASessionOfItsOwn) {
    const std::filesystem::path out = shell().temp_dir() / "spawned.txt";
    std::filesystem::remove(out);
    // The child writes its session id to a .part file and renames it, so the file appears only
    // when complete. Its session must be nonzero and differ from this process's own, which
    // getsid(0) returns.
    ASSERT_TRUE(shell().spawn_process(
        ProcessSpec{.program = "sh",
                    .args = {"-c", "ps -o sid= -p $$ > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh",
                             out.string()},
                    .creation_flags = 0,
                    .working_dir = std::nullopt}));
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(out); }));
    std::ifstream file(out);
    long session = 0;
    file >> session;
    EXPECT_GT(session, 0);
    EXPECT_NE(session, static_cast<long>(getsid(0)));
}

TEST(GtkSystemTest, FoldersExecutableAndEnvironment) {
    // Both folders sit below the harness home: temporary files in tmp, and app data in data
    // followed by the application id.
    EXPECT_EQ(shell().temp_dir(), std::filesystem::path(harness().home + "/tmp"));
    auto data = shell().app_data_dir();
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, std::filesystem::path(harness().home + "/data/com.kelmora.desktop"));
    // The engine keeps its data below it, not in the folders named after the program.
    EXPECT_TRUE(std::filesystem::is_directory(*data / "webview"));
    // No cache folder named after the application and no engine folder directly in data may be
    // created.
    EXPECT_FALSE(std::filesystem::exists(harness().home + "/cache/com.kelmora.desktop"));
    EXPECT_FALSE(std::filesystem::exists(harness().home + "/data/webkitgtk"));

    auto exe = shell().current_exe();
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->filename(), "dorvexa_gtk_tests");
    EXPECT_EQ(shell().env("HOME"), harness().home);
    EXPECT_EQ(shell().env("DORVEXA_SURELY_UNSET"), std::nullopt);
    EXPECT_EQ(shell().package_version(), "0.1.8");
    EXPECT_TRUE(shell().remove_app_menu());
}

// --- the browser ------------------------------------------------------------------------------

TEST(GtkBrowserTest, AddressesGoToTheDefaultHandlerWithoutAShellAndOtherSchemesAreRefused) {
    const std::string home = harness().home;
    const std::filesystem::path record = home + "/tmp/opened.txt";
    const std::filesystem::path handler = home + "/tmp/stand-in-browser";
    {
        // A handler script that writes its first argument to a .part file, then renames it, so the
        // record appears only when complete.
        std::ofstream script(handler);
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << record.string() << ".part\" && mv \""
               << record.string() << ".part\" \"" << record.string() << "\"\n";
    }
    chmod(handler.c_str(), 0755);
    std::filesystem::create_directories(home + "/data/applications");
    {
        // A desktop entry for the script and a mimeapps.list naming it the default handler for
        // http and https, both under the harness's data and config folders.
        std::ofstream entry(home + "/data/applications/stand-in-browser.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << handler.string()
              << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::ofstream mimeapps(home + "/config/mimeapps.list");
        mimeapps << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n"
                    "x-scheme-handler/http=stand-in-browser.desktop\n";
    }

    // Schemes other than http and https, and text that is no address, are refused without
    // launching anything.
    EXPECT_FALSE(shell().open_in_browser("mailto:a@dorvexa.test"));
    EXPECT_FALSE(shell().open_in_browser("file:///etc/passwd"));
    EXPECT_FALSE(shell().open_in_browser("javascript:alert(1)"));
    EXPECT_FALSE(shell().open_in_browser("not an address"));

    // Quotes and a semicolon reach the handler as one argument.
    const std::string address = "https://other.example/a?b='c';d=$(e)";
    std::atomic<bool> posted = false;
    // The call is made on another thread and must report success there. pump_until then waits for
    // the handler to write its record.
    std::thread([&] { posted = shell().open_in_browser(address).has_value(); }).join();
    EXPECT_TRUE(posted.load());
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(record); }));
    std::ifstream opened(record);
    std::string line;
    std::getline(opened, line);
    // Reading the address back unchanged shows that the quotes, the semicolon and $(e) arrived as
    // one argument, unexpanded.
    EXPECT_EQ(line, address);
}

}  // namespace
}  // namespace dorvexa::testing
