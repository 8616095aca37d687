/*
 * Restores and records the geometry of GTK windows. The constructor loads the saved states from
 * the file once. attach applies a label's saved size, position, decorations, maximized and
 * fullscreen state to a new window, adds it to the followed list, and connects GTK signals whose
 * handlers update that entry under the recursive mutex. Geometry and state changes schedule one
 * delayed save through a GLib timeout, hiding a window saves at once, and destroying it moves its
 * state back into m_states. Every save copies the followed states into m_states and writes the
 * whole JSON through a temporary file that is renamed into place.
 */
#include "platform/gtk/window_state_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/log.h"

namespace dorvexa::platform::gtk {
namespace {

// A real file is a few hundred bytes; anything this large is not ours.
constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

// Turns an errno value into its message text through the generic error category.
std::string system_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Monitor rectangles and work areas in physical pixels. primary is an index into both vectors and
// stays 0 when no monitor equals the display's primary one.
struct PresentMonitors {
    std::vector<Monitor> monitors;
    // The part of each monitor that panels and docks leave free, in the same order.
    std::vector<Monitor> work_areas;
    std::size_t primary = 0;
};

// The present monitors in physical pixels and the index of the primary one.
PresentMonitors present_monitors(GtkWindow* window) {
    PresentMonitors present;
    auto& [monitors, work_areas, primary] = present;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // Without a display the result has empty vectors and primary 0.
    if (!display)
        return present;
    GdkMonitor* primary_monitor = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor)
            continue;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // GDK gives monitor rectangles in logical pixels, and multiplying by the scale (at least
        // 1) gives physical ones. For example, a 1280x800 monitor at scale 2 becomes 2560x1600.
        const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        // Taken before the push, so the index names the entry about to be appended.
        if (monitor == primary_monitor)
            primary = monitors.size();
        monitors.push_back({{area.x * scale, area.y * scale},
                            {area.width * scale, area.height * scale},
                            static_cast<double>(scale)});
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);
        work_areas.push_back({{work.x * scale, work.y * scale},
                              {work.width * scale, work.height * scale},
                              static_cast<double>(scale)});
    }
    return present;
}

// Never below 1, so the multiplications and divisions by it elsewhere cannot divide by zero or
// turn a size into zero.
int scale_of(GtkWindow* window) {
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

// Writes through a sibling ".tmp" file: create the parent directories, write everything, fsync,
// then rename over the target. After any failure once the temporary file exists, it is unlinked
// and an error is returned.
Result<void> write_whole(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return fail(fmt::format("cannot create {}: {}", file.parent_path().native(), ec.message()));

    const std::filesystem::path temp = file.native() + ".tmp";
    // O_NOFOLLOW makes the open fail when the .tmp path is a symbolic link. Mode 0600 gives a
    // newly created file owner-only access.
    Fd file_fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    const int fd = file_fd.get();
    if (fd < 0)
        return fail(fmt::format("cannot write {}: {}", temp.native(), system_error_text(errno)));
    std::string_view left = text;
    // write may take fewer bytes than asked, so the loop moves past whatever was written. EINTR
    // retries, and a zero return counts as a failure, as a negative one does.
    while (!left.empty()) {
        const ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is copied first because reset and unlink may change it.
            const int error = errno;
            file_fd.reset();
            ::unlink(temp.c_str());
            return fail(
                fmt::format("cannot write {}: {}", temp.native(), system_error_text(error)));
        }
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    // On disk before the rename, so a crash leaves the old file or the new one, never half.
    const bool synced = ::fsync(fd) == 0;
    // Captured right after fsync because closing the descriptor below can overwrite errno.
    const int sync_error = errno;
    file_fd.reset();
    if (!synced) {
        ::unlink(temp.c_str());
        return fail(
            fmt::format("cannot write {}: {}", temp.native(), system_error_text(sync_error)));
    }
    // rename swaps the target in one step, so readers see either the whole old file or the whole
    // new one.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail(fmt::format("cannot replace {}: {}", file.native(), system_error_text(error)));
    }
    return {};
}

// Every problem (unreadable, too large, unparsable) gives empty states after one log line. A
// missing file is the silent first-run case.
WindowStates read_file(const std::filesystem::path& file, const WindowStateRules& rules) {
    std::error_code ec;
    // The size is checked before reading, so an oversized file is rejected without being loaded
    // into memory.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory)
            log_err(fmt::format("[window-state] ignoring {}: {}", file.native(), ec.message()));
        return {};
    }
    if (size > kMaxFileBytes) {
        log_err(fmt::format("[window-state] ignoring {}: {} bytes is not a window-state file",
                            file.native(), size));
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A stream that failed without reaching end of file, as when opening it failed, is treated as
    // unreadable.
    if (!in.good() && !in.eof()) {
        log_err(fmt::format("[window-state] ignoring {}: it cannot be read", file.native()));
        return {};
    }
    auto states = window_states_from_json(text, rules);
    if (!states) {
        log_err(
            fmt::format("[window-state] ignoring {}: {}", file.native(), states.error().message));
        return {};
    }
    return std::move(*states);
}

}  // namespace

