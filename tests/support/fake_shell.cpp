/*
 * A test double for the platform shell. FakeShell keeps windows, event listeners, the tray,
 * scripted failures and recorded calls under one mutex, and it runs posted tasks on its own
 * main-loop thread as the real shell does. Tests drive it through on_main, which runs a function
 * on that thread and waits, and through scripting methods such as user_navigates,
 * choose_tray_entry and tray_event that invoke handlers registered by the code under test. Exits
 * are recorded and thrown as FakeExit. Each created shell is tracked so a gtest listener can drop
 * its handlers after the test, and FakeBackend stands in for the application runner, running the
 * setup hook on the fake main thread.
 */
#include "support/fake_shell.h"

#include <future>

#include <gtest/gtest.h>

#include "base/fatal.h"

namespace dorvexa::testing {

using platform::Window;

namespace {

// The shells of the running test; the listener below breaks their handler cycles once the
// test has ended.
std::mutex g_shells_mutex;
// Weak so tracking never keeps a shell alive; entries whose shell is already gone are skipped at
// test end.
std::vector<std::weak_ptr<FakeShell>> g_shells;

class ReleaseHandlersAfterEachTest final : public ::testing::EmptyTestEventListener {
  public:
    // The list is swapped out under the lock so release_handlers, which waits on each shell's main
    // thread, runs without holding it, and the next test starts with an empty list.
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::vector<std::weak_ptr<FakeShell>> shells;
        {
            std::lock_guard lock(g_shells_mutex);
            shells.swap(g_shells);
        }
        for (auto& weak : shells)
            if (auto shell = weak.lock())
                shell->release_handlers();
    }
};

// Runs once during static initialization of the test binary; gtest takes ownership of the appended
// listener.
const bool g_listener_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseHandlersAfterEachTest);
    return true;
}();

}  // namespace

std::shared_ptr<FakeShell> FakeShell::create() {
    (void)g_listener_installed;
    auto shell = std::make_shared<FakeShell>();
    std::lock_guard lock(g_shells_mutex);
    // Registered so the end-of-test listener can release this shell's handlers.
    g_shells.push_back(shell);
    return shell;
}

void FakeShell::release_handlers() {
    // Moved out under the lock and destroyed after it: dropping a handler may drop the last
    // handle to this shell.
    std::map<std::uint64_t, FakeWindow> windows;
    std::multimap<std::string, platform::EventListener> listeners;
    std::optional<platform::TrayIconSpec> tray;
    UpdaterHooks updater;
    {
        std::lock_guard lock(m_mutex);
        windows.swap(m_windows);
        listeners.swap(m_listeners);
        tray.swap(m_tray);
        std::swap(updater, m_updater);
    }
    // drain waits until tasks queued before this call have run, since those tasks may still hold
    // handlers.
    drain();
}

// The thread captures m_loop by value, so the loop state lives on after this object if the thread
// is detached; m_loop must be declared before m_main_thread in the class to be initialized in
// time.
FakeShell::FakeShell()
    : m_temp_dir(std::filesystem::temp_directory_path()),
      m_loop(std::make_shared<Loop>()),
      m_main_thread([loop = m_loop] { run_loop(*loop); }) {}

FakeShell::~FakeShell() {
    {
        std::lock_guard lock(m_loop->mutex);
        // Setting the flag under the loop mutex keeps the loop from missing the wake-up between
        // its check and its wait.
        m_loop->stopping = true;
    }
    m_loop->cv.notify_all();
    // The last handle may be released by a task on the fake main thread itself; the loop
    // owns its state, so it can wind down on its own after this object is gone.
    if (std::this_thread::get_id() == m_main_thread.get_id())
        m_main_thread.detach();
    else
        m_main_thread.join();
}

void FakeShell::run_loop(Loop& loop) {
    while (true) {
        platform::MainThreadTask task;
        {
            std::unique_lock lock(loop.mutex);
            // Tasks run in posting order, one at a time. Stopping does not drop queued work: the
            // loop returns only once stopping is set and the queue is empty.
            loop.cv.wait(lock, [&] { return loop.stopping || !loop.queue.empty(); });
            if (loop.queue.empty())
                return;
            task = std::move(loop.queue.front());
            loop.queue.pop_front();
        }
        try {
            // The task runs without the loop lock held, so it may post further tasks. Tasks from
            // on_main catch their own exceptions; any other exception than FakeExit would leave
            // the thread and end the process through std::terminate.
            task();
        } catch (const FakeExit&) {
            // An exit requested from a handler: recorded already; the loop goes on for the test.
        }
    }
}

