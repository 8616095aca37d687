/*
 * Checks the permission tables built from the service manifests and the program's grant sets.
 * program_tables builds both inputs and the tables. kGrantedCommands lists, per short service
 * name, the commands the allowed table must hold. describe turns each grant into a short text so a
 * whole table can be compared as strings. The tests cover key order, exact-match lookup, build
 * failures for bad patterns or unknown permissions, the denied table, and the helpers that form
 * short names and keys.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/permission_grants.h"
#include "manifest/service_manifests.h"

namespace dorvexa::manifest {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kHost = "app.dorvexa.example";
constexpr const char* kDomain = "dorvexa.example";

// Builds the manifests, then the tables from them and the program's grant sets; a failed table
// build prints its error message.
PermissionTables program_tables() {
    auto manifests = build_service_manifests();
    EXPECT_TRUE(manifests);
    auto tables = build_permission_tables(*manifests, program_grant_sets(kHost, kDomain));
    EXPECT_TRUE(tables) << tables.error().message;
    return std::move(*tables);
}

// The commands each local page in "main" may call, per short name, in byte order.
const std::vector<std::pair<std::string, Strings>> kGrantedCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "sarvo_version",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// A local grant starts with "L"; any other grant starts with its remote origin's pattern text.
// Then come each window glob, each webview glob, and " scope" when scope_ref is set. For example,
// a local grant for window main with no scope reads "L window=main".
std::string describe(const CommandGrant& grant) {
    std::string text =
        grant.is_local() ? "L" : std::get<RemoteOrigin>(grant.origin_rule).pattern.text();
    for (const Glob& g : grant.window_patterns)
        text += " window=" + g.text();
    for (const Glob& g : grant.webview_patterns)
        text += " webview=" + g.text();
    if (grant.scope_ref)
        text += " scope";
    return text;
}

// kGrantedCommands is already in byte order, so comparing against the table's iteration order
// checks both content and order. The 108 keys come from 8+4+5+22+16+8+1+12+4+28 commands. Each of
// the 16 notification keys carries three grants (local plus two remote origins) and every other
// key carries one, so the grant count is 92 + 48 = 140.
TEST(PermissionTable, HoldsTheGrantedKeysInByteOrderWithTheirGrants) {
    const PermissionTables tables = program_tables();
    const PermissionTable& table = tables.allowed;

    const Strings local_only = {"L window=main"};
    const Strings notification = {"L window=main", "https://app.dorvexa.example/* window=main",
                                  "https://*.dorvexa.example/* window=main"};
    std::vector<std::pair<std::string, Strings>> expected;
    for (const auto& [short_name, commands] : kGrantedCommands)
        for (const std::string& command : commands)
            expected.emplace_back("plugin:" + short_name + "|" + command,
                                  short_name == "notification" ? notification : local_only);

    std::vector<std::pair<std::string, Strings>> actual;
    for (const auto& [key, grants] : table) {
        Strings described;
        for (const CommandGrant& grant : grants)
            described.push_back(describe(grant));
        actual.emplace_back(key, described);
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(table.size(), 108u);
    EXPECT_EQ(table.grant_count(), 140u);
    EXPECT_EQ(actual.back().first, "plugin:window|title");
    EXPECT_TRUE(tables.denied.empty());
}

// Examples: a key sorts before its own extension (remove before remove_at); '_' (0x5F) sorts
// before 's' (0x73), so set_as_window_menu precedes set_as_windows_menu_for_nsapp. The +1 checks
// show that neighbouring services meet with no gap. find matches only the whole key, so a prefix,
// a trailing space, a capital letter, the full "core:" service name and an ungranted command all
// return nullptr.
TEST(PermissionTable, KeysCompareAsWholeTextsInByteOrder) {
    const PermissionTables tables = program_tables();
    Strings keys;
    for (const auto& [key, grants] : tables.allowed)
        keys.push_back(key);
    // Index of k in keys, or keys.size() when k is absent.
    const auto at = [&](const std::string& k) {
        return std::find(keys.begin(), keys.end(), k) - keys.begin();
    };
    EXPECT_LT(at("plugin:menu|remove"), at("plugin:menu|remove_at"));
    EXPECT_LT(at("plugin:menu|set_as_window_menu"),
              at("plugin:menu|set_as_windows_menu_for_nsapp"));
    EXPECT_LT(at("plugin:tray|set_icon"), at("plugin:tray|set_icon_as_template"));
    EXPECT_LT(at("plugin:window|is_maximizable"), at("plugin:window|is_maximized"));
    EXPECT_EQ(at("plugin:menu|text") + 1, at("plugin:notification|batch"));
    EXPECT_EQ(at("plugin:notification|show") + 1, at("plugin:path|basename"));

    EXPECT_NE(tables.allowed.find("plugin:window|title"), nullptr);
    EXPECT_EQ(tables.allowed.find("plugin:window|titl"), nullptr);
    EXPECT_EQ(tables.allowed.find("plugin:window|title "), nullptr);
    EXPECT_EQ(tables.allowed.find("plugin:window|Title"), nullptr);
    EXPECT_EQ(tables.allowed.find("plugin:core:window|title"), nullptr);
    EXPECT_EQ(tables.allowed.find("plugin:window|set_title"), nullptr);
    EXPECT_EQ(tables.allowed.find("plugin:dialog|open"), nullptr);
}

TEST(PermissionTable, APatternThatDoesNotCompileFailsTheBuild) {
    const auto manifests = build_service_manifests();
    ASSERT_TRUE(manifests);
    const auto bad_host =
        build_permission_tables(*manifests, program_grant_sets("app dorvexa", kDomain));
    ASSERT_FALSE(bad_host);
    EXPECT_NE(bad_host.error().message.find("https://app dorvexa/*"), std::string::npos)
        << bad_host.error().message;

    const GrantSet bad_window{
        .windows = {"ma[in"}, .origins = {GrantSet::Local{}}, .permissions = {"core:default"}};
    EXPECT_FALSE(build_permission_tables(*manifests, std::span(&bad_window, 1)));
    const GrantSet unknown{
        .windows = {"main"}, .origins = {GrantSet::Local{}}, .permissions = {"core:nothing"}};
    EXPECT_FALSE(build_permission_tables(*manifests, std::span(&unknown, 1)));
}

// allow-ask grants plugin:dialog|message while deny-confirm puts that same key in the denied
// table, so one key sits in both tables. With core:window:allow-title this gives 2 allowed keys
// and 1 denied key.
TEST(PermissionTable, DeniedPermissionsGoToTheDeniedTable) {
    const auto manifests = build_service_manifests();
    ASSERT_TRUE(manifests);
    const GrantSet set{
        .windows = {"main"},
        .origins = {GrantSet::Local{}},
        .permissions = {"dialog:allow-ask", "dialog:deny-confirm", "core:window:allow-title"}};
    const auto tables = build_permission_tables(*manifests, std::span(&set, 1));
    ASSERT_TRUE(tables) << tables.error().message;
    EXPECT_EQ(tables->allowed.size(), 2u);
    EXPECT_NE(tables->allowed.find("plugin:dialog|message"), nullptr);
    EXPECT_NE(tables->allowed.find("plugin:window|title"), nullptr);
    EXPECT_EQ(tables->denied.size(), 1u);
    EXPECT_NE(tables->denied.find("plugin:dialog|message"), nullptr);
}

// short_service_name drops a leading "core:" and keeps any other name as it is. command_key joins
// "plugin:", the short name, "|" and the command.
TEST(PermissionTable, ShortNamesAndKeys) {
    EXPECT_EQ(short_service_name("core:window"), "window");
    EXPECT_EQ(short_service_name("notification"), "notification");
    EXPECT_EQ(short_service_name("core"), "core");
    EXPECT_EQ(command_key("core:app", "version"), "plugin:app|version");
    EXPECT_EQ(command_key("window-state", "filename"), "plugin:window-state|filename");
}

}  // namespace
}  // namespace dorvexa::manifest
