// The window-state service on real GTK windows under Xvfb (one 1280 x 800 screen).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/gtk/window_state_service.h"

namespace dorvexa::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Exercises WindowStateService against real GTK windows. Each test gets a fresh temporary
// directory and builds unshown windows through the fixture. It attaches the windows by name, then
// pumps the GTK main loop with turn_until or turn_for until the window system has acted. It then
// checks either the window's GTK geometry or the JSON file, which is read with
// window_states_from_json or seeded beforehand with window_states_to_json. Values in the file are
// physical pixels, which are GTK's logical coordinates times scale(), so expectations multiply or
// divide by it. The services are locals in each test body, so they are destroyed before TearDown
// destroys the windows and removes the directory.
bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 5000ms) {
    // The predicate is checked after each full drain of pending events, so a condition that is
    // already true returns true even if the bound has already passed.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A short sleep lets X server replies arrive without busy-spinning.
        std::this_thread::sleep_for(5ms);
    }
}

// The predicate is never true, so this simply pumps events for the whole span.
void turn_for(std::chrono::milliseconds span) {
    (void)turn_until([] { return false; }, span);
}

std::string read_text(const fs::path& path) {
    // A missing file leaves the stream failed and yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
    // The service file sits several directories deep inside the temporary root, so those
    // directories are created first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

WindowStateRules program_rules() {
    return {{"update-progress", "splash"}, {}};
}

WindowStates read_states(const fs::path& file) {
    // Parsed with empty rules. A missing or unreadable file gives empty states, so a polling
    // predicate keeps waiting instead of failing.
    auto states = window_states_from_json(read_text(file), {{}, {}});
    return states ? *states : WindowStates{};
}

// An unset variable, or one that atoi reads as 0 or less, gives 1; "2" gives 2.
int scale() {
    const char* value = std::getenv("GDK_SCALE");
    return value ? std::max(1, std::atoi(value)) : 1;
}

class WindowStateServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/dorvexa-window-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_file = m_root / "data" / "com.kelmora.desktop" / "window-state.json";
    }
    void TearDown() override {
        // Running the loop briefly lets GTK finish handling the destruction before the directory
        // goes away and the next test starts.
        for (GtkWidget* w : m_windows)
            gtk_widget_destroy(w);
        turn_for(50ms);
        fs::remove_all(m_root);
    }
    // A window as the backend builds one: sized, not yet shown.
    GtkWindow* build(int width, int height) {
        // Recorded so TearDown destroys it.
        GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(widget), width, height);
        m_windows.push_back(widget);
        return GTK_WINDOW(widget);
    }
    std::pair<int, int> position_of(GtkWindow* window) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(window, &x, &y);
        return {x, y};
    }
    std::pair<int, int> size_of(GtkWindow* window) {
        int w = 0;
        int h = 0;
        gtk_window_get_size(window, &w, &h);
        return {w, h};
    }
    bool mapped(GtkWindow* window) { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }

    fs::path m_root;
    fs::path m_file;
    std::vector<GtkWidget*> m_windows;
};

TEST_F(WindowStateServiceTest, AWindowGetsBackItsSizeAndPositionAfterARestart) {
    const int s = scale();
    {
        WindowStateService service(m_file, program_rules());
        GtkWindow* main = build(400, 300);
        service.attach("main", main);
        gtk_widget_show(GTK_WIDGET(main));
        ASSERT_TRUE(turn_until([&] { return mapped(main); }));
        // These are logical coordinates. At scale 2 the file is expected to hold 180,140 and
        // 1040x660.
        gtk_window_move(main, 90, 70);
        gtk_window_resize(main, 520, 330);
        // Followed through the window's own events, as a user's move and resize would be.
        ASSERT_TRUE(turn_until([&] {
            // The move and resize reach GTK asynchronously through configure events, so the save
            // is repeated until the file reflects both.
            if (!service.save())
                return false;
            const auto states = read_states(m_file);
            return states.contains("main") &&
                   states.at("main").position == PhysicalPosition{90 * s, 70 * s} &&
                   states.at("main").size == PhysicalSize{520 * s, 330 * s};
        })) << read_text(m_file);
        ASSERT_TRUE(service.save_at_exit());
    }
    // A second service reads the same file. The new 400x300 window must come back at 90,70 logical
    // and 520x330.
    WindowStateService service(m_file, program_rules());
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    gtk_widget_show(GTK_WIDGET(main));
    ASSERT_TRUE(turn_until([&] { return mapped(main) && position_of(main) == std::pair{90, 70}; }))
        << position_of(main).first << "," << position_of(main).second;
    EXPECT_EQ(size_of(main), (std::pair{520, 330}));
}