void FakeShell::post(platform::MainThreadTask task) {
    {
        std::lock_guard lock(m_loop->mutex);
        m_loop->queue.push_back(std::move(task));
    }
    // Notifying after the lock is released means the woken loop does not block on the mutex
    // straight away.
    m_loop->cv.notify_all();
}

// On the main thread fn runs inline, because waiting there for a queued task would block forever.
// Elsewhere the task holds done and fn by reference, which stays valid because future.get returns
// only after the task has finished; an exception from fn, FakeExit included, is rethrown in the
// caller.
void FakeShell::on_main(const std::function<void()>& fn) {
    if (is_main_thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    post([&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    future.get();
}

void FakeShell::drain() {
    // Twice: a task may post another one (a navigation posted by a handler).
    on_main([] {});
    on_main([] {});
}

// Counts tasks still waiting; a task being run has already been popped and is not included.
std::size_t FakeShell::queued_tasks() const {
    std::lock_guard lock(m_loop->mutex);
    return m_loop->queue.size();
}

bool FakeShell::is_main_thread() const {
    return std::this_thread::get_id() == m_main_thread.get_id();
}

// A configured post failure is returned without queuing, so the task never runs.
Result<void> FakeShell::run_on_main_thread(platform::MainThreadTask task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_post_failure)
            return fail(*m_post_failure);
    }
    post(std::move(task));
    return {};
}

// Closed windows stay in m_windows for snapshots but count as missing here; callers must hold
// m_mutex.
FakeWindow* FakeShell::live_window(const Window& window) {
    auto it = m_windows.find(window.id);
    if (it == m_windows.end() || it->second.closed)
        return nullptr;
    return &it->second;
}

// --- windows ----------------------------------------------------------------------

std::optional<Window> FakeShell::find_window(std::string_view label) {
    // build_window refuses a second live window with the same label, so the first live match is
    // the only one.
    std::lock_guard lock(m_mutex);
    for (auto& [id, w] : m_windows)
        if (!w.closed && w.handle.label == label)
            return w.handle;
    return std::nullopt;
}

Result<Window> FakeShell::build_window(platform::WindowDescription description) {
    std::lock_guard lock(m_mutex);
    // A scripted failure for the label takes precedence over the duplicate check.
    if (auto it = m_build_failures.find(description.label); it != m_build_failures.end())
        return fail(it->second);
    for (auto& [id, w] : m_windows)
        if (!w.closed && w.handle.label == description.label)
            return fail("a window with the label \"" + description.label + "\" already exists");
    FakeWindow w;
    // Ids come from a counter, so a label reused after its window closed gets a fresh id and the
    // closed entry remains.
    w.handle = Window{description.label, m_next_id++};
    w.visible = description.visible;
    // An app page's url is the app scheme prefix plus its path, so AppPage{"index.html"} ends with
    // /index.html; any other content must be a RemoteUrl and is used as given.
    if (auto* page = std::get_if<platform::AppPage>(&description.content))
        w.url = "dorvexa://localhost/" + page->path;
    else
        w.url = std::get<platform::RemoteUrl>(description.content).url;
    w.description = std::move(description);
    const Window handle = w.handle;
    m_windows.emplace(handle.id, std::move(w));
    return handle;
}

// Each generated operation locks, looks up a live window, fails with "window not found" and the
// label for a closed or unknown one, and otherwise applies body.
#define DORVEXA_FAKE_WINDOW_OP(name, body)                    \
    Result<void> FakeShell::name(const Window& window) {      \
        std::lock_guard lock(m_mutex);                        \
        FakeWindow* w = live_window(window);                  \
        if (!w)                                               \
            return fail("window not found: " + window.label); \
        body;                                                 \
        return {};                                            \
    }

// show only sets visible. hide also drops focus. focus first clears focus on every window, closed
// ones included, so at most one window is focused. close marks the window closed and hidden but
// keeps it in m_windows.
DORVEXA_FAKE_WINDOW_OP(show_window, w->visible = true)
DORVEXA_FAKE_WINDOW_OP(hide_window, w->visible = false; w->focused = false)
DORVEXA_FAKE_WINDOW_OP(unminimize_window, w->minimized = false)
DORVEXA_FAKE_WINDOW_OP(focus_window, for (auto& [id, other] : m_windows) other.focused = false;
                       w->focused = true)
DORVEXA_FAKE_WINDOW_OP(close_window, w->closed = true; w->visible = false)
#undef DORVEXA_FAKE_WINDOW_OP

Result<void> FakeShell::navigate_window(const Window& window, const std::string& url) {
    {
        // The early check reports a missing window to the caller synchronously; the task looks the
        // window up again, since it may close before the task runs.
        std::lock_guard lock(m_mutex);
        if (!live_window(window))
            return fail("window not found: " + window.label);
    }
    // As on the real shell: the navigation handler decides on the main thread.
    return run_on_main_thread([this, window, url] {
        platform::NavigationHandler handler;
        {
            std::lock_guard lock(m_mutex);
            FakeWindow* w = live_window(window);
            if (!w)
                return;
            // The handler is copied out and called without the lock, so it may call back into the
            // shell.
            handler = w->description.on_navigation;
        }
        if (handler && handler(url) == platform::NavigationDecision::cancel)
            return;
        // Only an allowed navigation updates url and appends to navigations.
        std::lock_guard lock(m_mutex);
        if (FakeWindow* w = live_window(window)) {
            w->url = url;
            w->navigations.push_back(url);
        }
    });
}

Result<bool> FakeShell::is_window_visible(const Window& window) {
    std::lock_guard lock(m_mutex);
    FakeWindow* w = live_window(window);
    if (!w)
        return fail("window not found: " + window.label);
    return w->visible;
}

Result<std::string> FakeShell::window_url(const Window& window) {
    std::lock_guard lock(m_mutex);
    // A scripted url failure is returned before the window is even looked up.
    if (m_window_url_failure)
        return fail(*m_window_url_failure);
    FakeWindow* w = live_window(window);
    if (!w)
        return fail("window not found: " + window.label);
    return w->url;
}

Result<std::optional<platform::Monitor>> FakeShell::window_monitor(const Window& window) {
    std::lock_guard lock(m_mutex);
    if (m_monitor_failure)
        return fail(*m_monitor_failure);
    if (!live_window(window))
        return fail("window not found: " + window.label);
    // Any live window reports the one configured monitor, which may be empty.
    return m_monitor;
}

Result<void> FakeShell::set_window_position(const Window& window,
                                            platform::PhysicalPosition position) {
    std::lock_guard lock(m_mutex);
    if (m_position_failure)
        return fail(*m_position_failure);
    FakeWindow* w = live_window(window);
    if (!w)
        return fail("window not found: " + window.label);
    w->position = position;
    return {};
}

Result<void> FakeShell::eval_in_window(const Window& window, std::string script) {
    std::lock_guard lock(m_mutex);
    FakeWindow* w = live_window(window);
    if (!w)
        return fail("window not found: " + window.label);
    w->scripts.push_back(std::move(script));
    return {};
}

// Unlike navigate_window, this runs the handler at once on the main thread and returns its
// decision. An unknown label gives cancel and a missing handler means allow. An allowed navigation
// updates url but not navigations, which records only navigate_window calls.
platform::NavigationDecision FakeShell::user_navigates(const std::string& label,
                                                       const std::string& url) {
    auto decision = platform::NavigationDecision::cancel;
    on_main([&] {
        auto window = find_window(label);
        if (!window)
            return;
        platform::NavigationHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = live_window(*window)->description.on_navigation;
        }
        decision = handler ? handler(url) : platform::NavigationDecision::allow;
        if (decision == platform::NavigationDecision::allow) {
            std::lock_guard lock(m_mutex);
            if (FakeWindow* w = live_window(*window))
                w->url = url;
        }
    });
    return decision;
}

