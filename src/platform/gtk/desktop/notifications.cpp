/*
 * Sends desktop notifications over the session bus. show builds the Notify parameters once. On the
 * main thread it asks the bus daemon whether the notification service is owned or can be started,
 * then sends Notify without waiting for the reply. On other threads it waits for Notify's reply
 * for up to m_answer_timeout. The parameters are a floating GVariant that a call consumes, so
 * every path that makes no call must sink them.
 */
#include "platform/gtk/desktop/notifications.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The bus daemon answers its own calls at once; this only bounds a broken bus.
constexpr int kBusTimeoutMs = 2000;

// A failure leaves the connection null and fills error, whose text goes into the message.
Result<GObjectPtr<GDBusConnection>> session_bus() {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, into(error)));
    if (!bus)
        return fail(fmt::format("no session bus: {}", error_text(error.get())));
    return bus;
}

// Whether a daemon owns the name now or the bus can start one for it.
Result<bool> daemon_available(GDBusConnection* bus) {
    GErrorPtr error;
    const GVariantPtr owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, into(error)));
    if (!owned)
        return fail(error_text(error.get()));
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    // A current owner settles the question; only otherwise is the list of names the bus can start
    // consulted.
    if (has_owner)
        return true;

    const GVariantPtr names(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
        kBusTimeoutMs, nullptr, into(error)));
    if (!names)
        return fail(error_text(error.get()));
    GVariantIterPtr iter;
    g_variant_get(names.get(), "(as)", static_cast<GVariantIter**>(into(iter)));
    bool activatable = false;
    const gchar* name = nullptr;
    // "&s" borrows each string from the variant, so name is valid only while names lives; the loop
    // scans the whole list.
    while (g_variant_iter_next(iter.get(), "&s", &name))
        if (g_strcmp0(name, kService) == 0)
            activatable = true;
    return activatable;
}

GVariant* notify_parameters(const std::string& app_name, const std::string& icon,
                            const std::string& desktop_entry, const std::string& title,
                            const std::string& body) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry.c_str()));
    // The fields in order are the app name, replaces id 0 for a new notification, the icon path
    // (empty when there is none), the summary, the body, no actions, the hints holding
    // desktop-entry, and an expire timeout of -1 for the server's default.
    return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(), title.c_str(),
                         body.c_str(), nullptr, &hints, -1);
}

// Invalid UTF-8 would make GVariant refuse the text (and abort on a critical).
std::string valid_utf8(const std::string& text) {
    // Invalid sequences are replaced rather than rejected, so the text always reaches the call.
    const GCharPtr valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
    return std::string(valid.get());
}

}  // namespace

Result<void> Notifications::show(const std::string& title, const std::string& body) {
    auto bus = session_bus();
    if (!bus)
        return std::unexpected(bus.error());
    // Floating until a call consumes it; sunk (and so released) on the paths that make none.
    GVariant* parameters = notify_parameters(
        valid_utf8(m_identity.product_name()), m_identity.icon_file().value_or(""),
        m_identity.identifier(), valid_utf8(title), valid_utf8(body));

    // On the main thread only the bus daemon is asked, and it answers at once, so the loop is
    // never held up by a slow notification service.
    if (m_main_thread.is_current()) {
        auto available = daemon_available(bus->get());
        // Both a failed query and a clear "no" end here, and both must release the unused
        // parameters first.
        if (!available || !*available) {
            sink_variant(parameters);
            if (!available)
                return std::unexpected(available.error());
            return fail(
                "no notification daemon runs on the session bus (org.freedesktop.Notifications)");
        }
        // The answer (the notification's id) is of no use; a late failure is dropped.
        g_dbus_connection_call(
            bus->get(), kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_answer_timeout.count()), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                // Finishing the call releases its reply. The null GError argument means a failure
                // leaves nothing to free.
                const GVariantPtr reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            },
            nullptr);
        return {};
    }

    GErrorPtr error;
    // Off the main thread this blocks for at most m_answer_timeout (5000 ms by default), and the
    // daemon's error is reported.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus->get(), kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_answer_timeout.count()), nullptr, into(error)));
    if (!reply)
        return fail(fmt::format("the notification was not shown: {}", error_text(error.get())));
    return {};
}

}  // namespace dorvexa::platform::gtk
