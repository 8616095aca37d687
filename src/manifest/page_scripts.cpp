/*
 * Maps a service name to its embedded script text and keeps the list of all script texts, built
 * once, in the order of kServices, so index i of page_scripts() is the script of
 * page_script_services()[i].
 */
#include "manifest/page_scripts.h"

#include "base/embedded_scripts.h"

namespace dorvexa::manifest {
namespace {

constexpr std::array<std::string_view, kPageScriptCount> kServices = {
    "core", "autostart", "deep-link", "dialog", "notification", "opener", "updater", "window-state",
};

}  // namespace

std::string_view core_page_script() {
    return embedded_scripts::kCore;
}

std::string_view plugin_page_script(std::string_view service) {
    using namespace embedded_scripts;
    if (service == "autostart")
        return kAutostart;
    if (service == "deep-link")
        return kDeepLink;
    if (service == "dialog")
        return kDialog;
    if (service == "notification")
        return kNotification;
    if (service == "opener")
        return kOpener;
    if (service == "updater")
        return kUpdater;
    if (service == "window-state")
        return kWindowState;
    // Any other name gives an empty view, and that includes "core".
    return {};
}

std::span<const std::string_view> page_script_services() {
    return kServices;
}

std::span<const std::string_view> page_scripts() {
    // Built on the first call only: a function-local static is initialized once, even when first
    // calls run at the same time.
    static const std::array<std::string_view, kPageScriptCount> scripts = [] {
        std::array<std::string_view, kPageScriptCount> texts{core_page_script()};
        for (std::size_t i = 1; i < kPageScriptCount; ++i)
            texts[i] = plugin_page_script(kServices[i]);
        return texts;
    }();
    return scripts;
}

}  // namespace dorvexa::manifest
