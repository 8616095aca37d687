#include "platform/gtk/gtk_backend.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/gtk/desktop/desktop_services.h"
#include "platform/gtk/desktop/xdg_dirs.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/program_icons.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/system_linux.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_extension_install.h"

namespace dorvexa::platform {

std::unique_ptr<Backend> make_backend() {
    return std::make_unique<gtk::GtkBackend>();
}

}  // namespace dorvexa::platform

namespace dorvexa::platform::gtk {
namespace {

// Every size of the icon for every window, so that each place a desktop shows it (title bar,
// task switcher, app grid, at any scale) picks a sharp one.
void set_default_icon(const std::optional<RgbaImage>& icon) {
    if (!icon)
        return;
    std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
    GList* list = nullptr;
    for (const RgbaImage& image : icon_sizes_for(*icon)) {
        if (image.width == 0 || image.height == 0 ||
            image.pixels.size() != std::size_t{image.width} * image.height * 4)
            continue;
        const GBytesPtr bytes(g_bytes_new(image.pixels.data(), image.pixels.size()));
        pixbufs.emplace_back(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
            static_cast<int>(image.height), static_cast<int>(image.width * 4)));
        list = g_list_append(list, pixbufs.back().get());
    }
    // The list holds no references of its own: the pixbufs above do.
    const Owned<GList, g_list_free> owned_list(list);
    if (list)
        gtk_window_set_default_icon_list(list);
}

// The shell that a quit from outside ends; set once the loop is about to run. Signal sources
// and the display's handlers all run on the main thread, the only one that touches it.
GtkShell* g_quitting_shell = nullptr;

void quit_as_from_the_tray(std::string_view why) {
    log_out(fmt::format("[shell] {}: quitting", why));
    if (g_quitting_shell)
        g_quitting_shell->app_exit(0);
    std::fflush(stdout);
    std::_Exit(0);
}

gboolean on_quit_signal(gpointer number) {
    const int signal_number = GPOINTER_TO_INT(number);
    const char* name = sigabbrev_np(signal_number);
    quit_as_from_the_tray(
        fmt::format("SIG{} received", name ? name : std::to_string(signal_number)));
    return G_SOURCE_REMOVE;
}

// GDK's own handler ends the process at once with code 1, and GTK 3 never emits the display's
// "closed" for a lost X connection: without this a logout that takes the X server down loses
// the window state. Only remembered state is written from here; no X call can succeed.
int on_x_connection_lost(Display*) {
    quit_as_from_the_tray("the connection to the X display was lost");
    return 0;
}

void on_display_closed(GdkDisplay*, gboolean is_error, gpointer) {
    quit_as_from_the_tray(is_error ? "the display was lost" : "the display was closed");
}

// Logout, shutdown and Ctrl+C (SIGTERM, SIGHUP, SIGINT) and the loss of the display end the
// program as a quit from the tray does: the window state saved, exit code 0.
void quit_on_signals_and_display_loss(GtkShell* shell) {
    g_quitting_shell = shell;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(number, on_quit_signal, GINT_TO_POINTER(number));
    if (GdkDisplay* display = gdk_display_get_default()) {
        g_signal_connect(display, "closed", G_CALLBACK(on_display_closed), nullptr);
        if (GDK_IS_X11_DISPLAY(display))
            XSetIOErrorHandler(on_x_connection_lost);
    }
}

}  // namespace

Result<void> initialise_gtk(const std::string& program_name) {
    static bool initialised = false;
    if (initialised)
        return {};
    // The program name becomes the windows' class, which desktop entries match.
    if (g_get_prgname() == nullptr && !program_name.empty())
        g_set_prgname(program_name.c_str());
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the X11 display (is DISPLAY set?)");
    initialised = true;
    return {};
}

Result<void> GtkBackend::build(AppBuilder builder, manifest::AppContext context) {
    m_builder = std::move(builder);
    // A second copy hands over and ends here, before GTK or anything else starts in it.
    for (const ServiceRegistration& service : m_builder.services()) {
        if (service.kind != ServiceKind::single_instance)
            continue;
        SingleInstanceOptions options;
        options.identifier = context.config.identifier;
        auto claimed = claim_single_instance_or_exit(options);
        if (!claimed)
            return fail(fmt::format("single instance: {}", claimed.error().message));
        m_single_instance = std::move(*claimed);
    }
    if (auto ready = initialise_gtk(context.config.identifier); !ready)
        return ready;

    auto data_dir = application_data_dir(context.config.identifier);
    if (!data_dir)
        return std::unexpected(data_dir.error());
    if (auto made = create_application_data_dir(*data_dir); !made)
        return fail(fmt::format("cannot create the application data folder {}: {}",
                                data_dir->string(), made.error().message));

    std::filesystem::path extension_dir;
    if (m_options.web_extension_dir) {
        extension_dir = *m_options.web_extension_dir;
    } else {
        auto in_place = put_web_extension_in_place();
        if (!in_place)
            return std::unexpected(in_place.error());
        extension_dir = *in_place;
    }

    const std::optional<RgbaImage> icon = context.default_window_icon;
    auto shell = GtkShell::create(std::move(context), m_builder.window_event_hook(),
                                  {.app_data_dir = *data_dir, .web_extension_dir = extension_dir});
    if (!shell)
        return std::unexpected(shell.error());
    m_shell = std::move(*shell);
    set_default_icon(icon);
    return start_services();
}

