#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace dorvexa::platform {

// The compiled settings of the updater service (the configuration's "updater" document).
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    bool dangerous_insecure_transport = false;
    std::string pubkey;  // base64 of a minisign public-key file
};

// A configured updater: the endpoints it will try, in order.
struct Updater {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string current_version;
};

// A newer release found by `updater_check`.
struct ReleaseInfo {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    Json raw_manifest;
    std::string download_url;
    std::string signature;  // base64 of the minisign signature file
};

// The most an update server may send. A manifest is a few hundred bytes; no real one comes
// near the cap. The package cap is a build setting (smaller in test builds); it also bounds
// an executable unpacked from a portable package.
inline constexpr std::uint64_t kMaxUpdateManifestBytes = 1 << 20;
struct UpdateSizeLimits {
    std::uint64_t manifest_bytes = kMaxUpdateManifestBytes;
    std::uint64_t package_bytes = 0;
};
// The manifest cap and this build's package cap.
UpdateSizeLimits compiled_update_size_limits();

using ChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

}  // namespace dorvexa::platform
