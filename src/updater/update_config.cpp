/*
 * Reads the compiled build settings into an UpdateConfig and the start-up pause; the HTTP options
 * and size limits keep the defaults from the struct's own initialisers.
 */
#include "updater/update_config.h"

#include "build_settings.h"

namespace dorvexa::updater {

std::string portable_manifest_url(std::string_view update_host) {
    return "http://" + std::string(update_host) + "/kelmoraAPP/portable-latest.json";
}

UpdateConfig compiled_update_config() {
    UpdateConfig config;
    config.portable_manifest_url = portable_manifest_url(settings::kUpdateHost);
    config.public_key = std::string(settings::kUpdatePublicKey);
    // Stores the address of this build's portable target, so the pointer is only good while that
    // object lives.
    config.portable_target = &this_build_portable_target();
    return config;
}

std::chrono::milliseconds startup_update_pause() {
    return std::chrono::milliseconds(settings::kStartupUpdatePauseMs);
}

}  // namespace dorvexa::updater
