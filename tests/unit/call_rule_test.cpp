/*
 * Tests CommandAuthority::allows, which decides a command call from the command key, whether the
 * call is local, the page URL, the window label and the web view label. One shared authority is
 * built from the real service manifests, with grant sets for example hosts. Parameterised tables
 * of calls run against it to check remote notification rules, commands for local pages, exact keys
 * and exact window labels. Later tests build small permission tables by hand to check origin
 * kinds, the order of the denied and allowed tables, very long URLs, and the rules for insert.
 */
#include <string>

#include <gtest/gtest.h>

#include "manifest/command_authority.h"
#include "manifest/permission_grants.h"
#include "manifest/service_manifests.h"

namespace dorvexa::manifest {
namespace {

// A function-local static, so the build runs once on first call and every test reads the same
// instance. The host and domain given to program_grant_sets are the ones the remote cases below
// use.
const CommandAuthority& authority() {
    static const CommandAuthority instance = [] {
        auto manifests = build_service_manifests();
        EXPECT_TRUE(manifests);
        auto tables = build_permission_tables(
            *manifests, program_grant_sets("app.dorvexa.example", "dorvexa.example"));
        EXPECT_TRUE(tables);
        return CommandAuthority(std::move(*manifests), std::move(tables->allowed),
                                std::move(tables->denied));
    }();
    return instance;
}

// A local page address. Tests pair it with both a local and a remote flag to show that the flag,
// not the URL, decides whether a call is local.
constexpr const char* kLocalPage = "dorvexa://localhost/error.html";

// One row of a parameterised table: the command key, the local flag, the page URL, one label used
// as both window and web view label, and the expected decision.
struct Call {
    const char* key;
    bool local;
    const char* url;
    const char* window;
    bool allowed;
};

// gtest finds PrintTo by name and uses it to print a failing parameter readably instead of as raw
// bytes.
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.key << " from " << (c.local ? "local " : "") << c.url << " in \"" << c.window << "\"";
}

class CallRule : public ::testing::TestWithParam<Call> {};

TEST_P(CallRule, Decides) {
    const Call& c = GetParam();
    // The same label goes in as both window and web view label; CallRuleLabels checks them
    // separately.
    EXPECT_EQ(authority().allows(c.key, CallOrigin{c.local, c.url}, c.window, c.window), c.allowed);
}

// notify is allowed from the app host over https, with any path, query or fragment, in window
// "main" but not in "splash" or "update-progress". show and permission_state are allowed from
// subdomains of the domain at any depth. The refused rows cover the bare domain, plain http,
// lookalike hosts, a user-info prefix, a backslash, an explicit port, an empty URL, about:blank,
// and a remote page that reports the local address.
INSTANTIATE_TEST_SUITE_P(
    RemoteNotification, CallRule,
    ::testing::Values(
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example/new-web/userlogin",
             "main", true},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example/", "main", true},
        Call{"plugin:notification|notify", false,
             "https://app.dorvexa.example/a/b/c?x=1&y=%20#section", "main", true},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example#only-a-fragment",
             "main", true},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example/", "splash", false},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example/", "update-progress",
             false},
        Call{"plugin:notification|show", false, "https://other.dorvexa.example/page", "main", true},
        Call{"plugin:notification|show", false, "https://a.b.dorvexa.example/page?q#h", "main",
             true},
        Call{"plugin:notification|permission_state", false, "https://x.y.z.dorvexa.example/",
             "main", true},
        // Neither the bare domain nor plain http nor a lookalike host matches.
        Call{"plugin:notification|notify", false, "https://dorvexa.example/", "main", false},
        Call{"plugin:notification|notify", false, "http://app.dorvexa.example/", "main", false},
        Call{"plugin:notification|notify", false, "http://a.dorvexa.example/", "main", false},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example.evil.test/", "main",
             false},
        Call{"plugin:notification|notify", false, "https://evildorvexa.example/", "main", false},
        Call{"plugin:notification|notify", false, "https://dorvexa.example.evil.test/", "main",
             false},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example@evil.test/", "main",
             false},
        Call{"plugin:notification|notify", false, "https://evil.test\\@app.dorvexa.example/",
             "main", false},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example:8443/", "main",
             false},
        Call{"plugin:notification|notify", false, "", "main", false},
        Call{"plugin:notification|notify", false, "about:blank", "main", false},
        // A remote page that claims the local origin's address is still remote.
        Call{"plugin:notification|notify", false, kLocalPage, "main", false}));