// Fires only the finished page-load event on a live window's handler; the fake's own state is not
// changed.
void FakeShell::finish_load(const std::string& label) {
    on_main([&] {
        auto window = find_window(label);
        if (!window)
            return;
        platform::PageLoadHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = live_window(*window)->description.on_page_load;
        }
        if (handler)
            handler(platform::PageLoadEvent::finished);
    });
}

// The handler is copied under the lock and called on the main thread without it, with a fresh
// handle; with no tray nothing happens. A FakeExit thrown by the handler reaches the caller
// through on_main.
void FakeShell::choose_tray_entry(const std::string& id) {
    on_main([&] {
        std::function<void(const platform::ShellHandle&, const std::string&)> handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_tray)
                handler = m_tray->on_menu_event;
        }
        if (handler)
            handler(handle(), id);
    });
}

// Same pattern as choose_tray_entry, applied to icon events.
void FakeShell::tray_event(const platform::TrayEvent& event) {
    on_main([&] {
        std::function<void(const platform::ShellHandle&, const platform::TrayEvent&)> handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_tray)
                handler = m_tray->on_icon_event;
        }
        if (handler)
            handler(handle(), event);
    });
}

// --- events -----------------------------------------------------------------------

void FakeShell::listen_event(std::string event, platform::EventListener listener) {
    std::lock_guard lock(m_mutex);
    // A multimap, so one event may have several listeners; equal keys keep insertion order, and
    // emit calls them in that order.
    m_listeners.emplace(std::move(event), std::move(listener));
}

