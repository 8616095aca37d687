#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "platform/updater_service.h"
#include "updater/portable_target.h"

namespace dorvexa::updater {

// What the update checks take from the build: the portable manifest's address, the public
// key text (base64 of a minisign public-key file), the operating system's portable form and
// the HTTP client's limits. Tests give their own.
struct UpdateConfig {
    std::string portable_manifest_url;
    std::string public_key;
    const PortableTarget* portable_target = nullptr;
    http::ClientOptions http;
    platform::UpdateSizeLimits limits = platform::compiled_update_size_limits();
};

// "http://" + host + "/kelmoraAPP/portable-latest.json"
std::string portable_manifest_url(std::string_view update_host);

// The compiled settings: the update server's host, the update public key, this build's form.
UpdateConfig compiled_update_config();

// The start-up check's pause before it checks.
std::chrono::milliseconds startup_update_pause();

}  // namespace dorvexa::updater