// Window and app commands are refused to the remote app page but allowed to the local page in
// "main". The splash and update-progress windows get no grant in these rows. Keys must match in
// full, including case and spacing, and the window label must be exactly "main".
INSTANTIATE_TEST_SUITE_P(
    LocalAndRemote, CallRule,
    ::testing::Values(
        Call{"plugin:window|title", false, "https://app.dorvexa.example/", "main", false},
        Call{"plugin:app|version", false, "https://app.dorvexa.example/", "main", false},
        Call{"plugin:window|title", true, kLocalPage, "main", true},
        Call{"plugin:app|version", true, kLocalPage, "main", true},
        Call{"plugin:notification|notify", true, kLocalPage, "main", true},
        Call{"plugin:event|listen", true, kLocalPage, "main", true},
        Call{"plugin:app|version", true, kLocalPage, "splash", false},
        Call{"plugin:app|version", true, "dorvexa://localhost/index.html", "splash", false},
        Call{"plugin:app|version", true, "dorvexa://localhost/update-progress.html",
             "update-progress", false},
        // Granted to no page at all.
        Call{"plugin:window|set_title", true, kLocalPage, "main", false},
        Call{"plugin:app|app_hide", true, kLocalPage, "main", false},
        Call{"plugin:webview|set_webview_zoom", true, kLocalPage, "main", false},
        Call{"plugin:dialog|open", true, kLocalPage, "main", false},
        Call{"plugin:opener|open_url", true, kLocalPage, "main", false},
        Call{"plugin:updater|check", true, kLocalPage, "main", false},
        Call{"plugin:autostart|enable", true, kLocalPage, "main", false},
        Call{"plugin:dialog|open", false, "https://app.dorvexa.example/", "main", false},
        // Keys are whole texts: the full service name or another case finds nothing.
        Call{"plugin:core:window|title", true, kLocalPage, "main", false},
        Call{"plugin:core:app|version", true, kLocalPage, "main", false},
        Call{"plugin:Window|title", true, kLocalPage, "main", false},
        Call{"plugin:window|title ", true, kLocalPage, "main", false},
        Call{"window|title", true, kLocalPage, "main", false},
        Call{"", true, kLocalPage, "main", false},
        // The window label "main" exactly.
        Call{"plugin:notification|notify", true, kLocalPage, "Main", false},
        Call{"plugin:notification|notify", true, kLocalPage, "MAIN", false},
        Call{"plugin:notification|notify", true, kLocalPage, " main", false},
        Call{"plugin:notification|notify", true, kLocalPage, "main ", false},
        Call{"plugin:notification|notify", true, kLocalPage, "main2", false},
        Call{"plugin:notification|notify", true, kLocalPage, "xmain", false},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example/", "Main", false},
        Call{"plugin:notification|notify", false, "https://app.dorvexa.example/", "mai", false}));

// The third argument is the window label and the fourth the web view label. Swapping which one is
// "main" flips the result, so only the window label is matched.
TEST(CallRuleLabels, OnlyTheWindowLabelCounts) {
    // A web view labelled "main" in another window gets nothing: no grant names web views.
    EXPECT_FALSE(
        authority().allows("plugin:app|version", CallOrigin{true, kLocalPage}, "other", "main"));
    EXPECT_TRUE(
        authority().allows("plugin:app|version", CallOrigin{true, kLocalPage}, "main", "other"));
}

// This build holds 17 service manifests and 108 allowed keys, with empty denied and scope tables.
TEST(CallRuleAuthority, HoldsAllManifestsAndEmptyTables) {
    EXPECT_EQ(authority().manifests().size(), 17u);
    EXPECT_EQ(authority().allowed().size(), 108u);
    EXPECT_TRUE(authority().denied().empty());
    EXPECT_TRUE(authority().scopes().empty());
}

