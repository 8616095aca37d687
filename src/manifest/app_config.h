#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace dorvexa::manifest {

// The configuration compiled into the program.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::filesystem::path ui_folder;
    std::optional<std::string> dev_server_address;
    std::vector<Json> windows;  // always empty: every window is built in code
    bool global_script_interface = false;
    std::optional<std::string> content_policy;
    std::optional<Json> isolation;
    std::optional<Json> tray_definition;
    // Settings documents of the plug-in services, by service name.
    std::map<std::string, Json> plugins;
    std::vector<std::filesystem::path> bundle_icons;

    // The settings document of a service, or nothing for a service without one.
    const Json* plugin_settings(const std::string& service) const {
        auto it = plugins.find(service);
        return it == plugins.end() ? nullptr : &it->second;
    }
};

// The program's configuration, with the settings documents of "deep-link" and "updater".
AppConfig make_app_config();

// The address of the updater service's manifest on the update server.
std::string update_endpoint();

}  // namespace dorvexa::manifest