TEST_F(WindowStateServiceTest, AnExcludedWindowKeepsItsFixedSizeAndIsNeverSaved) {
    // A file that remembers the splash anyway (say, from a build without the exclusion).
    write_text(m_file,
               window_states_to_json(
                   {{"splash",
                     {PhysicalSize{900, 700}, PhysicalPosition{10, 10}, false, true, true, false}}},
                   {{}, {}}));
    WindowStateService service(m_file, program_rules());
    GtkWindow* splash = build(500, 384);
    // Non-resizable, so the 500x384 checked below can only come from this default size.
    gtk_window_set_resizable(splash, FALSE);
    service.attach("splash", splash);
    gtk_widget_show(GTK_WIDGET(splash));
    ASSERT_TRUE(turn_until([&] { return mapped(splash); }));
    EXPECT_EQ(size_of(splash), (std::pair{500, 384}));
    ASSERT_TRUE(service.save());
    // The "splash" entry loaded from the file must be dropped on save, not just left unapplied.
    EXPECT_EQ(read_text(m_file).find("splash"), std::string::npos) << read_text(m_file);
}

TEST_F(WindowStateServiceTest, AWindowBuiltHiddenStaysHidden) {
    write_text(m_file,
               window_states_to_json(
                   {{"main",
                     {PhysicalSize{600, 400}, PhysicalPosition{30, 40}, false, true, true, false}}},
                   program_rules()));
    WindowStateService service(m_file, program_rules());
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    // Gives any unwanted show time to happen before visibility is checked.
    turn_for(300ms);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main)));
    EXPECT_FALSE(mapped(main));
    // When the program shows it, it appears where it was.
    gtk_widget_show(GTK_WIDGET(main));
    ASSERT_TRUE(turn_until([&] {
        // The stored physical position is divided by the scale; at scale 2, 30,40 becomes 15,20.
        return mapped(main) && position_of(main) == std::pair{30 / scale(), 40 / scale()};
    }));
}

TEST_F(WindowStateServiceTest, APositionOnNoMonitorIsMovedOntoThePrimary) {
    const int s = scale();
    write_text(
        m_file,
        window_states_to_json(
            {{"main",
              {PhysicalSize{640, 480}, PhysicalPosition{5000, 5000}, false, true, true, false}}},
            program_rules()));
    WindowStateService service(m_file, program_rules());
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    gtk_widget_show(GTK_WIDGET(main));
    // Centred on the 1280 x 800 screen (physical pixels).
    const std::pair expected{(1280 - 640) / 2 / s, (800 - 480) / 2 / s};
    ASSERT_TRUE(turn_until([&] { return mapped(main) && position_of(main) == expected; }))
        << position_of(main).first << "," << position_of(main).second;
}

TEST_F(WindowStateServiceTest, AMoveOrAResizeIsSavedShortlyAfterWithoutAHide) {
    // The third argument is the delay; the saved lambda polls the file for up to 5 s.
    WindowStateService service(m_file, program_rules(), 200ms);
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    gtk_widget_show(GTK_WIDGET(main));
    ASSERT_TRUE(turn_until([&] { return mapped(main); }));
    const int s = scale();
    const auto saved = [&](PhysicalPosition position, PhysicalSize size) {
        return turn_until([&] {
            const auto states = read_states(m_file);
            return states.contains("main") && states.at("main").position == position &&
                   states.at("main").size == size && states.at("main").visible == true;
        });
    };
    gtk_window_move(main, 50, 60);
    EXPECT_TRUE(saved({50 * s, 60 * s}, {400 * s, 300 * s})) << read_text(m_file);
    gtk_window_resize(main, 420, 310);
    EXPECT_TRUE(saved({50 * s, 60 * s}, {420 * s, 310 * s})) << read_text(m_file);
    EXPECT_TRUE(mapped(main));
    // A change after the last save is not written.
    ASSERT_TRUE(service.save_at_exit());
    const std::string last = read_text(m_file);
    gtk_window_move(main, 70, 80);
    // 400 ms is twice the 200 ms delay, so a save that was still going to happen would have done
    // so.
    turn_for(400ms);
    EXPECT_EQ(read_text(m_file), last);
}

