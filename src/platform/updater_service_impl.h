#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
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

// The full path of a program found on the search path; nothing when there is none.
using ProgramFinder = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

// What the updater service needs of the system. A backend fills it from itself.
struct UpdaterSystem {
    std::function<std::filesystem::path()> temp_dir;
    // Runs the process to its end, the calling thread waiting, and yields its exit code and output.
    std::function<Result<ProcessOutput>(const ProcessSpec&)> run_and_wait;
    ProgramFinder find_program;
    // Whether this process may install a package itself (root); otherwise pkexec asks for it.
    std::function<bool()> is_privileged;
};

// The configuration's "updater" document: "endpoints" (a list of texts), "pubkey" (a text)
// and, optionally, "dangerousInsecureTransportProtocol" (a boolean).
Result<UpdaterSettings> parse_updater_settings(const Json& document);

// The shell's updater service, written on base/ so that every backend uses the same one.
//
// The service manifest has the shape of the portable manifest: "version", "notes",
// "pub_date", and "platforms" → target key → "url", "signature" (base64 of a minisign
// signature file). The package is a Debian package (.deb). It is installed only after its
// signature checks out with the configured key: it is written into a new private folder under
// the temporary folder and handed to the system's package installer (`dpkg -i`, through
// `pkexec` when this process is not root), which the service waits for; the folder is removed
// afterwards. The caller restarts the program once the installation has succeeded.
class UpdaterService {
  public:
    UpdaterService(UpdaterSettings settings, std::string current_version, UpdaterSystem system,
                   std::string target = std::string(kThisBuildUpdateTarget),
                   http::ClientOptions http = {},
                   UpdateSizeLimits limits = compiled_update_size_limits());

    // The configured endpoints, or `replacement_endpoints` when given. Every endpoint must be
    // an absolute URL; one that is not https is refused unless the settings allow insecure
    // transport. The public key must decode and parse.
    Result<Updater> build_updater(
        std::optional<std::vector<std::string>> replacement_endpoints) const;
    // Tries the endpoints in order (a manifest over the manifest cap is refused); the first that
    // answers with a valid manifest decides. Nothing when its version does not rank above the
    // current one.
    Result<std::optional<ReleaseInfo>> check(const Updater& updater) const;
    // Downloads the package (at most the package cap; calling `on_chunk` for every piece and
    // `on_finish` once after the last), verifies it and installs it. Success means the new
    // version is installed.
    Result<void> install(const Updater& updater, const ReleaseInfo& release,
                         const ChunkCallback& on_chunk, const FinishCallback& on_finish) const;

  private:
    Result<std::optional<ReleaseInfo>> check_endpoint(const std::string& endpoint) const;

    UpdaterSettings m_settings;
    std::string m_current_version;
    UpdaterSystem m_system;
    std::string m_target;
    http::ClientOptions m_http;
    UpdateSizeLimits m_limits;
};

// The service as a backend builds it: from the configuration's "updater" settings document
// (absent is an error), the package version and the backend's own system operations.
Result<UpdaterService> updater_service_from_settings(const Json* settings_document,
                                                     std::string current_version,
                                                     UpdaterSystem system,
                                                     http::ClientOptions http = {});

// Whether the bytes are a Debian binary package: an ar archive whose first member is
// "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> bytes);

// The command that installs the Debian package at `package`: dpkg itself when `privileged`,
// otherwise dpkg through pkexec, which asks for the administrator's permission. A missing
// program is an error that says which.
Result<ProcessSpec> debian_install_command(const std::filesystem::path& package, bool privileged,
                                           const ProgramFinder& find_program);

// What a finished installer command means: nothing when it installed the package, otherwise
// the error text (a refusal by pkexec says so, a failure of dpkg carries its last words).
std::optional<std::string> installation_failure(const ProcessSpec& command,
                                                const ProcessOutput& output);

// A service manifest's body (as UTF-8) read against the running version: the release it
// offers for `target`, or nothing when its version does not rank above the running one.
Result<std::optional<ReleaseInfo>> release_from_manifest(std::string_view body,
                                                         std::string_view current_version,
                                                         std::string_view target);

// The file name the installer is written under: the last path segment of the package's
// address when it is a plain file name, otherwise a fixed name.
std::string installer_file_name(std::string_view package_url);

}  // namespace dorvexa::platform
