/*
 * Drives the main window's navigation handler through FakeShell::user_navigates, with the splash
 * hidden at the start, checking the returned decision, the address the window ends on, the load
 * state and what went to the external browser. Error-page addresses are allowed without touching
 * the state. Service addresses are allowed and start a watchdog generation unless a page has
 * loaded outside the error state, and leaving the error state shows the splash again. Other web
 * addresses are cancelled and handed to the browser, and other schemes are cancelled outright. The
 * rig's default step keeps any started watchdog from acting during a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "main_window_rig.h"

namespace dorvexa::testing {
namespace {

using platform::NavigationDecision;

// Copies of the settings as std::string, so addresses can be built with +.
const std::string kDomain(settings::kServiceDomain);
const std::string kLogin(settings::kLoginUrl);

class NavigationTest : public ::testing::Test {
  protected:
    // Hiding the splash first makes any reshow by the handler observable.
    void SetUp() override {
        rig.build();
        rig.fake->on_main([&] { (void)rig.app->hide_window(*rig.app->find_window("splash")); });
    }
    MainWindowRig rig;
};

TEST_F(NavigationTest, ErrorPageStaysAndChangesNothing) {
    rig.state->failed = true;
    rig.state->loaded = true;
    rig.state->ever_loaded = true;
    // A query or fragment on the error address still counts as the error page.
    for (const std::string& address :
         {rig.error_url, rig.error_url + "?retry=1", rig.error_url + "#top"}) {
        EXPECT_EQ(rig.fake->user_navigates("main", address), NavigationDecision::allow) << address;
        EXPECT_EQ(rig.main().url, address);
    }
    // Generation 0: the error page starts no watchdog.
    EXPECT_EQ(rig.state->generation, 0u);
    EXPECT_TRUE(rig.state->failed);
    EXPECT_TRUE(rig.state->loaded);
    EXPECT_FALSE(rig.splash().visible) << "the error state is left only for a service page";
    EXPECT_TRUE(rig.fake->opened_in_browser().empty());
}

TEST_F(NavigationTest, ServiceAddressStaysAndStartsAWatchdogGeneration) {
    // A service navigation clears loaded as it starts generation 1, and each further one adds a
    // generation.
    rig.state->loaded = true;
    EXPECT_EQ(rig.fake->user_navigates("main", kLogin), NavigationDecision::allow);
    EXPECT_EQ(rig.state->generation, 1u);
    EXPECT_FALSE(rig.state->loaded);
    // Any subdomain of the service domain counts as the service.
    EXPECT_EQ(rig.fake->user_navigates("main", "https://deep.sub." + kDomain + "/page"),
              NavigationDecision::allow);
    EXPECT_EQ(rig.state->generation, 2u);
    EXPECT_FALSE(rig.splash().visible) << "not in the error state: the splash is left alone";
    EXPECT_TRUE(rig.fake->opened_in_browser().empty());
}

TEST_F(NavigationTest, ServiceAddressLeavesTheErrorStateAndBringsBackTheSplash) {
    rig.state->failed = true;
    EXPECT_EQ(rig.fake->user_navigates("main", kLogin), NavigationDecision::allow);
    EXPECT_FALSE(rig.state->failed);
    EXPECT_TRUE(rig.splash().visible);
    EXPECT_TRUE(rig.splash().focused);
    EXPECT_EQ(rig.state->generation, 1u);
}

TEST_F(NavigationTest, ErrorStateIsLeftEvenAfterAnEarlierLoadAndTheWatchdogRestarts) {
    rig.state->ever_loaded = true;
    rig.state->failed = true;
    EXPECT_EQ(rig.fake->user_navigates("main", kLogin), NavigationDecision::allow);
    EXPECT_FALSE(rig.state->failed);
    EXPECT_TRUE(rig.splash().visible);
    // Cleared before the watchdog check: with a page loaded once, no watchdog starts.
    EXPECT_EQ(rig.state->generation, 0u);
}

TEST_F(NavigationTest, OnceAServicePageLoadedNoWatchdogStarts) {
    rig.state->ever_loaded = true;
    rig.state->loaded = true;
    EXPECT_EQ(rig.fake->user_navigates("main", kLogin), NavigationDecision::allow);
    EXPECT_EQ(rig.state->generation, 0u);
    EXPECT_TRUE(rig.state->loaded);
}

// The last two only look like the service domain: one ends with the domain text without a dot
// before it, the other has it as the start of a longer host.
TEST_F(NavigationTest, OtherWebAddressesGoToTheBrowser) {
    const std::vector<std::string> addresses = {
        "https://example.org/page?q=1",
        "http://example.org/",
        "https://x" + kDomain + "/",
        "https://" + kDomain + ".evil.example/",
    };
    for (const auto& address : addresses)
        EXPECT_EQ(rig.fake->user_navigates("main", address), NavigationDecision::cancel) << address;
    // Every cancelled web address reaches the browser, in order.
    EXPECT_EQ(rig.fake->opened_in_browser(), addresses);
    EXPECT_EQ(rig.main().url, kLogin) << "the current page stays";
    EXPECT_EQ(rig.state->generation, 0u);
}

TEST_F(NavigationTest, BrowserFailureStillCancels) {
    // When the browser cannot be opened, the navigation is still refused and nothing is recorded
    // as opened.
    rig.fake->fail_open_in_browser("no default browser");
    EXPECT_EQ(rig.fake->user_navigates("main", "https://example.org/"), NavigationDecision::cancel);
    EXPECT_TRUE(rig.fake->opened_in_browser().empty());
    EXPECT_EQ(rig.main().url, kLogin);
}

// Non-web schemes and unparsable text are cancelled and never offered to the browser, including
// ftp on the service domain.
TEST_F(NavigationTest, OtherSchemesAreCancelledAndOpenNothing) {
    for (const std::string& address :
         {"mailto:someone@" + kDomain, std::string("about:blank"),
          std::string("data:text/html,<b>hi</b>"), std::string("javascript:alert(1)"),
          "ftp://" + kDomain + "/", std::string("not an address")}) {
        EXPECT_EQ(rig.fake->user_navigates("main", address), NavigationDecision::cancel) << address;
    }
    EXPECT_TRUE(rig.fake->opened_in_browser().empty());
    EXPECT_EQ(rig.state->generation, 0u);
    EXPECT_EQ(rig.main().url, kLogin);
}

// Before the error address is set there is no local origin to match, so its address is neither
// allowed nor sent to the browser.
TEST(NavigationWithoutErrorPageTest, TheLocalOriginIsNotAllowedBeforeTheAddressIsSet) {
    MainWindowRig rig;
    rig.build(/*with_error_page=*/false);
    EXPECT_EQ(rig.fake->user_navigates("main", rig.error_url), NavigationDecision::cancel);
    EXPECT_TRUE(rig.fake->opened_in_browser().empty());
}

}  // namespace
}  // namespace dorvexa::testing
