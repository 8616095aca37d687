/*
 * Holds the static command lists from which the service manifests are built. There is one
 * ServiceData per service, naming its group commands, its other commands, extra group members and
 * extra permission entries. Each list is a constexpr array of string views with static storage, so
 * the views handed out by service_data stay valid for the whole run. A command name may recur
 * across services, as "new" does for image, menu and tray. This works because command_key joins
 * service and command, so "plugin:image|new", "plugin:menu|new" and "plugin:tray|new" stay
 * distinct keys.
 */
#include "manifest/service_manifest_data.h"

namespace dorvexa::manifest {
namespace {

using Names = std::string_view[];

// --- "autostart" ---------------------------------------------------------------------
constexpr Names kAutostartGroup = {"enable", "disable", "is_enabled"};

// --- "core": no commands, the default groups of the core services ---------------------
constexpr Names kCoreMembers = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// --- "core:app" ------------------------------------------------------------------------
constexpr Names kAppGroup = {
    "version",         "name",
    "sarvo_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};
// App commands kept out of kAppGroup and passed as other_commands; no name appears in both lists.
// This list is in byte order, unlike the group list.
constexpr Names kAppOther = {
    "app_hide",
    "app_show",
    "default_window_icon",
    "exit",
    "fetch_data_store_identifiers",
    "remove_data_store",
    "set_app_theme",
    "set_dock_visibility",
};

// --- "core:event" ----------------------------------------------------------------------
constexpr Names kEventGroup = {"listen", "unlisten", "emit", "emit_to"};

// --- "core:image" ----------------------------------------------------------------------
constexpr Names kImageGroup = {"new", "from_bytes", "from_path", "rgba", "size"};

// --- "core:menu" -----------------------------------------------------------------------
constexpr Names kMenuGroup = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

// --- "core:path" -----------------------------------------------------------------------
constexpr Names kPathGroup = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

// --- "core:resources" ------------------------------------------------------------------
constexpr Names kResourcesGroup = {"close"};

// --- "core:tray" -----------------------------------------------------------------------
constexpr Names kTrayGroup = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

// --- "core:webview" --------------------------------------------------------------------
constexpr Names kWebviewGroup = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};
// Webview commands outside kWebviewGroup: disjoint from it and in byte order.
constexpr Names kWebviewOther = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};

// --- "core:window" ---------------------------------------------------------------------
constexpr Names kWindowGroup = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};
// Window commands outside kWindowGroup: disjoint from it and in byte order. Every set_ command of
// the window service is here, while the group holds the is_ queries and title. toggle_maximize is
// here, although internal_toggle_maximize is in the group.
constexpr Names kWindowOther = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_fullscreen_on_monitor",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

// --- "deep-link" -----------------------------------------------------------------------
constexpr Names kDeepLinkGroup = {"get_current"};
// The page script's register, unregister and isRegistered call these three; onOpenUrl uses
// get_current from the group list.
constexpr Names kDeepLinkOther = {"is_registered", "register", "unregister"};

// --- "dialog": "ask" and "confirm" are two more names for the message dialog ------------
constexpr Names kDialogGroup = {"message", "save", "open"};
// Two allow- and two deny- identifiers, all naming the command "message". The allow- entries put
// it in the second field and the deny- entries in the third, and the fourth field is empty in all
// of them.
constexpr ExtraEntry kDialogExtras[] = {
    {"allow-ask", "message", "", {}},
    {"allow-confirm", "message", "", {}},
    {"deny-ask", "", "message", {}},
    {"deny-confirm", "", "message", {}},
};

// --- "notification" --------------------------------------------------------------------
constexpr Names kNotificationGroup = {
    "is_permission_granted",
    "request_permission",
    "notify",
    "register_action_types",
    "register_listener",
    "cancel",
    "get_pending",
    "remove_active",
    "get_active",
    "check_permissions",
    "show",
    "batch",
    "list_channels",
    "delete_channel",
    "create_channel",
    "permission_state",
};

// --- "opener": a scope-only permission for the addresses opened by default -------------
constexpr Names kOpenerGroup = {"open_url", "reveal_item_in_dir"};
// Called by the page script's openPath; it is kept outside kOpenerGroup.
constexpr Names kOpenerOther = {"open_path"};
// Names the identifier of the one entry of kOpenerExtras as an extra member.
constexpr Names kOpenerMembers = {"allow-default-urls"};
// Four patterns, each ending in "*", used as the scope values of that entry.
constexpr Names kDefaultUrls = {"mailto:*", "tel:*", "http://*", "https://*"};
// Both command fields are empty, so this entry adds only the kDefaultUrls values.
constexpr ExtraEntry kOpenerExtras[] = {{"allow-default-urls", "", "", kDefaultUrls}};

// --- "updater" -------------------------------------------------------------------------
constexpr Names kUpdaterGroup = {"check", "download", "install", "download_and_install"};

// --- "window-state" --------------------------------------------------------------------
constexpr Names kWindowStateGroup = {"filename", "restore_state", "save_window_state"};

// Sorted in byte order of name, which is the order of ManifestMap: "core" precedes "core:app" as
// its prefix, and "core:window" precedes "deep-link". Designated initializers must follow the
// order of the members' declarations, as the opener row shows. Members left out take their default
// values. "core" has only extra members and so no command of its own.
constexpr ServiceData kServices[] = {
    {.name = "autostart", .group_commands = kAutostartGroup},
    {.name = "core", .extra_members = kCoreMembers},
    {.name = "core:app", .group_commands = kAppGroup, .other_commands = kAppOther},
    {.name = "core:event", .group_commands = kEventGroup},
    {.name = "core:image", .group_commands = kImageGroup},
    {.name = "core:menu", .group_commands = kMenuGroup},
    {.name = "core:path", .group_commands = kPathGroup},
    {.name = "core:resources", .group_commands = kResourcesGroup},
    {.name = "core:tray", .group_commands = kTrayGroup},
    {.name = "core:webview", .group_commands = kWebviewGroup, .other_commands = kWebviewOther},
    {.name = "core:window", .group_commands = kWindowGroup, .other_commands = kWindowOther},
    {.name = "deep-link", .group_commands = kDeepLinkGroup, .other_commands = kDeepLinkOther},
    {.name = "dialog", .group_commands = kDialogGroup, .extra_entries = kDialogExtras},
    {.name = "notification", .group_commands = kNotificationGroup},
    {.name = "opener",
     .group_commands = kOpenerGroup,
     .other_commands = kOpenerOther,
     .extra_members = kOpenerMembers,
     .extra_entries = kOpenerExtras},
    {.name = "updater", .group_commands = kUpdaterGroup},
    {.name = "window-state", .group_commands = kWindowStateGroup},
};

}  // namespace

// A view of kServices in the array's order, valid for the whole run.
std::span<const ServiceData> service_data() {
    return kServices;
}

}  // namespace dorvexa::manifest
