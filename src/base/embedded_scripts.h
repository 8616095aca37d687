#pragma once

#include <string_view>

// The page-side scripts of ui/scripts/, compiled in at build time (tools/dorvexa_embed.cpp,
// "scripts"). The one-line ones are joined from their file's lines by the build; the file is
// the source, readable and runnable by node as it stands.
namespace dorvexa::embedded_scripts {

// The page scripts of every web view (manifest/page_scripts.h), one line each.
extern const std::string_view kCore;
extern const std::string_view kAutostart;
extern const std::string_view kDeepLink;
extern const std::string_view kDialog;
extern const std::string_view kNotification;
extern const std::string_view kOpener;
extern const std::string_view kUpdater;
extern const std::string_view kWindowState;

// The page bridge's isolated-world script (platform/bridge/page_bridge_script.h), one line.
extern const std::string_view kPageBridge;
// The navigation events hook of the main window (platform/navigation_hook.h), one line, with
// the placeholder kAppSchemePlaceholder for the application's own scheme.
extern const std::string_view kNavigationHook;
inline constexpr std::string_view kAppSchemePlaceholder = "'APP_SCHEME'";

// The main window's initialisation script (shell/init_script.h), as written.
extern const std::string_view kInitScript;

}  // namespace dorvexa::embedded_scripts