Result<void> GtkBackend::start_services() {
    // In the order they were registered: the single-instance service comes first so that a
    // second copy hands over before anything else happens in it.
    for (const ServiceRegistration& service : m_builder.services()) {
        switch (service.kind) {
            case ServiceKind::single_instance:
                // Claimed at the top of build(). Hand-overs are taken once the setup hook has
                // run, so that they find its windows; until then they wait in the socket's queue.
                if (m_single_instance) {
                    std::weak_ptr<GtkShell> weak = m_shell;
                    m_builder.setup([setup = m_builder.setup_hook(), instance = m_single_instance,
                                     weak, on_second = service.on_second_instance](
                                        const ShellHandle& app) -> Result<void> {
                        Result<void> done = setup ? setup(app) : Result<void>{};
                        if (!done)
                            return done;
                        instance->accept_hand_overs([weak, on_second](const HandOver& hand_over) {
                            auto shell = weak.lock();
                            if (!shell)
                                return;
                            shell->desktop().second_start(hand_over.args);
                            if (on_second)
                                on_second(shell->handle(), hand_over.args, hand_over.cwd);
                        });
                        return done;
                    });
                    // An orderly end frees the name at once for the next start.
                    m_shell->hooks().before_exit = [instance = m_single_instance] {
                        instance->release();
                    };
                }
                break;
            case ServiceKind::window_state: {
                auto data_dir = m_shell->app_data_dir();
                if (!data_dir)
                    return std::unexpected(data_dir.error());
                m_window_state = std::make_shared<WindowStateService>(
                    *data_dir / kWindowStateFileName,
                    WindowStateRules{service.window_state_excluded, service.window_state_kinds});
                m_shell->hooks().window_built = [state = m_window_state](const Window& window,
                                                                         GtkWindow* native,
                                                                         const WindowDescription&) {
                    state->attach(window.label, native);
                };
                // Saved first, then whatever ran before (the single instance lets go last).
                m_shell->hooks().before_exit = [state = m_window_state,
                                                then = m_shell->hooks().before_exit] {
                    if (auto saved = state->save_at_exit(); !saved)
                        log_err(
                            fmt::format("[window-state] saving failed: {}", saved.error().message));
                    if (then)
                        then();
                };
                break;
            }
            case ServiceKind::updater:
                if (auto updater = m_shell->enable_updater(); !updater)
                    return updater;
                break;
            case ServiceKind::deep_link:
                // A link given to this very start waits for the deep-link listener.
                m_shell->desktop().enable_deep_links(current_process_hand_over().args);
                break;
            case ServiceKind::opener:
                m_shell->enable_opener();
                break;
            case ServiceKind::dialog:
                m_shell->enable_dialogs();
                break;
            case ServiceKind::notification:
                m_shell->desktop().enable_notifications();
                break;
            case ServiceKind::autostart:
                m_shell->desktop().enable_autostart(service.autostart_args);
                break;
        }
    }
    return {};
}

void GtkBackend::run() {
    if (!m_shell)
        fatal("error while running the application: the application was not built");
    struct Setup {
        std::shared_ptr<GtkShell> shell;
        SetupHook hook;
    };
    // The hook runs once the loop turns, on the main thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* setup = static_cast<Setup*>(data);
            if (setup->hook) {
                Result<void> done = fail("the setup hook threw");
                try {
                    done = setup->hook(setup->shell->handle());
                } catch (const std::exception& e) {
                    done = fail(e.what());
                }
                if (!done)
                    fatal("error while running the setup hook: " + done.error().message);
            }
            return G_SOURCE_REMOVE;
        },
        new Setup{m_shell, m_builder.setup_hook()},
        [](gpointer data) { delete static_cast<Setup*>(data); });
    quit_on_signals_and_display_loss(m_shell.get());
    gtk_main();
    // The loop only ends through gtk_main_quit, which the program never calls.
    m_shell->main_thread().close();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace dorvexa::platform::gtk
