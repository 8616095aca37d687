#pragma once

#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

#include "base/asset_table.h"
#include "base/result.h"
#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {

struct WebContextOptions {
    // The application data folder; the engine's data and cache live below it.
    std::filesystem::path app_data_dir;
    // The folder holding the web-process extension.
    std::filesystem::path web_extension_dir;
    // The navigation gate the extension reports to.
    std::string gate_socket_name;
};

// The one web context every window of the program shares: the embedded files on the
// application's origin, the web-process extension, and the engine's folders under the
// application data folder (never the engine's defaults in the home folder).
Result<GObjectPtr<WebKitWebContext>> make_web_context(const WebContextOptions& options,
                                                      const AssetTable& assets);

// The file name of the web-process extension library.
inline constexpr const char* kWebExtensionFile = "libdorvexa-web-extension.so";

}  // namespace dorvexa::platform::gtk
