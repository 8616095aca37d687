/*
 * Builds the configuration compiled into the program from the product constants and build
 * settings. It adds two plug-in settings documents, "deep-link" and "updater", which
 * `AppConfig::plugin_settings` looks them up by. The fields with no value here are set to empty or
 * nothing explicitly.
 */
#include "manifest/app_config.h"

#include <fmt/format.h>

#include "build_settings.h"
#include "manifest/product_identity.h"

namespace dorvexa::manifest {
namespace {

Json deep_link_settings() {
    // The result is shaped as desktop → schemes → a list holding the one URL scheme of the
    // product.
    return Json{{"desktop", Json{{"schemes", Json::array({std::string(kUrlScheme)})}}}};
}

// The keys must stand in this order; it is also their byte order, which the JSON object
// keeps on its own.
Json updater_settings() {
    Json settings = Json::object();
    settings["dangerousInsecureTransportProtocol"] = true;
    settings["endpoints"] = Json::array({update_endpoint()});
    settings["pubkey"] = std::string(settings::kUpdatePublicKey);
    return settings;
}

}  // namespace

// The address is formed from the update host setting and is also the single entry of the updater's
// endpoints list.
std::string update_endpoint() {
    return fmt::format("http://{}/kelmoraAPP/latest.json", settings::kUpdateHost);
}

AppConfig make_app_config() {
    AppConfig config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kVersionText);
    config.identifier = std::string(kIdentifier);
    config.ui_folder = "../ui";
    config.dev_server_address = std::nullopt;
    config.windows = {};
    config.global_script_interface = true;
    config.content_policy = std::nullopt;
    config.isolation = std::nullopt;
    config.tray_definition = std::nullopt;
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    // These keys must match the service names that callers pass to `plugin_settings`.
    config.plugins.emplace("deep-link", deep_link_settings());
    config.plugins.emplace("updater", updater_settings());
    return config;
}

}  // namespace dorvexa::manifest
