/*
 * Publishes the program's tray icon as a StatusNotifierItem on a D-Bus connection. `start` exports
 * the object, takes a per-process bus name and watches for the watcher. Registration with the
 * watcher is sent only once the name is owned and a watcher is present, and its outcome, or the
 * watcher leaving, is reported through `on_hosted`. Property reads and method calls from the host
 * come through a static vtable to `on_get_property` and `on_method_call`, on the instance passed
 * as user data. Icons are turned into ARGB32 pixmaps at construction.
 */
#include "platform/gtk/tray/status_notifier_item.h"
#include "platform/gtk/tray/dbus_export.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

namespace dorvexa::platform::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Hosts read this description to learn the properties and methods. The vtable answers method calls
// and property reads and has no setter, so every property is read-only.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Activate">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="SecondaryActivate">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Scroll">
   <arg name="delta" type="i" direction="in"/>
   <arg name="orientation" type="s" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus">
   <arg name="status" type="s"/>
  </signal>
 </interface>
</node>)xml";

// Shared by all items in the process so each `start` gets its own name suffix, even when two
// threads start items at once.
std::atomic<int> g_item_count{0};

// The connection, sender, path and interface are ignored, and the user data is turned back into
// the item given at registration.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<StatusNotifierItem*>(self)->on_method_call(method, parameters, invocation);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* property, GError**, gpointer self) {
    return static_cast<StatusNotifierItem*>(self)->on_get_property(property);
}

// Method calls, property reads and no property writes; the trailing padding is zeroed.
const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {nullptr}};

// An empty `a(iiay)` for properties whose type needs a pixmap list when there is nothing to offer.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Moves each pixel's alpha byte to the front: R=0x10, G=0x20, B=0x30, A=0xFF becomes FF 10 20 30.
// The output is as long as the input; a trailing partial pixel stays zero, and an empty image
// gives an empty vector.
std::vector<std::uint8_t> argb32_big_endian(const RgbaImage& icon) {
    std::vector<std::uint8_t> out(icon.pixels.size());
    for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
        out[i] = icon.pixels[i + 3];
        out[i + 1] = icon.pixels[i];
        out[i + 2] = icon.pixels[i + 1];
        out[i + 3] = icon.pixels[i + 2];
    }
    return out;
}

StatusNotifierItem::StatusNotifierItem(std::string id, std::string title, std::string tooltip,
                                       std::vector<RgbaImage> icons, std::string menu_path,
                                       Handlers handlers)
    : m_id(std::move(id)),
      m_title(std::move(title)),
      m_tooltip(std::move(tooltip)),
      m_menu_path(std::move(menu_path)),
      m_handlers(std::move(handlers)) {
    // Images without pixels are skipped, so `m_pixmaps` can end up empty and `IconPixmap` then
    // answers an empty array.
    for (const RgbaImage& icon : icons)
        if (!icon.pixels.empty())
            m_pixmaps.push_back({icon.width, icon.height, argb32_big_endian(icon)});
}

// The pending registration call is cancelled first, so its callback sees a cancellation and leaves
// the item alone. Then the watch, the name and the object are released. A zero id means that step
// never ran.
StatusNotifierItem::~StatusNotifierItem() {
    if (m_cancellable) {
        g_cancellable_cancel(m_cancellable.get());
        m_cancellable.reset();
    }
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    if (m_owner)
        g_bus_unown_name(m_owner);
    if (m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), m_registration);
}

// Exporting comes first; if it fails nothing else is set up. The connection is kept because
// `try_register` and the destructor use it later.
Result<void> StatusNotifierItem::start(GDBusConnection* bus) {
    auto registration =
        export_dbus_object(bus, kItemPath, kIntrospection, &kVTable, this, "tray item");
    if (!registration)
        return std::unexpected(registration.error());
    m_registration = *registration;
    m_bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    m_cancellable.reset(g_cancellable_new());
    // With pid 4242 and a second item in the process, the name is
    // "org.kde.StatusNotifierItem-4242-2".
    m_bus_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++g_item_count);

    // Losing the name does nothing here. `this` is passed with no destroy notify, so the item must
    // outlive the ownership, which the destructor ends.
    m_owner = g_bus_own_name_on_connection(
        bus, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->on_name_acquired();
        },
        [](GDBusConnection*, const gchar*, gpointer) {}, this, nullptr);
    // One of the two callbacks comes soon after watching starts: vanished when no watcher runs.
    m_watch = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->on_watcher_appeared();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->on_watcher_vanished();
        },
        this, nullptr);
    return {};
}