TEST_F(WindowStateServiceTest, HidingAFollowedWindowSavesIt) {
    // A delay longer than the test: only the hide can write the file.
    WindowStateService service(m_file, program_rules(), std::chrono::hours(1));
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    gtk_widget_show(GTK_WIDGET(main));
    ASSERT_TRUE(turn_until([&] { return mapped(main); }));
    gtk_window_move(main, 50, 60);
    ASSERT_TRUE(turn_until([&] { return position_of(main) == std::pair{50, 60}; }));
    turn_for(100ms);
    // Neither showing nor moving has written the file within the hour-long delay.
    EXPECT_FALSE(fs::exists(m_file));
    gtk_widget_hide(GTK_WIDGET(main));
    // Checked without pumping the loop, so the write must happen during gtk_widget_hide itself.
    ASSERT_TRUE(fs::exists(m_file));
    const auto states = read_states(m_file);
    ASSERT_TRUE(states.contains("main")) << read_text(m_file);
    EXPECT_EQ(states.at("main").visible, false);
    EXPECT_EQ(states.at("main").position, (PhysicalPosition{50 * scale(), 60 * scale()}));
}

TEST_F(WindowStateServiceTest, NothingIsWrittenAfterTheLastSave) {
    WindowStateService service(m_file, program_rules());
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    gtk_widget_show(GTK_WIDGET(main));
    ASSERT_TRUE(turn_until([&] { return mapped(main); }));
    ASSERT_TRUE(service.save_at_exit());
    const std::string last = read_text(m_file);
    gtk_widget_hide(GTK_WIDGET(main));
    EXPECT_EQ(read_text(m_file), last);
}

TEST_F(WindowStateServiceTest, ACorruptOrForeignFileIsIgnoredAndReplaced) {
    // One input is truncated JSON, the other is well-formed JSON of a different shape. Each must
    // produce exactly one stderr line containing "[window-state] ignoring".
    for (const std::string bad :
         {"{\"main\": {\"width\": 10", R"({"main":{"width":800,"height":600}})"}) {
        write_text(m_file, bad);
        ::testing::internal::CaptureStderr();
        WindowStateService service(m_file, program_rules());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("[window-state] ignoring"), std::string::npos) << err;

        GtkWindow* main = build(400, 300);
        service.attach("main", main);
        // Attaching with nothing usable loaded leaves the default size.
        EXPECT_EQ(size_of(main), (std::pair{400, 300}));
        ASSERT_TRUE(service.save());
        // The replacement file must parse under the same rules the program uses.
        auto states = window_states_from_json(read_text(m_file), program_rules());
        ASSERT_TRUE(states) << read_text(m_file);
        EXPECT_TRUE(states->contains("main"));
    }
}

TEST_F(WindowStateServiceTest, OnlyTheKeptKindsAreRestored) {
    write_text(m_file, window_states_to_json({{"main",
                                               {PhysicalSize{600, 400}, PhysicalPosition{30, 40},
                                                false, true, false, false}}},
                                             program_rules()));
    WindowStateKinds kinds;
    kinds.size = false;
    kinds.decorations = false;
    // The stored 600x400 size and the undecorated state must both be ignored, leaving the default
    // size and decorations.
    WindowStateService service(m_file, {{}, kinds});
    GtkWindow* main = build(400, 300);
    service.attach("main", main);
    EXPECT_EQ(size_of(main), (std::pair{400, 300}));
    EXPECT_TRUE(gtk_window_get_decorated(main));
}

}  // namespace
}  // namespace dorvexa::platform::gtk

int main(int argc, char** argv) {
    // GTK is initialised before gtest, because every test creates windows.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
