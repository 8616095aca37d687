#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "platform/updater_service.h"

namespace dorvexa::platform {

// The key of this build inside a manifest's "platforms".
inline constexpr std::string_view kThisBuildUpdateTarget = "linux-x86_64";

// What the updater service needs of the system. A backend fills it from itself.
struct UpdaterSystem {
    std::function<std::filesystem::path()> temp_dir;
    // Starts the process detached and does not wait for it.
    std::function<Result<void>(const ProcessSpec&)> spawn_detached;
    // Ends the program with the code; does not return (a test double may throw).
    std::function<void(int code)> exit;
};

// The configuration's "updater" document: "endpoints" (a list of texts), "pubkey" (a text)
// and, optionally, "dangerousInsecureTransportProtocol" (a boolean).
Result<UpdaterSettings> parse_updater_settings(const Json& document);

// The shell's updater service, written on base/ so that every backend uses the same one.
//
// The service manifest has the shape of the portable manifest: "version", "notes",
// "pub_date", and "platforms" → target key → "url", "signature" (base64 of a minisign
// signature file). A package is installed only after its signature checks out with the
// configured key; the installer is then written into a new private folder under the
// temporary folder, started detached, and the program ends with exit code 0.
class UpdaterService {
  public:
    UpdaterService(UpdaterSettings settings, std::string current_version, UpdaterSystem system,
                   std::string target = std::string(kThisBuildUpdateTarget),
                   http::ClientOptions http = {});

    // The configured endpoints, or `replacement_endpoints` when given. Every endpoint must be
    // an absolute URL; one that is not https is refused unless the settings allow insecure
    // transport. The public key must decode and parse.
    Result<Updater> build_updater(
        std::optional<std::vector<std::string>> replacement_endpoints) const;
    // Tries the endpoints in order; the first that answers with a valid manifest decides.
    // Nothing when its version does not rank above the current one.
    Result<std::optional<ReleaseInfo>> check(const Updater& updater) const;
    // Downloads the package (calling `on_chunk` for every piece and `on_finish` once after
    // the last), verifies it, writes and starts the installer, and ends the program.
    Result<void> install(const Updater& updater, const ReleaseInfo& release,
                         const ChunkCallback& on_chunk, const FinishCallback& on_finish) const;

  private:
    Result<std::optional<ReleaseInfo>> check_endpoint(const std::string& endpoint) const;

    UpdaterSettings m_settings;
    std::string m_current_version;
    UpdaterSystem m_system;
    std::string m_target;
    http::ClientOptions m_http;
};

// The service as a backend builds it: from the configuration's "updater" settings document
// (absent is an error), the package version and the backend's own system operations.
Result<UpdaterService> updater_service_from_settings(const Json* settings_document,
                                                     std::string current_version,
                                                     UpdaterSystem system,
                                                     http::ClientOptions http = {});

// The file name the installer is written under: the last path segment of the package's
// address when it is a plain file name, otherwise a fixed name.
std::string installer_file_name(std::string_view package_url);

}  // namespace dorvexa::platform
