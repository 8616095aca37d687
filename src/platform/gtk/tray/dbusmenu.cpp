/*
 * Serves a flat tray menu over the dbusmenu D-Bus interface. `export_on` registers it through
 * `export_dbus_object` with a static vtable whose two trampolines forward calls to
 * `on_method_call` and `on_get_property`. Id 0 is the root and id n is `m_entries[n-1]`; every id
 * from the bus is checked with `is_item` before indexing. `layout` and `item_properties` build the
 * replies, filtered by the property names asked for. Clicks reach `m_on_click` through `on_event`,
 * and `set_checked` signals changed check states once the menu is exported.
 */
#include "platform/gtk/tray/dbusmenu.h"
#include "platform/gtk/tray/dbus_export.h"

#include <fmt/format.h>

namespace dorvexa::platform::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// Registered as is. The argument signatures here fix the GVariant format strings that
// `on_method_call` and `set_checked` read and write.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

// Whether `name` is asked for: an empty list asks for every property.
bool wanted(GVariant* names, const char* name) {
    // `GetProperty` passes null here, which, like an empty list, selects every property.
    if (!names || g_variant_n_children(names) == 0)
        return true;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* candidate = nullptr;
    // "&s" borrows each string from the variant without copying it.
    while (g_variant_iter_next(&iter, "&s", &candidate))
        if (g_strcmp0(candidate, name) == 0)
            return true;
    return false;
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // `self` is the `DbusMenu` given as user data in `export_on`.
    static_cast<DbusMenu*>(self)->on_method_call(method, parameters, invocation);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* property, GError**, gpointer self) {
    // A null result is given for property names `on_get_property` does not know.
    return static_cast<DbusMenu*>(self)->on_get_property(property);
}

// No setter, since every property is read-only; the padding is zeroed.
const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {nullptr}};

}  // namespace

// Doubles each underscore, for example "a_b" becomes "a__b", so the host shows it as a literal
// underscore rather than an access-key mark.
std::string dbusmenu_label(const std::string& label) {
    std::string out;
    for (const char c : label) {
        if (c == '_')
            out.push_back('_');
        out.push_back(c);
    }
    return out;
}

DbusMenu::DbusMenu(std::vector<TrayMenuEntry> entries, ClickHandler on_click)
    : m_entries(std::move(entries)), m_on_click(std::move(on_click)) {}

DbusMenu::~DbusMenu() {
    // Unregisters only when `export_on` succeeded; `m_bus` holds the reference it took.
    if (m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), m_registration);
}

// `this` is the registration's user data, so the object must stay at its address until it is
// destroyed. The bus reference is taken only after registration succeeds.
Result<void> DbusMenu::export_on(GDBusConnection* bus, const char* object_path) {
    auto registration =
        export_dbus_object(bus, object_path, kIntrospection, &kVTable, this, "tray menu");
    if (!registration)
        return std::unexpected(registration.error());
    m_registration = *registration;
    m_bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    m_path = object_path;
    return {};
}

bool DbusMenu::is_item(int id) const {
    // Ids 1 to size map to entries; the root id 0 is handled separately by each caller.
    return id >= 1 && static_cast<std::size_t>(id) <= m_entries.size();
}

// Returns a floating dictionary; `id` must be 0 or pass `is_item`. The root gets only
// "children-display". A separator gets "type", other entries get "label" and "enabled", all get
// "visible", and check items add the toggle pair. For example, a checked check item asked for
// everything yields label, enabled, visible, toggle-type and toggle-state 1.
GVariant* DbusMenu::item_properties(int id, GVariant* names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        if (wanted(names, "children-display"))
            g_variant_builder_add(&props, "{sv}", "children-display",
                                  g_variant_new_string("submenu"));
        return g_variant_builder_end(&props);
    }
    const TrayMenuEntry& entry = m_entries[static_cast<std::size_t>(id - 1)];
    using Kind = TrayMenuEntry::Kind;
    if (entry.kind == Kind::separator) {
        if (wanted(names, "type"))
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        if (wanted(names, "label"))
            g_variant_builder_add(&props, "{sv}", "label",
                                  g_variant_new_string(dbusmenu_label(entry.label).c_str()));
        if (wanted(names, "enabled"))
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
    }
    if (wanted(names, "visible"))
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    if (entry.kind == Kind::check_item) {
        if (wanted(names, "toggle-type"))
            g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        if (wanted(names, "toggle-state"))
            g_variant_builder_add(&props, "{sv}", "toggle-state",
                                  g_variant_new_int32(entry.checked ? 1 : 0));
    }
    return g_variant_builder_end(&props);
}

// Only the root has children, and it lists them only when `depth` is not 0. A negative depth,
// meaning unlimited, still reaches every entry. With two entries, `layout(0, 1, …)` gives (0,
// {children-display}, [(1, {…}, []), (2, {…}, [])]).
GVariant* DbusMenu::layout(int id, int depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            g_variant_builder_add(&children, "v",
                                  layout(static_cast<int>(i + 1), depth - 1, names));
    }
    // "@a{sv}" takes the floating dictionary, and `&children` ends the builder into the reply.
    return g_variant_new("(i@a{sv}av)", id, item_properties(id, names), &children);
}

