/*
 * Wraps another platform shell: each recorded override first appends a text entry naming the call
 * to a mutex-guarded list, then hands the same arguments to the wrapped shell and returns its
 * result unchanged. An entry is the call's name, followed for window calls by the window's label
 * and for some others by a key argument such as the event name, URL or scheme. Tests drive the
 * code, then compare calls() with the sequence they expect. run_on_main_thread, is_main_thread and
 * package_version forward without adding an entry.
 */
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace dorvexa::testing {

// A shell that forwards every call to another one and writes down, in order, the calls that
// reach the world: window operations (with the window's label), services and the files the
// program asks about. Tests read the order of a sequence of effects from it.
class RecordingShell final : public platform::Shell {
  public:
    // Every method dereferences m_inner without a check, so the wrapped shell must be non-null.
    // Shared ownership keeps it alive as long as the recorder.
    explicit RecordingShell(std::shared_ptr<platform::Shell> inner) : m_inner(std::move(inner)) {}

    // Returns a copy taken under the lock, so a test can read it while other threads still add
    // entries, and later calls don't change the returned vector.
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Only the label is recorded, so two lookups of the same label give identical entries whether
    // or not a window was found.
    std::optional<platform::Window> find_window(std::string_view label) override {
        note("find_window " + std::string(label));
        return m_inner->find_window(label);
    }
    Result<platform::Window> build_window(platform::WindowDescription d) override {
        note("build_window " + d.label);
        return m_inner->build_window(std::move(d));
    }
    Result<void> show_window(const platform::Window& w) override {
        // The five plain window operations share op(), which builds the entry from the name and
        // the label: for a window labelled main this records "show_window main".
        return op("show_window", w, &Shell::show_window);
    }
    Result<void> hide_window(const platform::Window& w) override {
        return op("hide_window", w, &Shell::hide_window);
    }
    Result<void> unminimize_window(const platform::Window& w) override {
        return op("unminimize_window", w, &Shell::unminimize_window);
    }
    Result<void> focus_window(const platform::Window& w) override {
        return op("focus_window", w, &Shell::focus_window);
    }
    Result<void> close_window(const platform::Window& w) override {
        return op("close_window", w, &Shell::close_window);
    }
    Result<void> navigate_window(const platform::Window& w, const std::string& url) override {
        // The URL follows the label after a space, so a test can check which page each window was
        // sent to.
        note("navigate_window " + w.label + " " + url);
        return m_inner->navigate_window(w, url);
    }
    Result<bool> is_window_visible(const platform::Window& w) override {
        note("is_window_visible " + w.label);
        return m_inner->is_window_visible(w);
    }
    Result<std::string> window_url(const platform::Window& w) override {
        note("window_url " + w.label);
        return m_inner->window_url(w);
    }
    Result<std::optional<platform::Monitor>> window_monitor(const platform::Window& w) override {
        note("window_monitor " + w.label);
        return m_inner->window_monitor(w);
    }
    Result<void> set_window_position(const platform::Window& w,
                                     platform::PhysicalPosition p) override {
        note("set_window_position " + w.label);
        return m_inner->set_window_position(w, p);
    }
    Result<void> eval_in_window(const platform::Window& w, std::string script) override {
        note("eval_in_window " + w.label);
        return m_inner->eval_in_window(w, std::move(script));
    }
    // Forwarded without an entry, so scheduling work never appears in calls() and never shifts the
    // positions of the recorded effects.
    Result<void> run_on_main_thread(platform::MainThreadTask task) override {
        return m_inner->run_on_main_thread(std::move(task));
    }
    bool is_main_thread() const override { return m_inner->is_main_thread(); }

    void listen_event(std::string event, platform::EventListener listener) override {
        note("listen_event " + event);
        m_inner->listen_event(std::move(event), std::move(listener));
    }
    void emit_event(const std::string& event, const std::string& payload) override {
        note("emit_event " + event);
        m_inner->emit_event(event, payload);
    }

    Result<void> remove_app_menu() override {
        note("remove_app_menu");
        return m_inner->remove_app_menu();
    }
    // The returned reference points into the wrapped shell's storage, which m_inner keeps alive.
    // note() works here and in the other const overrides because the list and the mutex are
    // mutable.
    const std::optional<RgbaImage>& default_window_icon() const override {
        note("default_window_icon");
        return m_inner->default_window_icon();
    }
    Result<std::filesystem::path> app_data_dir() const override {
        note("app_data_dir");
        return m_inner->app_data_dir();
    }
    std::string package_version() const override { return m_inner->package_version(); }
    std::optional<Json> plugin_settings(const std::string& service) const override {
        note("plugin_settings " + service);
        return m_inner->plugin_settings(service);
    }
    // The entry is written before forwarding, so the exit is in the list even though control does
    // not come back to the caller.
    [[noreturn]] void app_exit(int code) override {
        note("app_exit " + std::to_string(code));
        m_inner->app_exit(code);
        std::abort();  // not reached: [[noreturn]] is not carried through the virtual call
    }
    [[noreturn]] void app_restart() override {
        note("app_restart");
        m_inner->app_restart();
        std::abort();
    }

    Result<void> register_url_scheme(const std::string& scheme) override {
        note("register_url_scheme " + scheme);
        return m_inner->register_url_scheme(scheme);
    }
    Result<void> open_in_browser(const std::string& url) override {
        note("open_in_browser " + url);
        return m_inner->open_in_browser(url);
    }
    Result<void> show_notification(const std::string& title, const std::string& body) override {
        note("show_notification " + title);
        return m_inner->show_notification(title, body);
    }
    bool show_message_dialog(const platform::MessageDialog& dialog) override {
        note("show_message_dialog");
        return m_inner->show_message_dialog(dialog);
    }
    Result<bool> autostart_is_enabled() override {
        note("autostart_is_enabled");
        return m_inner->autostart_is_enabled();
    }
    Result<void> autostart_enable() override {
        note("autostart_enable");
        return m_inner->autostart_enable();
    }
    Result<void> autostart_disable() override {
        note("autostart_disable");
        return m_inner->autostart_disable();
    }
    Result<void> create_tray_icon(platform::TrayIconSpec spec) override {
        note("create_tray_icon " + spec.id);
        return m_inner->create_tray_icon(std::move(spec));
    }
    Result<void> set_checked(const std::string& entry_id, bool checked) override {
        note("set_checked " + entry_id);
        return m_inner->set_checked(entry_id, checked);
    }
    Result<void> write_desktop_shortcut(const platform::DesktopShortcut& shortcut) override {
        note("write_desktop_shortcut " + shortcut.name);
        return m_inner->write_desktop_shortcut(shortcut);
    }

    Result<platform::Updater> build_updater(
        std::optional<std::vector<std::string>> endpoints) override {
        note("build_updater");
        return m_inner->build_updater(std::move(endpoints));
    }
    Result<std::optional<platform::ReleaseInfo>> updater_check(
        const platform::Updater& updater) override {
        note("updater_check");
        return m_inner->updater_check(updater);
    }
    Result<void> install_release(const platform::Updater& updater,
                                 const platform::ReleaseInfo& release,
                                 const platform::ChunkCallback& on_chunk,
                                 const platform::FinishCallback& on_finish) override {
        note("install_release");
        return m_inner->install_release(updater, release, on_chunk, on_finish);
    }

    std::filesystem::path temp_dir() const override {
        note("temp_dir");
        return m_inner->temp_dir();
    }
    Result<std::filesystem::path> current_exe() const override {
        note("current_exe");
        return m_inner->current_exe();
    }
    std::optional<std::string> env(const std::string& name) const override {
        note("env " + name);
        return m_inner->env(name);
    }
    // Unlike open_in_browser, the URL is not part of the entry, so tests see that proxies were
    // looked up but not for which address. run_process and spawn_process likewise record no
    // command.
    Result<std::vector<std::string>> proxies_for(const std::string& url) const override {
        note("proxies_for");
        return m_inner->proxies_for(url);
    }
    Result<platform::ProcessOutput> run_process(const platform::ProcessSpec& spec) override {
        note("run_process");
        return m_inner->run_process(spec);
    }
    Result<void> spawn_process(const platform::ProcessSpec& spec) override {
        note("spawn_process");
        return m_inner->spawn_process(spec);
    }

  private:
    // The lock is held only while appending, not during the forwarded call. A forwarded call that
    // reaches this recorder again does not block on m_mutex, and entries from several threads
    // appear in the order each took the lock.
    void note(std::string call) const {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // fn points to a virtual member of Shell, so calling it through *m_inner dispatches to the
    // wrapped shell's own override rather than back into this class.
    Result<void> op(const char* name, const platform::Window& w,
                    Result<void> (Shell::*fn)(const platform::Window&)) {
        note(std::string(name) + " " + w.label);
        return ((*m_inner).*fn)(w);
    }

    std::shared_ptr<platform::Shell> m_inner;
    mutable std::mutex m_mutex;
    // Only note() writes this list and only calls() reads it, both under m_mutex.
    mutable std::vector<std::string> m_calls;
};

}  // namespace dorvexa::testing
