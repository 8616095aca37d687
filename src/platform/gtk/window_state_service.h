#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window_state.h"

namespace dorvexa::platform::gtk {

// Remembers the size, position and state of the program's windows across runs, in one
// JSON file. Windows are restored as they are built, followed while they live, and the
// file is written whole when the program ends, whenever a followed window hides, and
// `save_delay` after a followed window moved, was resized or changed its state (one save
// for all the changes within that time), so that even a killed program loses little.
class WindowStateService {
  public:
    static constexpr std::chrono::milliseconds kDefaultSaveDelay{500};

    // Reads the file at once. A missing file is a first run; a corrupt or foreign one is
    // ignored with one line on standard error and replaced at the next save.
    WindowStateService(std::filesystem::path file, WindowStateRules rules,
                       std::chrono::milliseconds save_delay = kDefaultSaveDelay);
    ~WindowStateService();
    WindowStateService(const WindowStateService&) = delete;
    WindowStateService& operator=(const WindowStateService&) = delete;

    // Main thread, on a window just built and not yet shown. Restores what is remembered
    // for the label (nothing for an excluded one): size, position (moved onto the primary
    // monitor when it lies on none), maximized, fullscreen, decorations. It never shows
    // the window: a window built hidden stays hidden until the program shows it.
    void attach(const std::string& label, GtkWindow* window);

    // Any thread. Writes the file whole (a temporary file renamed over it).
    [[nodiscard]] Result<void> save();

    // Any thread, as the process ends: the last save. Later saves (windows hiding while
    // the process is taken down) write nothing, so they cannot overwrite it.
    [[nodiscard]] Result<void> save_at_exit();

    const std::filesystem::path& file() const { return m_file; }

  private:
    struct Followed {
        std::string label;
        GtkWindow* window = nullptr;
        SavedWindowState state;
    };
    friend struct WindowStateSignals;

    Result<void> save_locked();
    Followed* followed(GtkWindow* window);
    void on_configure(Followed& entry);
    void on_window_state(Followed& entry, GdkWindowState state);
    void forget(GtkWindow* window);
    void schedule_save_locked();
    static gboolean on_save_due(gpointer self);

    std::filesystem::path m_file;
    WindowStateRules m_rules;
    // Recursive: the last save can come from inside a locked section on the main thread, when
    // the X connection is lost during a GTK call made there and its handler quits.
    std::recursive_mutex m_mutex;
    WindowStates m_states;  // what is remembered, updated from the followed windows
    std::vector<Followed> m_followed;
    bool m_closed = false;
    std::chrono::milliseconds m_save_delay;
    guint m_save_source = 0;  // the pending delayed save, 0 when none
};

}  // namespace dorvexa::platform::gtk
