#include "manifest/page_scripts.h"

namespace dorvexa::manifest {
namespace {

constexpr std::array<std::string_view, kPageScriptCount> kServices = {
    "core", "autostart", "deep-link", "dialog", "notification", "opener", "updater", "window-state",
};

}  // namespace

std::span<const std::string_view> page_script_services() {
    return kServices;
}

std::span<const std::string_view> page_scripts() {
    static const std::array<std::string_view, kPageScriptCount> scripts = [] {
        std::array<std::string_view, kPageScriptCount> texts{core_page_script()};
        for (std::size_t i = 1; i < kPageScriptCount; ++i)
            texts[i] = plugin_page_script(kServices[i]);
        return texts;
    }();
    return scripts;
}

}  // namespace dorvexa::manifest
