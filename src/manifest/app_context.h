#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/asset_table.h"
#include "base/rgba_image.h"
#include "manifest/app_config.h"
#include "manifest/command_authority.h"
#include "manifest/product_info.h"

namespace dorvexa::manifest {

// Everything the shell application is built from; made once, then only read.
struct AppContext {
    AppConfig config;
    std::unique_ptr<const AssetTable> assets;
    std::optional<RgbaImage> default_window_icon;
    ProductInfo package_info;
    CommandAuthority authority;
    // The page scripts every page receives, in order; constant texts, not copies.
    std::span<const std::string_view> page_scripts;
    std::optional<std::filesystem::path> config_folder;
};

}  // namespace dorvexa::manifest