void FakeShell::emit_event(const std::string& event, const std::string& payload) {
    // Listeners are copied so they run outside the lock; the call returns once all of them have
    // run on the main thread.
    std::vector<platform::EventListener> listeners;
    {
        std::lock_guard lock(m_mutex);
        auto [begin, end] = m_listeners.equal_range(event);
        for (auto it = begin; it != end; ++it)
            listeners.push_back(it->second);
    }
    on_main([&] {
        for (auto& listener : listeners)
            listener(payload);
    });
}

// --- application --------------------------------------------------------------------

Result<void> FakeShell::remove_app_menu() {
    std::lock_guard lock(m_mutex);
    // Counted before the failure check, so failed calls are counted too.
    ++m_remove_menu_calls;
    if (m_remove_menu_failure)
        return fail(*m_remove_menu_failure);
    return {};
}

// Returns a reference to the stored icon, so a later set_default_window_icon changes what an
// earlier caller sees.
const std::optional<RgbaImage>& FakeShell::default_window_icon() const {
    return m_icon;
}

Result<std::filesystem::path> FakeShell::app_data_dir() const {
    std::lock_guard lock(m_mutex);
    if (!m_app_data_dir)
        return fail("no application data folder");
    return *m_app_data_dir;
}

std::string FakeShell::package_version() const {
    // Fixed, so a served 0.1.8 counts as current and 0.2.0 as newer in the update tests.
    return "0.1.8";
}

std::optional<Json> FakeShell::plugin_settings(const std::string& service) const {
    std::lock_guard lock(m_mutex);
    auto it = m_plugin_settings.find(service);
    if (it == m_plugin_settings.end())
        return std::nullopt;
    return it->second;
}

void FakeShell::set_plugin_settings(const std::string& service, std::optional<Json> settings) {
    std::lock_guard lock(m_mutex);
    if (settings)
        m_plugin_settings[service] = std::move(*settings);
    else
        m_plugin_settings.erase(service);
}

// Recorded before throwing, so the exit is kept even when FakeExit is caught; callers never see
// this return.
void FakeShell::app_exit(int code) {
    {
        std::lock_guard lock(m_mutex);
        m_exits.push_back(code);
    }
    throw FakeExit{code, false};
}

// Recorded as exit code 0, with the restart flag set on the thrown FakeExit.
void FakeShell::app_restart() {
    {
        std::lock_guard lock(m_mutex);
        m_exits.push_back(0);
    }
    throw FakeExit{0, true};
}

// --- services -----------------------------------------------------------------------

Result<void> FakeShell::register_url_scheme(const std::string& scheme) {
    std::lock_guard lock(m_mutex);
    if (m_scheme_failure)
        return fail(*m_scheme_failure);
    m_schemes.push_back(scheme);
    return {};
}