// The refusal message has the form "Command <key> not allowed by ACL".
TEST(CallRuleAuthority, RefusalText) {
    EXPECT_EQ(refusal_text("plugin:window|title"),
              "Command plugin:window|title not allowed by ACL");
}

// Builds a grant for the given origin rule, limited to windows matching the glob "main", with no
// web view patterns and no scope.
CommandGrant grant_for(OriginRule rule) {
    CommandGrant grant{.origin_rule = std::move(rule),
                       .window_patterns = {},
                       .webview_patterns = {},
                       .scope_ref = {}};
    grant.window_patterns.push_back(*Glob::compile("main"));
    return grant;
}

// An origin rule applies only to calls of its own kind. A remote pattern that matches the local
// page's URL still refuses a local call but accepts the same URL when the call is remote, and a
// local rule refuses a remote call.
TEST(CallRuleAuthority, RemoteRulesNeverMatchLocalPagesNorLocalRulesRemoteOnes) {
    PermissionTable table;
    ASSERT_TRUE(
        table.insert("plugin:x|remote",
                     {grant_for(RemoteOrigin{*UrlPattern::compile("dorvexa://localhost/*")})}));
    ASSERT_TRUE(table.insert("plugin:x|local", {grant_for(LocalOrigin{})}));
    const CommandAuthority custom({}, std::move(table));
    EXPECT_FALSE(custom.allows("plugin:x|remote", CallOrigin{true, kLocalPage}, "main", "main"));
    EXPECT_TRUE(custom.allows("plugin:x|remote", CallOrigin{false, kLocalPage}, "main", "main"));
    EXPECT_FALSE(custom.allows("plugin:x|local", CallOrigin{false, kLocalPage}, "main", "main"));
}

TEST(CallRuleAuthority, TheDeniedTableIsConsultedFirst) {
    PermissionTable allowed, denied;
    ASSERT_TRUE(allowed.insert("plugin:x|y", {grant_for(LocalOrigin{})}));
    ASSERT_TRUE(denied.insert(
        "plugin:x|y", {grant_for(RemoteOrigin{*UrlPattern::compile("https://evil.test/*")})}));
    const CommandAuthority custom({}, std::move(allowed), std::move(denied));
    EXPECT_TRUE(custom.allows("plugin:x|y", CallOrigin{true, kLocalPage}, "main", "main"));
    ASSERT_TRUE(custom.denied().find("plugin:x|y"));

    PermissionTable allowed2, denied2;
    ASSERT_TRUE(allowed2.insert("plugin:x|y", {grant_for(LocalOrigin{})}));
    ASSERT_TRUE(denied2.insert("plugin:x|y", {grant_for(LocalOrigin{})}));
    const CommandAuthority refusing({}, std::move(allowed2), std::move(denied2));
    EXPECT_FALSE(refusing.allows("plugin:x|y", CallOrigin{true, kLocalPage}, "main", "main"));
}

// A 5000-character query does not stop the app host from matching, and the lookalike host with the
// same long tail is still refused.
TEST(CallRuleAuthority, ALongPageUrlIsStillMatched) {
    const std::string url = "https://app.dorvexa.example/page?" + std::string(5000, 'q');
    EXPECT_TRUE(
        authority().allows("plugin:notification|notify", CallOrigin{false, url}, "main", "main"));
    const std::string lookalike =
        "https://app.dorvexa.example.evil.test/page?" + std::string(5000, 'q');
    EXPECT_FALSE(authority().allows("plugin:notification|notify", CallOrigin{false, lookalike},
                                    "main", "main"));
}

// insert refuses a key that is already present and an empty grant list, so the table ends with one
// key holding one grant.
TEST(CallRuleTable, InsertRefusesDuplicatesAndEmptyLists) {
    PermissionTable table;
    EXPECT_TRUE(table.insert("plugin:x|y", {grant_for(LocalOrigin{})}));
    EXPECT_FALSE(table.insert("plugin:x|y", {grant_for(LocalOrigin{})}));
    EXPECT_FALSE(table.insert("plugin:x|z", {}));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.grant_count(), 1u);
}

}  // namespace
}  // namespace dorvexa::manifest