// False only for an unknown id. Root events, events other than "clicked", and clicks on separators
// or disabled entries are accepted but do nothing. A click passes the entry's own `id`, not its
// position.
bool DbusMenu::on_event(int id, const gchar* event_id) {
    if (id != 0 && !is_item(id))
        return false;
    if (id == 0 || g_strcmp0(event_id, "clicked") != 0)
        return true;
    const TrayMenuEntry& entry = m_entries[static_cast<std::size_t>(id - 1)];
    if (entry.kind == TrayMenuEntry::Kind::separator || !entry.enabled)
        return true;
    m_on_click(entry.id);
    return true;
}

void DbusMenu::on_method_call(const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
    if (g_strcmp0(method, "GetLayout") == 0) {
        gint32 parent = 0, depth = 0;
        GVariantPtr names;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, static_cast<GVariant**>(into(names)));
        // An unknown parent is an InvalidArgs error; an item id as parent returns that item with
        // no children.
        if (parent != 0 && !is_item(parent)) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
            return;
        }
        GVariant* tree = layout(parent, depth, names.get());
        // Releases the names only after `layout` has used them.
        names.reset();
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@(ia{sv}av))", m_revision, tree));
    } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
        GVariantPtr ids;
        GVariantPtr names;
        g_variant_get(parameters, "(@ai@as)", static_cast<GVariant**>(into(ids)),
                      static_cast<GVariant**>(into(names)));
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        const auto add = [&](int id) {
            g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(id, names.get()));
        };
        // An empty id list means the root plus every entry (ids 0 to size); unknown ids in a
        // non-empty list are skipped silently.
        if (g_variant_n_children(ids.get()) == 0) {
            for (std::size_t i = 0; i <= m_entries.size(); ++i)
                add(static_cast<int>(i));
        } else {
            GVariantIter iter;
            g_variant_iter_init(&iter, ids.get());
            gint32 id = 0;
            while (g_variant_iter_next(&iter, "i", &id))
                if (id == 0 || is_item(id))
                    add(id);
        }
        ids.reset();
        names.reset();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (g_strcmp0(method, "GetProperty") == 0) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        GVariantPtr value;
        if (id == 0 || is_item(id)) {
            // Builds the item's full dictionary and looks up the one name. A name the item does
            // not have, such as "label" on a separator, leaves `value` empty and gives an
            // InvalidArgs error.
            const GVariantPtr props = sink_variant(item_properties(id, nullptr));
            value.reset(g_variant_lookup_value(props.get(), name, nullptr));
        }
        if (!value) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS,
                                                  "menu item %d has no property %s", id, name);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    } else if (g_strcmp0(method, "Event") == 0) {
        gint32 id = 0;
        const gchar* event_id = nullptr;
        // The variant data and the timestamp are skipped by passing null.
        g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
        // Answer first: a handler may end the process, and the host should not wait for it.
        std::string event = event_id;
        if (id != 0 && !is_item(id)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        on_event(id, event.c_str());
    } else if (g_strcmp0(method, "EventGroup") == 0) {
        GVariantIterPtr events;
        g_variant_get(parameters, "(a(isvu))", static_cast<GVariantIter**>(into(events)));
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        std::vector<std::pair<int, std::string>> valid;
        gint32 id = 0;
        const gchar* event_id = nullptr;
        // Events are collected and their names copied before `events.reset()` frees the strings
        // they borrow. As with `Event`, the reply of invalid ids is sent before any handler runs.
        while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event_id, nullptr, nullptr)) {
            if (id == 0 || is_item(id))
                valid.emplace_back(id, event_id);
            else
                g_variant_builder_add(&errors, "i", id);
        }
        events.reset();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (const auto& [event_item, name] : valid)
            on_event(event_item, name.c_str());
    } else if (g_strcmp0(method, "AboutToShow") == 0) {
        // The menu never changes on opening, so no update is ever needed.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (g_strcmp0(method, "AboutToShowGroup") == 0) {
        // Replies with two empty id lists: no updates and no errors.
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                          g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// Fixed values for the four read-only properties; null for any other name.
GVariant* DbusMenu::on_get_property(const gchar* property) {
    if (g_strcmp0(property, "Version") == 0)
        return g_variant_new_uint32(3);
    if (g_strcmp0(property, "TextDirection") == 0)
        return g_variant_new_string("ltr");
    if (g_strcmp0(property, "Status") == 0)
        return g_variant_new_string("normal");
    if (g_strcmp0(property, "IconThemePath") == 0)
        return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

// `index` is a 0-based position, so the bus id is `index + 1`; an out-of-range index is ignored.
// Before export, only the stored state changes. After export, a single-item
// `ItemsPropertiesUpdated` signal is emitted carrying just "toggle-state".
void DbusMenu::set_checked(std::size_t index, bool checked) {
    if (index >= m_entries.size())
        return;
    m_entries[index].checked = checked;
    if (!m_registration)
        return;
    const int id = static_cast<int>(index + 1);
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
    g_variant_builder_add(&updated, "(ia{sv})", id, &props);
    g_dbus_connection_emit_signal(m_bus.get(), nullptr, m_path.c_str(), kInterface,
                                  "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
}

}  // namespace dorvexa::platform::gtk
