#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/asset_table.h"

namespace dorvexa::platform::gtk {

// The application's own local origin: embedded files live at kAppScheme://localhost/<path>.
inline constexpr const char* kAppScheme = "dorvexa";
inline constexpr std::string_view kAppOrigin = "dorvexa://localhost";

// The address of an embedded page by its asset path without the leading "/".
std::string app_page_url(std::string_view path);

// Serves the asset table on the application's scheme in `context`, and marks the scheme as
// a secure, local origin. The table must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace dorvexa::platform::gtk