Result<void> FakeShell::open_in_browser(const std::string& url) {
    std::lock_guard lock(m_mutex);
    if (m_open_failure)
        return fail(*m_open_failure);
    m_opened.push_back(url);
    return {};
}

Result<void> FakeShell::show_notification(const std::string& title, const std::string& body) {
    std::lock_guard lock(m_mutex);
    if (m_notification_failure)
        return fail(*m_notification_failure);
    m_notifications.emplace_back(title, body);
    return {};
}

// Every dialog is recorded. Answers are used in order, and once they run out each dialog answers
// false.
bool FakeShell::show_message_dialog(const platform::MessageDialog& dialog) {
    std::lock_guard lock(m_mutex);
    m_dialogs.push_back(dialog);
    if (m_dialog_answers.empty())
        return false;
    const bool answer = m_dialog_answers.front();
    m_dialog_answers.pop_front();
    return answer;
}

Result<bool> FakeShell::autostart_is_enabled() {
    std::lock_guard lock(m_mutex);
    if (m_autostart_query_failure)
        return fail(*m_autostart_query_failure);
    return m_autostart;
}

// A single change failure covers both enable and disable and leaves the stored state as it was.
Result<void> FakeShell::autostart_enable() {
    std::lock_guard lock(m_mutex);
    if (m_autostart_change_failure)
        return fail(*m_autostart_change_failure);
    m_autostart = true;
    return {};
}

Result<void> FakeShell::autostart_disable() {
    std::lock_guard lock(m_mutex);
    if (m_autostart_change_failure)
        return fail(*m_autostart_change_failure);
    m_autostart = false;
    return {};
}

// Only check items get a mark, seeded from their checked field; marks from an earlier tray are
// kept and overwritten by id.
Result<void> FakeShell::create_tray_icon(platform::TrayIconSpec spec) {
    std::lock_guard lock(m_mutex);
    if (m_tray_failure)
        return fail(*m_tray_failure);
    for (const auto& entry : spec.menu)
        if (entry.kind == platform::TrayMenuEntry::Kind::check_item)
            m_checked[entry.id] = entry.checked;
    m_tray = std::move(spec);
    return {};
}

// Only ids seeded by create_tray_icon can be set; any other id fails.
Result<void> FakeShell::set_checked(const std::string& entry_id, bool checked) {
    std::lock_guard lock(m_mutex);
    if (!m_checked.contains(entry_id))
        return fail("no check item " + entry_id);
    m_checked[entry_id] = checked;
    return {};
}

Result<void> FakeShell::write_desktop_shortcut(const platform::DesktopShortcut& shortcut) {
    std::lock_guard lock(m_mutex);
    if (m_shortcut_failure)
        return fail(*m_shortcut_failure);
    m_shortcuts.push_back(shortcut);
    return {};
}

Result<platform::Updater> FakeShell::build_updater(
    std::optional<std::vector<std::string>> replacement) {
    // Without hooks of its own the service finds no newer release, so a start-up check that
    // a test sets off in passing stays quiet.
    if (!m_updater.build)
        return platform::Updater{};
    return m_updater.build(std::move(replacement));
}

Result<std::optional<platform::ReleaseInfo>> FakeShell::updater_check(
    const platform::Updater& updater) {
    // Without a check hook, no newer release is found.
    if (!m_updater.check)
        return std::optional<platform::ReleaseInfo>{};
    return m_updater.check(updater);
}

Result<void> FakeShell::install_release(const platform::Updater& updater,
                                        const platform::ReleaseInfo& release,
                                        const platform::ChunkCallback& on_chunk,
                                        const platform::FinishCallback& on_finish) {
    // Installing needs a hook; without one the call fails.
    if (!m_updater.install)
        return fail("no updater service in this test");
    return m_updater.install(updater, release, on_chunk, on_finish);
}

// --- system -------------------------------------------------------------------------

std::filesystem::path FakeShell::temp_dir() const {
    std::lock_guard lock(m_mutex);
    return m_temp_dir;
}

Result<std::filesystem::path> FakeShell::current_exe() const {
    std::lock_guard lock(m_mutex);
    if (!m_current_exe)
        return fail("the executable's path is unknown");
    return *m_current_exe;
}

