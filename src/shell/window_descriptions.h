#pragma once

#include <string>
#include <string_view>

#include "base/url.h"
#include "platform/geometry.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace dorvexa::shell {

inline constexpr platform::LogicalSize kSplashSize{500, 384};
inline constexpr platform::LogicalSize kMainSize{1280, 800};
inline constexpr platform::LogicalSize kMainMinSize{960, 640};

// The splash: a small frameless, transparent card on top of everything, showing the embedded
// splash page with the web view's own user agent.
platform::WindowDescription splash_window_description();

struct MainWindowHandlers {
    platform::NavigationHandler on_navigation;
    platform::PageLoadHandler on_page_load;
    platform::LoadFailureHandler on_load_failed{};
};

// The main window, built hidden on `start` (the parsed login address) with the program's user
// agent, the initialisation script and the two handlers.
platform::WindowDescription main_window_description(const Url& start, std::string user_agent,
                                                    MainWindowHandlers handlers);

// The main window's user agent: a desktop browser's, then the program's token and version.
std::string main_user_agent(std::string_view version);

}  // namespace dorvexa::shell