// Static GTK signal handlers, each given the service as user data. Each looks the widget up among
// the followed windows under the mutex (destroyed does this through forget) and does nothing for a
// window that is not followed.
struct WindowStateSignals {
    static gboolean configure(GtkWidget* widget, GdkEvent*, gpointer self) {
        auto* service = static_cast<WindowStateService*>(self);
        std::lock_guard lock(service->m_mutex);
        if (auto* entry = service->followed(GTK_WINDOW(widget)))
            service->on_configure(*entry);
        // FALSE lets GTK go on handling the event.
        return FALSE;
    }
    static gboolean window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self) {
        auto* service = static_cast<WindowStateService*>(self);
        std::lock_guard lock(service->m_mutex);
        if (auto* entry = service->followed(GTK_WINDOW(widget)))
            service->on_window_state(*entry, event->new_window_state);
        return FALSE;
    }
    static void shown(GtkWidget* widget, gpointer self) {
        auto* service = static_cast<WindowStateService*>(self);
        std::lock_guard lock(service->m_mutex);
        if (auto* entry = service->followed(GTK_WINDOW(widget)))
            entry->state.visible = true;
    }
    static void hidden(GtkWidget* widget, gpointer self) {
        auto* service = static_cast<WindowStateService*>(self);
        std::lock_guard lock(service->m_mutex);
        auto* entry = service->followed(GTK_WINDOW(widget));
        if (!entry)
            return;
        entry->state.visible = false;
        // Hiding writes the file at once instead of waiting for the delayed save.
        if (auto saved = service->save_locked(); !saved)
            log_err(fmt::format("[window-state] saving failed: {}", saved.error().message));
    }
    static void decorated(GObject* object, GParamSpec*, gpointer self) {
        auto* service = static_cast<WindowStateService*>(self);
        std::lock_guard lock(service->m_mutex);
        if (auto* entry = service->followed(GTK_WINDOW(object)))
            entry->state.decorations = gtk_window_get_decorated(GTK_WINDOW(object)) != FALSE;
    }
    static void destroyed(GtkWidget* widget, gpointer self) {
        static_cast<WindowStateService*>(self)->forget(GTK_WINDOW(widget));
    }
};

// m_states is read from the file during construction. So m_file and m_rules must be declared, and
// therefore initialized, before it, as they are in the header.
WindowStateService::WindowStateService(std::filesystem::path file, WindowStateRules rules,
                                       std::chrono::milliseconds save_delay)
    : m_file(std::move(file)),
      m_rules(std::move(rules)),
      m_states(read_file(m_file, m_rules)),
      m_save_delay(save_delay) {}

// Removes a pending delayed save and disconnects every handler that carries this object as data,
// so no timeout or signal reaches a destroyed service.
WindowStateService::~WindowStateService() {
    std::lock_guard lock(m_mutex);
    if (m_save_source != 0)
        g_source_remove(m_save_source);
    for (const auto& entry : m_followed)
        g_signal_handlers_disconnect_by_data(entry.window, this);
}

void WindowStateService::attach(const std::string& label, GtkWindow* window) {
    // An excluded label is neither restored nor followed, and no signals are connected for it.
    if (m_rules.is_excluded(label))
        return;
    std::lock_guard lock(m_mutex);
    SavedWindowState state;
    if (auto it = m_states.find(label); it != m_states.end())
        state = it->second;
    const int scale = scale_of(window);
    const auto [monitors, work_areas, primary] = present_monitors(window);

    // Saved sizes are in physical pixels and are divided by the scale for GTK. For example,
    // 1600x1200 at scale 2 resizes to 800x600, and the max keeps each side at least 1.
    if (state.size) {
        // A size no monitor can show (a hand-edited or foreign file) would make a window
        // larger than the screen, its title bar and edges out of reach.
        state.size = fit_into_work_area(*state.size, state.position, work_areas, primary);
        gtk_window_resize(window, std::max(1, state.size->width / scale),
                          std::max(1, state.size->height / scale));
    }
    if (state.position) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        // Without a saved size, the window's current logical size, scaled up, is used to place it.
        const PhysicalSize size = state.size.value_or(PhysicalSize{width * scale, height * scale});
        const auto placed = place_on_monitors(*state.position, size, monitors, primary);
        // When placement gives nothing, the window is left where GTK puts it and the saved
        // position is kept unchanged.
        if (placed) {
            gtk_window_move(window, placed->x / scale, placed->y / scale);
            state.position = *placed;
        }
    }
    if (state.decorations)
        gtk_window_set_decorated(window, *state.decorations);
    if (state.maximized.value_or(false))
        gtk_window_maximize(window);
    if (state.fullscreen.value_or(false))
        gtk_window_fullscreen(window);
    // "visible" is remembered but never acted on: showing is the program's decision alone.

    // What the window is now, for the kinds the file had nothing on.
    if (!state.size) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        state.size = PhysicalSize{width * scale, height * scale};
    }
    // Decorations and visibility are always read back from the window, so the followed state
    // starts from what the window actually is.
    state.decorations = gtk_window_get_decorated(window) != FALSE;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
    state.maximized = state.maximized.value_or(false);
    state.fullscreen = state.fullscreen.value_or(false);

    // A followed entry with the same window or the same label is replaced, so each window and each
    // label appears at most once.
    std::erase_if(m_followed,
                  [&](const Followed& f) { return f.window == window || f.label == label; });
    m_followed.push_back({label, window, state});

    // Handlers are connected only for attached windows, with this as their data, which is what the
    // destructor disconnects by.
    g_signal_connect(window, "configure-event", G_CALLBACK(WindowStateSignals::configure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(WindowStateSignals::window_state),
                     this);
    g_signal_connect(window, "show", G_CALLBACK(WindowStateSignals::shown), this);
    g_signal_connect(window, "hide", G_CALLBACK(WindowStateSignals::hidden), this);
    g_signal_connect(window, "notify::decorated", G_CALLBACK(WindowStateSignals::decorated), this);
    g_signal_connect(window, "destroy", G_CALLBACK(WindowStateSignals::destroyed), this);
}

