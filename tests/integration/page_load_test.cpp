/*
 * Checks the main window's page-load handler as the rig wires it. A finished service page records
 * a successful load, clears the error state and the retries, hides the splash, and shows and
 * focuses main. A finished error page only swaps the windows. A started event, an unreadable
 * address or a page from another origin changes nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "main_window_rig.h"

namespace dorvexa::testing {
namespace {

const std::string kLogin(settings::kLoginUrl);

class PageLoadTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.build(); }

    // The splash still in front and main still hidden, as the rig builds them.
    void expect_unchanged_windows() {
        EXPECT_TRUE(rig.splash().visible);
        EXPECT_FALSE(rig.main().visible);
    }
    void expect_main_shown() {
        EXPECT_FALSE(rig.splash().visible);
        EXPECT_TRUE(rig.main().visible);
        EXPECT_TRUE(rig.main().focused);
    }

    MainWindowRig rig;
};

TEST_F(PageLoadTest, ServicePageFinishMarksTheStateLoadedAndShowsMain) {
    rig.state->failed = true;
    // Retries left over must be reset by a successful load.
    ASSERT_TRUE(rig.state->add_retry_if_below(2));
    ASSERT_TRUE(rig.state->add_retry_if_below(2));
    rig.fake->finish_load("main");
    EXPECT_TRUE(rig.state->ever_loaded);
    EXPECT_TRUE(rig.state->loaded);
    EXPECT_FALSE(rig.state->failed);
    EXPECT_EQ(rig.state->retries(), 0u);
    expect_main_shown();
}

TEST_F(PageLoadTest, ErrorPageFinishShowsMainAndTouchesNoFlag) {
    rig.state->failed = true;
    ASSERT_TRUE(rig.state->add_retry_if_below(2));
    // Moves main onto the error page, so the finish reports the error address.
    ASSERT_EQ(rig.fake->user_navigates("main", rig.error_url), platform::NavigationDecision::allow);
    rig.fake->finish_load("main");
    expect_main_shown();
    EXPECT_FALSE(rig.state->ever_loaded);
    EXPECT_FALSE(rig.state->loaded);
    EXPECT_TRUE(rig.state->failed);
    // The retry taken earlier stays counted.
    EXPECT_EQ(rig.state->retries(), 1u);
}

TEST_F(PageLoadTest, StartedLoadDoesNothing) {
    rig.fake->on_main(
        [&] { rig.main().description.on_page_load(platform::PageLoadEvent::started); });
    expect_unchanged_windows();
    EXPECT_FALSE(rig.state->loaded);
}

TEST_F(PageLoadTest, UnreadableAddressCountsAsEmptyAndChangesNothing) {
    // From here on window_url fails, so the handler works with an empty address, which matches no
    // origin.
    rig.fake->fail_window_url("the web view is gone");
    rig.fake->finish_load("main");
    expect_unchanged_windows();
    EXPECT_FALSE(rig.state->loaded);
    EXPECT_FALSE(rig.state->ever_loaded);
}

TEST(PageLoadOtherOriginTest, AFinishedPageOfAnotherOriginChangesNothing) {
    MainWindowRig rig;
    rig.build();
    // A main window whose page came from elsewhere (the navigation rule never lets one in,
    // but a page load reports whatever the window shows).
    rig.fake->on_main([&] {
        (void)rig.app->close_window(*rig.app->find_window("main"));
        platform::WindowDescription main;
        main.label = "main";
        main.content = platform::RemoteUrl{"https://example.org/"};
        main.visible = false;
        // Only the page-load handler is wired; no navigation handler stands in front of the
        // foreign page.
        main.on_page_load = shell::make_main_page_load_handler(rig.app, rig.state, rig.error_page);
        (void)rig.app->build_window(std::move(main));
    });
    rig.fake->finish_load("main");
    EXPECT_TRUE(rig.splash().visible);
    EXPECT_FALSE(rig.main().visible);
    EXPECT_FALSE(rig.state->loaded);
    EXPECT_FALSE(rig.state->ever_loaded);
}

}  // namespace
}  // namespace dorvexa::testing
