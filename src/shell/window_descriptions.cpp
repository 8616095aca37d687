/*
 * Builds the descriptions the platform layer turns into the program's two windows: the splash
 * through the shared card-window helper, and the main window field by field with its handlers
 * moved in. It also builds the main window's user agent by appending a version to a fixed prefix.
 */
#include "shell/window_descriptions.h"

#include "manifest/product_identity.h"
#include "platform/card_window.h"
#include "shell/init_script.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {
namespace {

constexpr std::string_view kUserAgentPrefix =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0.0.0 Safari/537.36 Kelmora-Desktop/";

}  // namespace

platform::WindowDescription splash_window_description() {
    return platform::card_window_description(std::string(kSplashLabel), "index.html",
                                             std::string(manifest::kProductName), kSplashSize);
}

platform::WindowDescription main_window_description(const Url& start, std::string user_agent,
                                                    MainWindowHandlers handlers) {
    platform::WindowDescription d;
    d.label = std::string(kMainLabel);
    d.content = platform::RemoteUrl{start.text};
    d.title = std::string(manifest::kProductName);
    d.inner_size = kMainSize;
    d.min_inner_size = kMainMinSize;
    // Built hidden, and nothing here shows it, so whoever opens it must show it later.
    d.visible = false;
    d.user_agent = std::move(user_agent);
    d.initialization_script = std::string(kMainInitScript);
    d.on_navigation = std::move(handlers.on_navigation);
    d.on_page_load = std::move(handlers.on_page_load);
    d.on_load_failed = std::move(handlers.on_load_failed);
    return d;
}

std::string main_user_agent(std::string_view version) {
    // The prefix already ends in a slash, so version "1.2.3" is appended directly, with no
    // separator added.
    std::string agent(kUserAgentPrefix);
    agent += version;
    return agent;
}

}  // namespace dorvexa::shell
