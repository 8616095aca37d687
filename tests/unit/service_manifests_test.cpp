/*
 * Checks the permission manifests that build_service_manifests produces for seventeen services,
 * and resolve_permission, which expands a permission name into the service commands it allows or
 * denies. Each manifest holds a byte-ordered map of allow- and deny- entries, each named after one
 * command, plus a default group listing permission identifiers. The manifests are built once and
 * shared through manifests(). The tests check counts, naming, key order and default-group
 * contents, then resolve single entries, default groups and the nested core:default, along with
 * unknown names and a circle of groups.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/group_resolution.h"
#include "manifest/service_manifests.h"

namespace dorvexa::manifest {
namespace {

using Strings = std::vector<std::string>;

// The static map is built on the first call and reused by every test. If building fails, the
// failure is reported once and an empty map is returned, so the tests then fail at their first
// at() lookup.
const ManifestMap& manifests() {
    static const ManifestMap map = [] {
        auto built = build_service_manifests();
        EXPECT_TRUE(built) << built.error().message;
        return built ? std::move(*built) : ManifestMap{};
    }();
    return map;
}

// Keys come back in the map's own iteration order, which the byte-order test relies on.
Strings keys_of(const ServiceManifest& m) {
    Strings keys;
    for (const auto& [key, entry] : m.permissions)
        keys.push_back(key);
    return keys;
}

TEST(ServiceManifests, SeventeenServicesInByteOrderWithTheirEntryCounts) {
    // Service names are listed in byte order, so core precedes core:app and deep-link precedes
    // dialog. The counts sum to 407.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"autostart", 6},    {"core", 0},          {"core:app", 32},     {"core:event", 8},
        {"core:image", 10},  {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2},
        {"core:tray", 24},   {"core:webview", 36}, {"core:window", 158}, {"deep-link", 8},
        {"dialog", 10},      {"notification", 32}, {"opener", 7},        {"updater", 8},
        {"window-state", 6},
    };
    std::vector<std::pair<std::string, std::size_t>> actual;
    // Each entry is sorted into one of three kinds: exactly one allowed command, exactly one
    // denied command, or no command at all. Since 203 + 203 + 1 = 407, no entry holds several
    // commands or uses both lists.
    std::size_t total = 0, allow_one = 0, deny_one = 0, no_command = 0;
    for (const auto& [name, manifest] : manifests()) {
        actual.emplace_back(name, manifest.permissions.size());
        for (const auto& [key, entry] : manifest.permissions) {
            ++total;
            const std::size_t commands = entry.commands_allow.size() + entry.commands_deny.size();
            if (commands == 0)
                ++no_command;
            if (entry.commands_allow.size() == 1 && entry.commands_deny.empty())
                ++allow_one;
            if (entry.commands_deny.size() == 1 && entry.commands_allow.empty())
                ++deny_one;
        }
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(total, 407u);
    EXPECT_EQ(allow_one, 203u);
    EXPECT_EQ(deny_one, 203u);
    // The single entry without a command is opener allow-default-urls, checked in the next test.
    EXPECT_EQ(no_command, 1u);
}

TEST(ServiceManifests, EveryEntryFollowsTheNamingRuleButTheFiveDepartures) {
    std::set<std::string> departures;
    for (const auto& [service, manifest] : manifests()) {
        for (const auto& [key, e] : manifest.permissions) {
            // An entry's map key always equals its own identifier, and no key contains an
            // underscore.
            EXPECT_EQ(key, e.identifier);
            EXPECT_EQ(key.find('_'), std::string::npos) << key;
            // None of these optional fields is set on any entry.
            EXPECT_FALSE(e.description || e.scope_deny || e.platforms || e.version)
                << service << " " << key;
            // An entry follows the rule when its one command maps back to its key through
            // permission_identifier. A scope also makes it a departure, even when the name fits.
            const bool allow_rule = e.commands_allow.size() == 1 && e.commands_deny.empty() &&
                                    key == permission_identifier("allow-", e.commands_allow[0]);
            const bool deny_rule = e.commands_deny.size() == 1 && e.commands_allow.empty() &&
                                   key == permission_identifier("deny-", e.commands_deny[0]);
            if (!(allow_rule || deny_rule) || e.scope_allow)
                departures.insert(service + " " + key);
            // Commands use underscores and never hyphens.
            for (const auto& c : e.commands_allow)
                EXPECT_EQ(c.find('-'), std::string::npos) << c;
            // Every command has both of its rule entries.
            for (const auto& c : e.commands_allow) {
                // Each allowed command must have both its allow- and deny- entries in the same
                // service.
                EXPECT_TRUE(manifest.permissions.contains(permission_identifier("allow-", c))) << c;
                EXPECT_TRUE(manifest.permissions.contains(permission_identifier("deny-", c))) << c;
            }
        }
    }
    // Exactly five entries depart from the rule. In dialog, ask and confirm both stand for the
    // message command, and opener's allow-default-urls carries only a URL scope.
    EXPECT_EQ(departures,
              (std::set<std::string>{"dialog allow-ask", "dialog allow-confirm", "dialog deny-ask",
                                     "dialog deny-confirm", "opener allow-default-urls"}));

    const auto& dialog = manifests().at("dialog").permissions;
    EXPECT_EQ(dialog.at("allow-ask").commands_allow, Strings{"message"});
    EXPECT_EQ(dialog.at("allow-confirm").commands_allow, Strings{"message"});
    EXPECT_EQ(dialog.at("deny-ask").commands_deny, Strings{"message"});
    EXPECT_EQ(dialog.at("deny-confirm").commands_deny, Strings{"message"});
    // The deny entries put the command in commands_deny and leave commands_allow empty.
    EXPECT_TRUE(dialog.at("deny-ask").commands_allow.empty());

    const PermissionEntry& urls = manifests().at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    ASSERT_TRUE(urls.scope_allow);
    // The scope is compared as serialized JSON, so the order of the four URL patterns matters.
    EXPECT_EQ(Json(*urls.scope_allow).dump(),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    EXPECT_FALSE(urls.scope_deny);
}

TEST(ServiceManifests, DefaultGroupsKeepTheirListedOrder) {
    // Each default group lists identifiers in written order, not byte order. Core's members are
    // full identifiers of other services' default groups, while the other services list their own
    // local keys.
    const std::map<std::string, Strings> expected = {
        {"autostart", {"allow-enable", "allow-disable", "allow-is-enabled"}},
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        {"core:app",
         {"allow-version", "allow-name", "allow-sarvo-version", "allow-identifier",
          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
          "allow-supports-multiple-windows"}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image",
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu",
         {"allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon"}},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
          "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:resources", {"allow-close"}},
        {"core:tray",
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-as-template", "allow-set-icon-with-as-template",
          "allow-set-show-menu-on-left-click"}},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-activity-name",
                         "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
        {"deep-link", {"allow-get-current"}},
        {"dialog", {"allow-message", "allow-save", "allow-open"}},
        {"notification",
         {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
          "allow-register-action-types", "allow-register-listener", "allow-cancel",
          "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
          "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
          "allow-create-channel", "allow-permission-state"}},
        {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
        {"updater",
         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
        {"window-state", {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
    };
    // Every service has a default group with identifier default and an empty description, and no
    // other groups and no scope schema.
    ASSERT_EQ(manifests().size(), expected.size());
    for (const auto& [service, manifest] : manifests()) {
        ASSERT_TRUE(manifest.default_group) << service;
        EXPECT_EQ(manifest.default_group->identifier, "default");
        EXPECT_EQ(manifest.default_group->description, "");
        EXPECT_EQ(manifest.default_group->members, expected.at(service)) << service;
        EXPECT_TRUE(manifest.groups.empty()) << service;
        EXPECT_FALSE(manifest.scope_schema) << service;
    }
}

TEST(ServiceManifests, PermissionMapsAreInByteOrder) {
    const Strings path = keys_of(manifests().at("core:path"));
    // Keys sort bytewise, so core:path begins with allow-basename and ends with deny-resolve
    // followed by deny-resolve-directory.
    EXPECT_EQ(Strings(path.begin(), path.begin() + 3),
              (Strings{"allow-basename", "allow-dirname", "allow-extname"}));
    EXPECT_EQ(Strings(path.end() - 2, path.end()),
              (Strings{"deny-resolve", "deny-resolve-directory"}));
    const Strings menu = keys_of(manifests().at("core:menu"));
    EXPECT_EQ(Strings(menu.begin(), menu.begin() + 3),
              (Strings{"allow-append", "allow-create-default", "allow-get"}));

    // Returns true only when both keys exist and a comes first.
    const auto before = [](const std::string& service, const std::string& a, const std::string& b) {
        const Strings keys = keys_of(manifests().at(service));
        const auto ia = std::find(keys.begin(), keys.end(), a),
                   ib = std::find(keys.begin(), keys.end(), b);
        return ia != keys.end() && ib != keys.end() && ia < ib;
    };
    // A key that is a prefix of another sorts first, as allow-emit does before allow-emit-to.
    EXPECT_TRUE(before("core:event", "allow-emit", "allow-emit-to"));
    // The order is by byte, not by word. In is-maximizable against is-maximized, 'a' (0x61)
    // precedes 'e' (0x65). In set-max-size against set-maximizable, '-' (0x2D) precedes 'i'.
    EXPECT_TRUE(before("core:window", "allow-is-maximizable", "allow-is-maximized"));
    EXPECT_TRUE(before("core:window", "allow-set-fullscreen", "allow-set-fullscreen-on-monitor"));
    EXPECT_TRUE(before("core:window", "allow-set-max-size", "allow-set-maximizable"));
    EXPECT_TRUE(before("core:window", "allow-set-size", "allow-set-size-constraints"));
    EXPECT_TRUE(before("core:webview", "allow-create-webview", "allow-create-webview-window"));
    EXPECT_TRUE(before("core:webview", "allow-set-webview-size", "allow-set-webview-zoom"));
    // 'h' before 'i' puts webview-show ahead of webview-size.
    EXPECT_TRUE(before("core:webview", "allow-webview-show", "allow-webview-size"));
    // Since 'a' < 'd', every allow- key must come before the first deny- key in each service.
    for (const auto& [service, manifest] : manifests()) {
        bool seen_deny = false;
        for (const auto& [key, entry] : manifest.permissions) {
            if (key.starts_with("deny-"))
                seen_deny = true;
            EXPECT_FALSE(seen_deny && key.starts_with("allow-")) << service << " " << key;
        }
    }
}

TEST(ServiceManifests, WindowAndWebviewCommandsAreTheListedOnes) {
    // Collects the allowed commands of the allow- keys in key order and skips the deny- keys.
    const auto allowed_commands = [](const std::string& service) {
        Strings commands;
        for (const auto& [key, entry] : manifests().at(service).permissions)
            if (key.starts_with("allow-"))
                commands.insert(commands.end(), entry.commands_allow.begin(),
                                entry.commands_allow.end());
        return commands;
    };
    // The expected list follows key byte order, so set_fullscreen precedes
    // set_fullscreen_on_monitor and set_max_size precedes set_maximizable. Its 79 commands match
    // the 158 window entries at one allow and one deny each.
    EXPECT_EQ(allowed_commands("core:window"), (Strings{"activity_name",
                                                        "available_monitors",
                                                        "center",
                                                        "close",
                                                        "create",
                                                        "current_monitor",
                                                        "cursor_position",
                                                        "destroy",
                                                        "get_all_windows",
                                                        "hide",
                                                        "inner_position",
                                                        "inner_size",
                                                        "internal_toggle_maximize",
                                                        "is_always_on_top",
                                                        "is_closable",
                                                        "is_decorated",
                                                        "is_enabled",
                                                        "is_focused",
                                                        "is_fullscreen",
                                                        "is_maximizable",
                                                        "is_maximized",
                                                        "is_minimizable",
                                                        "is_minimized",
                                                        "is_resizable",
                                                        "is_visible",
                                                        "maximize",
                                                        "minimize",
                                                        "monitor_from_point",
                                                        "outer_position",
                                                        "outer_size",
                                                        "primary_monitor",
                                                        "request_user_attention",
                                                        "scale_factor",
                                                        "scene_identifier",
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
                                                        "theme",
                                                        "title",
                                                        "toggle_maximize",
                                                        "unmaximize",
                                                        "unminimize"}));
    // The eighteen webview commands likewise match its 36 entries.
    EXPECT_EQ(
        allowed_commands("core:webview"),
        (Strings{"clear_all_browsing_data", "create_webview", "create_webview_window",
                 "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
                 "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                 "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                 "webview_hide", "webview_position", "webview_show", "webview_size"}));
    // Same identifiers in two services are two separate records.
    EXPECT_TRUE(manifests().at("core:menu").permissions.contains("allow-set-icon"));
    // Menu and tray each hold their own allow-set-icon record, because lookups stay within one
    // service.
    EXPECT_TRUE(manifests().at("core:tray").permissions.contains("allow-set-icon"));
    // Keys never keep an underscore from the command name.
    EXPECT_FALSE(manifests().at("core:window").permissions.contains("allow-set_title"));
    // Every underscore of set_show_menu_on_left_click becomes a hyphen in its key.
    EXPECT_EQ(manifests()
                  .at("core:tray")
                  .permissions.at("allow-set-show-menu-on-left-click")
                  .commands_allow,
              Strings{"set_show_menu_on_left_click"});
    EXPECT_EQ(manifests()
                  .at("core:app")
                  .permissions.at("allow-fetch-data-store-identifiers")
                  .commands_allow,
              Strings{"fetch_data_store_identifiers"});
    EXPECT_EQ(manifests().at("core:menu").permissions.at("allow-items").commands_allow,
              Strings{"items"});
}

// --- group resolution ------------------------------------------------------------------

Strings commands_of(const std::vector<ServiceCommand>& list) {
    // Flattens each resolved command to service|command in resolution order, so whole lists can be
    // compared.
    Strings out;
    for (const auto& c : list)
        out.push_back(c.service + "|" + c.command);
    return out;
}

TEST(GroupResolution, DefaultGroupsStandForTheirAllowedCommands) {
    // A default group expands to the allowed commands of its members, 28 for core:window.
    // internal_toggle_maximize is in and toggle_maximize is out, because only the former's allow
    // entry is a member.
    const auto window = resolve_permission(manifests(), "core:window:default");
    ASSERT_TRUE(window) << window.error().message;
    EXPECT_EQ(window->allowed.size(), 28u);
    EXPECT_TRUE(window->denied.empty());
    const Strings names = commands_of(window->allowed);
    EXPECT_NE(std::find(names.begin(), names.end(), "core:window|internal_toggle_maximize"),
              names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "core:window|toggle_maximize"), names.end());

    const auto webview = resolve_permission(manifests(), "core:webview:default");
    ASSERT_TRUE(webview);
    // Resolution keeps the group's listed order, not key order.
    EXPECT_EQ(commands_of(webview->allowed),
              (Strings{"core:webview|get_all_webviews", "core:webview|webview_position",
                       "core:webview|webview_size", "core:webview|internal_toggle_devtools"}));

    const auto core = resolve_permission(manifests(), "core:default");
    ASSERT_TRUE(core);
    // core:default nests the nine core default groups, whose sizes 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22
    // + 12 give 92. The first command comes from core:path, which is listed first and whose first
    // member is allow-resolve-directory.
    EXPECT_EQ(core->allowed.size(), 92u);
    EXPECT_TRUE(core->denied.empty());
    EXPECT_EQ(commands_of(core->allowed).front(), "core:path|resolve_directory");

    const auto deep_link = resolve_permission(manifests(), "deep-link:default");
    ASSERT_TRUE(deep_link);
    EXPECT_EQ(commands_of(deep_link->allowed), Strings{"deep-link|get_current"});

    const auto opener = resolve_permission(manifests(), "opener:default");
    ASSERT_TRUE(opener);
    // opener's third member, allow-default-urls, has no commands, so only two appear.
    EXPECT_EQ(commands_of(opener->allowed),
              (Strings{"opener|open_url", "opener|reveal_item_in_dir"}));

    // A single entry can be named directly as service:key. A deny entry fills denied and leaves
    // allowed empty.
    const auto ask = resolve_permission(manifests(), "dialog:allow-ask");
    ASSERT_TRUE(ask);
    EXPECT_EQ(commands_of(ask->allowed), Strings{"dialog|message"});
    const auto deny = resolve_permission(manifests(), "dialog:deny-confirm");
    ASSERT_TRUE(deny);
    EXPECT_TRUE(deny->allowed.empty());
    EXPECT_EQ(commands_of(deny->denied), Strings{"dialog|message"});
}

TEST(GroupResolution, UnknownNamesAndCirclesAreErrors) {
    // An unknown key, a key with an underscore, an unknown service and a name without a service
    // part all fail.
    EXPECT_FALSE(resolve_permission(manifests(), "core:window:nope"));
    EXPECT_FALSE(resolve_permission(manifests(), "core:window:allow-set_title"));
    EXPECT_FALSE(resolve_permission(manifests(), "nosuch:default"));
    EXPECT_FALSE(resolve_permission(manifests(), "default"));

    // a:default names b:default, which names a:default again. Resolution must stop with an error
    // whose message mentions a circle instead of recursing without end.
    ManifestMap circle;
    circle["a"].default_group = PermissionGroup{"default", "", {"b:default"}};
    circle["b"].default_group = PermissionGroup{"default", "", {"a:default"}};
    const auto resolved = resolve_permission(circle, "a:default");
    ASSERT_FALSE(resolved);
    EXPECT_NE(resolved.error().message.find("circle"), std::string::npos);
}

}  // namespace
}  // namespace dorvexa::manifest