std::optional<std::string> FakeShell::env(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_env.find(name);
    if (it == m_env.end())
        return std::nullopt;
    return it->second;
}

Result<std::vector<std::string>> FakeShell::proxies_for(const std::string& url) const {
    std::lock_guard lock(m_mutex);
    // Every lookup is recorded, and the same configured result is returned whatever the url.
    m_proxy_lookups.push_back(url);
    return m_proxies;
}

void FakeShell::set_proxies(Result<std::vector<std::string>> proxies) {
    std::lock_guard lock(m_mutex);
    m_proxies = std::move(proxies);
}

std::vector<std::string> FakeShell::proxy_lookups() const {
    std::lock_guard lock(m_mutex);
    return m_proxy_lookups;
}

Result<platform::ProcessOutput> FakeShell::run_process(const platform::ProcessSpec& spec) {
    std::lock_guard lock(m_mutex);
    m_run.push_back(spec);
    // Records the spec and returns the configured result whatever the spec.
    return m_process_result;
}

Result<void> FakeShell::spawn_process(const platform::ProcessSpec& spec) {
    std::lock_guard lock(m_mutex);
    if (m_spawn_failure)
        return fail(*m_spawn_failure);
    m_spawned.push_back(spec);
    return {};
}

// --- snapshots and scripting --------------------------------------------------------

std::optional<FakeWindow> FakeShell::window(const std::string& label) const {
    // Returns a copy, so later changes to the window do not show through; closed windows are
    // skipped.
    std::lock_guard lock(m_mutex);
    for (auto& [id, w] : m_windows)
        if (!w.closed && w.handle.label == label)
            return w;
    return std::nullopt;
}

// Includes closed windows, ordered by id, which is creation order.
std::vector<FakeWindow> FakeShell::all_windows() const {
    std::lock_guard lock(m_mutex);
    std::vector<FakeWindow> out;
    for (auto& [id, w] : m_windows)
        out.push_back(w);
    return out;
}

// Each getter returns a copy taken under the lock, so callers may read it while other threads keep
// changing the shell.
#define DORVEXA_FAKE_GETTER(type, name, member) \
    type FakeShell::name() const {              \
        std::lock_guard lock(m_mutex);          \
        return member;                          \
    }
DORVEXA_FAKE_GETTER(std::vector<platform::MessageDialog>, dialogs, m_dialogs)
using NotificationList = std::vector<std::pair<std::string, std::string>>;
using CheckMarks = std::map<std::string, bool>;
DORVEXA_FAKE_GETTER(NotificationList, notifications, m_notifications)
DORVEXA_FAKE_GETTER(std::vector<std::string>, opened_in_browser, m_opened)
DORVEXA_FAKE_GETTER(std::vector<std::string>, registered_schemes, m_schemes)
DORVEXA_FAKE_GETTER(std::vector<platform::ProcessSpec>, processes_run, m_run)
DORVEXA_FAKE_GETTER(std::vector<platform::ProcessSpec>, processes_spawned, m_spawned)
DORVEXA_FAKE_GETTER(std::optional<platform::TrayIconSpec>, tray, m_tray)
DORVEXA_FAKE_GETTER(CheckMarks, checked_marks, m_checked)
DORVEXA_FAKE_GETTER(int, remove_app_menu_calls, m_remove_menu_calls)
DORVEXA_FAKE_GETTER(bool, autostart_enabled, m_autostart)
DORVEXA_FAKE_GETTER(std::vector<platform::DesktopShortcut>, desktop_shortcuts, m_shortcuts)
DORVEXA_FAKE_GETTER(std::vector<int>, exits, m_exits)
#undef DORVEXA_FAKE_GETTER

#define DORVEXA_FAKE_SETTER(name, type, member) \
    void FakeShell::name(type value) {          \
        std::lock_guard lock(m_mutex);          \
        member = std::move(value);              \
    }