// A linear lookup by pointer. The returned pointer is valid only until m_followed changes, so
// callers use it while holding the lock.
WindowStateService::Followed* WindowStateService::followed(GtkWindow* window) {
    auto it = std::find_if(m_followed.begin(), m_followed.end(),
                           [&](const Followed& f) { return f.window == window; });
    return it == m_followed.end() ? nullptr : &*it;
}

void WindowStateService::on_configure(Followed& entry) {
    // Only the normal geometry is kept: a maximized or fullscreen window returns to it.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(entry.window));
    // A configure event from a maximized or fullscreen window would record that geometry in place
    // of the normal one. It is skipped when either the live GDK state or the last state seen says
    // so.
    if (gdk_window && (gdk_window_get_state(gdk_window) &
                       (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0)
        return;
    if (entry.state.maximized.value_or(false) || entry.state.fullscreen.value_or(false))
        return;
    const int scale = scale_of(entry.window);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(entry.window, &x, &y);
    gtk_window_get_size(entry.window, &width, &height);
    const PhysicalPosition position{x * scale, y * scale};
    const PhysicalSize size{width * scale, height * scale};
    // An unchanged position and size schedule nothing, so repeated configure events for a still
    // window cause no save.
    if (entry.state.position == position && entry.state.size == size)
        return;
    entry.state.position = position;
    entry.state.size = size;
    schedule_save_locked();
}

// A change in either flag schedules a save. Geometry is left alone here, since on_configure
// ignores maximized and fullscreen windows.
void WindowStateService::on_window_state(Followed& entry, GdkWindowState state) {
    const bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (entry.state.maximized == maximized && entry.state.fullscreen == fullscreen)
        return;
    entry.state.maximized = maximized;
    entry.state.fullscreen = fullscreen;
    schedule_save_locked();
}

// Main thread (the window signals run there). A save already pending takes this change too.
void WindowStateService::schedule_save_locked() {
    // m_closed stops any scheduling after save_at_exit. The delay in milliseconds goes to
    // g_timeout_add as a guint; for example, the default is 500.
    if (m_closed || m_save_source != 0)
        return;
    m_save_source = g_timeout_add(static_cast<guint>(m_save_delay.count()),
                                  &WindowStateService::on_save_due, this);
}

gboolean WindowStateService::on_save_due(gpointer data) {
    auto* self = static_cast<WindowStateService*>(data);
    std::lock_guard lock(self->m_mutex);
    // Cleared before saving, so a change that comes after this moment schedules a new timeout.
    // G_SOURCE_REMOVE makes each timeout fire once.
    self->m_save_source = 0;
    if (auto saved = self->save_locked(); !saved)
        log_err(fmt::format("[window-state] saving failed: {}", saved.error().message));
    return G_SOURCE_REMOVE;
}

void WindowStateService::forget(GtkWindow* window) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_followed.begin(), m_followed.end(),
                           [&](const Followed& f) { return f.window == window; });
    if (it == m_followed.end())
        return;
    // A destroyed window's last state stays in m_states, so later saves keep it. Nothing is
    // written to the file here.
    m_states[it->label] = it->state;
    m_followed.erase(it);
}

Result<void> WindowStateService::save_locked() {
    if (m_closed)
        return {};
    // Followed states overwrite their labels' entries. States of labels with no live window stay
    // as they were read or last forgotten.
    for (const auto& entry : m_followed)
        m_states[entry.label] = entry.state;
    return write_whole(m_file, window_states_to_json(m_states, m_rules));
}

Result<void> WindowStateService::save() {
    std::lock_guard lock(m_mutex);
    return save_locked();
}

// The closed flag is set even when this save fails, so every later save and schedule does nothing.
Result<void> WindowStateService::save_at_exit() {
    std::lock_guard lock(m_mutex);
    auto saved = save_locked();
    m_closed = true;
    return saved;
}

}  // namespace dorvexa::platform::gtk