// Whichever of name and watcher arrives second sends the registration.
void StatusNotifierItem::on_name_acquired() {
    m_name_owned = true;
    try_register();
}

void StatusNotifierItem::on_watcher_appeared() {
    m_watcher_present = true;
    try_register();
}

// `m_name_owned` stays set, so a watcher that comes back gets a new registration.
void StatusNotifierItem::on_watcher_vanished() {
    m_watcher_present = false;
    // Also the first answer when no watcher runs: the fallback takes over.
    m_hosted = false;
    if (m_handlers.on_hosted)
        m_handlers.on_hosted(false);
}

// Runs again on every appearance of a watcher, registering the item with each new one. -1 asks for
// the default timeout. The cancellable lets the destructor stop the reply from reaching a
// destroyed item.
void StatusNotifierItem::try_register() {
    if (!m_name_owned || !m_watcher_present)
        return;
    g_dbus_connection_call(
        m_bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        m_cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, into(error)));
            // After a cancellation `self` may already be freed, so only other outcomes are passed
            // on. Any reply counts as success and an error as failure.
            const bool cancelled =
                error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (!cancelled)
                static_cast<StatusNotifierItem*>(self)->on_registered(reply != nullptr);
        },
        this);
}

// A reply that comes after the watcher left would otherwise overwrite the false that
// `on_watcher_vanished` reported.
void StatusNotifierItem::on_registered(bool ok) {
    if (!m_watcher_present)
        return;  // it left while we asked
    m_hosted = ok;
    if (m_handlers.on_hosted)
        m_handlers.on_hosted(ok);
}

GVariant* StatusNotifierItem::icon_pixmap() const {
    if (m_pixmaps.empty())
        return empty_pixmaps();
    // Hosts pick the size that fits their panel and scale; several sizes keep it sharp.
    std::vector<GVariant*> pixmaps;
    // Each size becomes (width, height, bytes). The widths and heights are cast because the wire
    // type is a signed 32-bit integer.
    for (const Pixmap& p : m_pixmaps) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(),
                                                    p.argb.size(), sizeof(std::uint8_t));
        pixmaps.push_back(g_variant_new("(ii@ay)", static_cast<gint32>(p.width),
                                        static_cast<gint32>(p.height), bytes));
    }
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), pixmaps.data(), pixmaps.size());
}

// Answers each read with a new value and gives nullptr for a name it does not know. Status is
// always "Active". The icon is offered only as pixmaps, so every icon-name property is empty.
GVariant* StatusNotifierItem::on_get_property(const gchar* property) {
    const std::string name = property;
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(m_id.c_str());
    if (name == "Title")
        return g_variant_new_string(m_title.c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "IconPixmap")
        return icon_pixmap();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return empty_pixmaps();
    // The fields are icon name, icon pixmaps, title and description. The tooltip text goes in the
    // title, and the rest stay empty.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), m_tooltip.c_str(), "");
    // The host shows the menu on a right click and sends Activate on a left click.
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (name == "Menu")
        return g_variant_new_object_path(m_menu_path.c_str());
    return nullptr;
}

void StatusNotifierItem::on_method_call(const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation) {
    const std::string name = method;
    // Scroll takes `(is)`, not two ints, so it is acknowledged and ignored before the `(ii)` parse
    // below.
    if (name == "Scroll") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    Action action;
    if (name == "Activate")
        action = Action::activate;
    else if (name == "SecondaryActivate")
        action = Action::secondary_activate;
    else if (name == "ContextMenu")
        action = Action::context_menu;
    else {
        // Only the three click methods get past this point.
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    gint32 x = 0, y = 0;
    // Activate, SecondaryActivate and ContextMenu all take two int32 coordinates.
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answer first: what the click does may take a while or end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m_handlers.on_action)
        m_handlers.on_action(action, x, y);
}

}  // namespace dorvexa::platform::gtk