DORVEXA_FAKE_SETTER(set_monitor, std::optional<platform::Monitor>, m_monitor)
DORVEXA_FAKE_SETTER(fail_monitor_query, std::optional<std::string>, m_monitor_failure)
DORVEXA_FAKE_SETTER(fail_set_position, std::optional<std::string>, m_position_failure)
DORVEXA_FAKE_SETTER(set_app_data_dir, std::optional<std::filesystem::path>, m_app_data_dir)
DORVEXA_FAKE_SETTER(set_temp_dir, std::filesystem::path, m_temp_dir)
DORVEXA_FAKE_SETTER(set_current_exe, std::optional<std::filesystem::path>, m_current_exe)
DORVEXA_FAKE_SETTER(set_default_window_icon, std::optional<RgbaImage>, m_icon)
DORVEXA_FAKE_SETTER(set_autostart, bool, m_autostart)
DORVEXA_FAKE_SETTER(fail_autostart_query, std::optional<std::string>, m_autostart_query_failure)
DORVEXA_FAKE_SETTER(fail_autostart_change, std::optional<std::string>, m_autostart_change_failure)
DORVEXA_FAKE_SETTER(fail_register_url_scheme, std::optional<std::string>, m_scheme_failure)
DORVEXA_FAKE_SETTER(fail_open_in_browser, std::optional<std::string>, m_open_failure)
DORVEXA_FAKE_SETTER(fail_notifications, std::optional<std::string>, m_notification_failure)
DORVEXA_FAKE_SETTER(fail_remove_app_menu, std::optional<std::string>, m_remove_menu_failure)
DORVEXA_FAKE_SETTER(fail_window_url, std::optional<std::string>, m_window_url_failure)
DORVEXA_FAKE_SETTER(fail_tray, std::optional<std::string>, m_tray_failure)
DORVEXA_FAKE_SETTER(fail_desktop_shortcut, std::optional<std::string>, m_shortcut_failure)
DORVEXA_FAKE_SETTER(fail_spawn, std::optional<std::string>, m_spawn_failure)
DORVEXA_FAKE_SETTER(fail_run_on_main_thread, std::optional<std::string>, m_post_failure)
DORVEXA_FAKE_SETTER(set_process_result, Result<platform::ProcessOutput>, m_process_result)
DORVEXA_FAKE_SETTER(set_updater_hooks, UpdaterHooks, m_updater)
#undef DORVEXA_FAKE_SETTER

void FakeShell::answer_dialogs(std::vector<bool> answers) {
    // Replaces any unused answers rather than appending to them.
    std::lock_guard lock(m_mutex);
    m_dialog_answers.assign(answers.begin(), answers.end());
}

void FakeShell::set_env(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(m_mutex);
    if (value)
        m_env[name] = *value;
    else
        m_env.erase(name);
}

// Failures are keyed by label; passing no error removes the one set for that label.
void FakeShell::fail_build_window(const std::string& label, std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    if (error)
        m_build_failures[label] = *error;
    else
        m_build_failures.erase(label);
}

// --- backend ------------------------------------------------------------------------

Result<void> FakeBackend::build(platform::AppBuilder builder, manifest::AppContext built_context) {
    // Records the service kinds in registration order and keeps the builder and context even when
    // build_failure is set, so tests can inspect them after a failed build.
    for (const auto& service : builder.services())
        services.push_back(service.kind);
    context.emplace(std::move(built_context));
    this->builder.emplace(std::move(builder));
    if (build_failure)
        return fail(*build_failure);
    return {};
}

// Runs the setup hook on the fake main thread and waits for it. A failure goes to fatal with its
// message, ending the process. Success throws FakeExit{0}, so run never returns normally and
// stands in for an event loop that ends with code 0.
void FakeBackend::run() {
    std::optional<Error> error;
    m_shell->on_main([&] {
        if (auto done = builder->setup_hook()(m_shell->handle()); !done)
            error = done.error();
    });
    if (error)
        fatal(error->message);
    throw FakeExit{0, false};
}

}  // namespace dorvexa::testing

namespace dorvexa::testing {

// Builds a close-requested event and passes it to the hook, then closes the window unless the hook
// prevented it. With no hook the window always closes, and an unknown label does nothing.
void FakeShell::request_close(const std::string& label, const platform::WindowEventHook& hook) {
    on_main([&] {
        auto window = find_window(label);
        if (!window)
            return;
        platform::WindowEvent event(platform::WindowEventKind::close_requested);
        if (hook)
            hook(handle(), *window, event);
        if (!event.close_prevented())
            (void)close_window(*window);
    });
}

}  // namespace dorvexa::testing
