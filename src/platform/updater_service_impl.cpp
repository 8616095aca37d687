/*
 * Reads the updater settings document, finds a newer release on the update endpoints, and installs
 * a downloaded Debian package. build_updater checks the endpoints and the public key. check then
 * asks each endpoint in turn, through check_endpoint and release_from_manifest. install streams
 * the package within the size cap, verifies its minisign signature, and confirms it is a .deb. It
 * then writes the package into a new private folder, runs dpkg (directly when privileged,
 * otherwise through pkexec) and removes the folder. The UpdaterSystem supplies the privilege
 * check, the program lookup, the temporary folder and the process runner.
 */
#include "platform/updater_service_impl.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/minisign.h"
#include "base/semver.h"
#include "base/url.h"
#include "base/utf8_text.h"
#include "base/whole_file.h"
#include "build_settings.h"

namespace dorvexa::platform {
namespace {

// Used whenever the last segment of the package URL is not a plain file name.
constexpr std::string_view kFallbackInstallerName = "dorvexa-installer";
// The number of random names tried before make_private_folder gives up.
constexpr int kPrivateFolderAttempts = 16;
// dpkg runs maintainer scripts and tools from the system folders, which a user's PATH may lack.
constexpr std::string_view kInstallerPath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// pkexec's own exit codes: the user dismissed the authentication, or was not authorised.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;
// The number of installer-output bytes kept, counted from the end.
constexpr std::size_t kInstallerWordsKept = 400;

// Manifests write versions loosely ("v1.2.3 "); the comparison wants the strict form.
Result<SemVer> parse_manifest_version(std::string_view text) {
    // " v1.2.3 " becomes "1.2.3". Repeated leading v's are all removed, so "vv1.0.0" becomes
    // "1.0.0".
    std::string_view rest = trim_white_space(text);
    while (rest.starts_with('v'))
        rest.remove_prefix(1);
    return SemVer::parse(rest);
}

// Returns null both for a non-object and for a missing key, so callers treat the two the same way.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// `where` is appended to the message, such as the " for <target>" suffix that
// release_from_manifest passes, or nothing for top-level members.
Result<std::string> string_member(const Json& object, const char* key, std::string_view where) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return fail(fmt::format("the update manifest has no text \"{}\"{}", key, where));
    return value->get<std::string>();
}

// The setting is base64 of a minisign public-key file: it is decoded to text first and then
// parsed, and either failure is reported as an invalid key.
Result<minisign::PublicKey> decode_public_key(std::string_view base64_text) {
    auto text = decode_base64_text(base64_text);
    if (!text)
        return fail(fmt::format("invalid updater public key: {}", text.error().message));
    auto key = minisign::parse_public_key(*text);
    if (!key)
        return fail(fmt::format("invalid updater public key: {}", key.error().message));
    return key;
}

// The key is decoded again on each call, and the whole package is verified in memory.
Result<void> verify_package(std::string_view public_key, std::string_view signature_base64,
                            const std::vector<std::uint8_t>& package) {
    auto key = decode_public_key(public_key);
    if (!key)
        return std::unexpected(key.error());
    auto signature_text = decode_base64_text(signature_base64);
    if (!signature_text)
        return fail(fmt::format("invalid package signature: {}", signature_text.error().message));
    auto signature = minisign::parse_signature(*signature_text);
    if (!signature)
        return fail(fmt::format("invalid package signature: {}", signature.error().message));
    if (auto verified = minisign::verify(*key, *signature, package); !verified)
        return fail(
            fmt::format("the package signature does not check out: {}", verified.error().message));
    return {};
}

// A new folder that only this user may enter. create_directory fails on an existing name,
// so a folder planted by someone else is never used.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent) {
    std::random_device random;
    for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
        // The name comes from two random values, each written as at least eight hex digits.
        const auto folder = parent / fmt::format("dorvexa-update-{:08x}{:08x}", random(), random());
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
            if (ec)
                return fail(fmt::format("cannot restrict {}: {}", folder.string(), ec.message()));
            return folder;
        }
        // A name that already exists just moves on to the next attempt; any other error stops the
        // loop at once.
        if (ec && ec != std::errc::file_exists)
            return fail(
                fmt::format("cannot create a folder in {}: {}", parent.string(), ec.message()));
    }
    return fail(fmt::format("cannot create a private folder in {}", parent.string()));
}

// The last lines of what the installer wrote, enough to tell why it failed.
std::string last_words(const ProcessOutput& output) {
    // Standard error is preferred; standard output is used only when standard error is empty.
    std::string text =
        output.standard_error.empty() ? output.standard_output : output.standard_error;
    // Trailing newlines and spaces are removed before the length is measured.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.size() > kInstallerWordsKept) {
        // With 1000 bytes, start is 600. If byte 600 is a continuation byte (10xxxxxx), start
        // moves forward to the next lead byte, so slightly fewer than 400 bytes may be kept, after
        // an ellipsis.
        std::size_t start = text.size() - kInstallerWordsKept;
        // Not in the middle of a UTF-8 sequence.
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        text = "…" + text.substr(start);
    }
    // Newlines become spaces so the text fits in a one-line error message.
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

}  // namespace

UpdateSizeLimits compiled_update_size_limits() {
    return {.manifest_bytes = kMaxUpdateManifestBytes,
            .package_bytes = settings::kMaxUpdatePackageBytes};
}

// An ar archive whose first member is named debian-binary. The size check requires the magic plus
// one 60-byte member header, and only the first 13 bytes of that header's name field are compared.
bool is_debian_package(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kArMagic = "!<arch>\n";
    constexpr std::string_view kFirstMember = "debian-binary";
    if (bytes.size() < kArMagic.size() + 60)
        return false;
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                kArMagic.size() + kFirstMember.size());
    return head.starts_with(kArMagic) && head.substr(kArMagic.size()) == kFirstMember;
}

Result<ProcessSpec> debian_install_command(const std::filesystem::path& package, bool privileged,
                                           const ProgramFinder& find_program) {
    // dpkg is looked up first, so its absence is reported even when pkexec is missing too.
    const auto dpkg = find_program("dpkg");
    if (!dpkg)
        return fail("cannot install the update: the package installer dpkg is not available");
    ProcessSpec spec;
    if (privileged) {
        spec.program = dpkg->string();
        spec.args = {"-i", package.string()};
        // This branch runs dpkg with the system PATH and non-interactive prompts. The unprivileged
        // branch below leaves dpkg to pkexec.
        spec.environment = {std::string(kInstallerPath), "DEBIAN_FRONTEND=noninteractive"};
        return spec;
    }
    const auto pkexec = find_program("pkexec");
    if (!pkexec)
        return fail(
            "cannot install the update: pkexec, which asks for the administrator's permission, is "
            "not "
            "available");
    spec.program = pkexec->string();
    spec.args = {dpkg->string(), "-i", package.string()};
    return spec;
}

std::optional<std::string> installation_failure(const ProcessSpec& command,
                                                const ProcessOutput& output) {
    if (output.exit_code == 0)
        return std::nullopt;
    // The check goes by the program's file name alone, so any path ending in pkexec counts. A
    // dismissed prompt adds no output to the message, while a refusal adds the installer's last
    // words.
    const bool through_pkexec = std::filesystem::path(command.program).filename() == "pkexec";
    if (through_pkexec && output.exit_code == kPkexecDismissed)
        return fmt::format(
            "the installation was refused: the administrator's permission was not given (pkexec "
            "exit {})",
            output.exit_code);
    if (through_pkexec && output.exit_code == kPkexecNotAuthorised)
        return fmt::format(
            "the installation was refused: not authorised to install packages (pkexec exit {}): {}",
            output.exit_code, last_words(output));
    // Any other non-zero exit, whether it comes from dpkg or from pkexec, is reported as a dpkg
    // failure.
    return fmt::format("dpkg -i failed (exit {}): {}", output.exit_code, last_words(output));
}

// "endpoints" (a list of texts) and "pubkey" are required, and the insecure-transport flag is
// optional, defaulting to false. An empty endpoint list passes here; build_updater refuses it.
Result<UpdaterSettings> parse_updater_settings(const Json& document) {
    UpdaterSettings settings;
    const Json* endpoints = member(document, "endpoints");
    if (!endpoints || !endpoints->is_array())
        return fail("updater settings: \"endpoints\" must be a list");
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string())
            return fail("updater settings: every endpoint must be a text");
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    const Json* pubkey = member(document, "pubkey");
    if (!pubkey || !pubkey->is_string())
        return fail("updater settings: \"pubkey\" must be a text");
    settings.pubkey = pubkey->get<std::string>();
    if (const Json* insecure = member(document, "dangerousInsecureTransportProtocol")) {
        if (!insecure->is_boolean())
            return fail(
                "updater settings: \"dangerousInsecureTransportProtocol\" must be a boolean");
        settings.dangerous_insecure_transport = insecure->get<bool>();
    }
    return settings;
}

Result<UpdaterService> updater_service_from_settings(const Json* settings_document,
                                                     std::string current_version,
                                                     UpdaterSystem system,
                                                     http::ClientOptions http) {
    if (!settings_document)
        return fail("the configuration has no updater settings");
    auto settings = parse_updater_settings(*settings_document);
    if (!settings)
        return std::unexpected(settings.error());
    // kThisBuildUpdateTarget selects which "platforms" entry of a manifest this build reads.
    return UpdaterService(std::move(*settings), std::move(current_version), std::move(system),
                          std::string(kThisBuildUpdateTarget), std::move(http));
}

std::string installer_file_name(std::string_view package_url) {
    auto url = parse_url(package_url);
    if (!url)
        return std::string(kFallbackInstallerName);
    std::string_view path = url->path;
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool plain = !name.empty() && name.size() <= 128 && name.front() != '.' &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                       });
    return plain ? std::string(name) : std::string(kFallbackInstallerName);
}

UpdaterService::UpdaterService(UpdaterSettings settings, std::string current_version,
                               UpdaterSystem system, std::string target, http::ClientOptions http,
                               UpdateSizeLimits limits)
    : m_settings(std::move(settings)),
      m_current_version(std::move(current_version)),
      m_system(std::move(system)),
      m_target(std::move(target)),
      m_http(http),
      m_limits(limits) {}

Result<Updater> UpdaterService::build_updater(
    std::optional<std::vector<std::string>> replacement_endpoints) const {
    Updater updater;
    // A replacement list takes the place of the configured endpoints; the two are not merged.
    updater.endpoints =
        replacement_endpoints ? std::move(*replacement_endpoints) : m_settings.endpoints;
    if (updater.endpoints.empty())
        return fail("no update endpoint is configured");
    for (const auto& endpoint : updater.endpoints) {
        auto url = parse_url(endpoint);
        if (!url)
            return fail(
                fmt::format("invalid update endpoint \"{}\": {}", endpoint, url.error().message));
        // The scheme must be exactly "https" unless the settings allow insecure transport.
        if (url->scheme != "https" && !m_settings.dangerous_insecure_transport)
            return fail(fmt::format(
                "the update endpoint \"{}\" does not use https, and insecure transport is "
                "not allowed",
                endpoint));
    }
    // The key is decoded here only to reject a bad one early; the updater stores the base64 text.
    if (auto key = decode_public_key(m_settings.pubkey); !key)
        return std::unexpected(key.error());
    updater.pubkey = m_settings.pubkey;
    updater.current_version = m_current_version;
    return updater;
}

// The first endpoint that answers wins, whether it reports a release or nothing newer. Only when
// every endpoint fails is the last error reported.
Result<std::optional<ReleaseInfo>> UpdaterService::check(const Updater& updater) const {
    std::optional<Error> last_error;
    for (const auto& endpoint : updater.endpoints) {
        auto answer = check_endpoint(endpoint);
        if (answer)
            return answer;
        last_error = answer.error();
    }
    // "no endpoint" is used only for an updater with an empty list, which build_updater never
    // returns.
    return fail(
        fmt::format("update check failed: {}", last_error ? last_error->message : "no endpoint"));
}

Result<std::optional<ReleaseInfo>> UpdaterService::check_endpoint(
    const std::string& endpoint) const {
    http::Client client(m_http);
    // The manifest body is capped at m_limits.manifest_bytes.
    auto body = client.get(endpoint, m_limits.manifest_bytes);
    if (!body)
        return std::unexpected(body.error());
    // Invalid UTF-8 is converted loosely instead of stopping the parse.
    return release_from_manifest(to_utf8_lossy(*body), m_current_version, m_target);
}

Result<std::optional<ReleaseInfo>> release_from_manifest(std::string_view body,
                                                         std::string_view current_version,
                                                         std::string_view target) {
    auto document = parse_json(body);
    if (!document)
        return fail(fmt::format("the update manifest is not JSON: {}", document.error().message));
    if (!document->is_object())
        return fail("the update manifest is not a JSON object");

    auto version_text = string_member(*document, "version", "");
    if (!version_text)
        return std::unexpected(version_text.error());
    auto remote = parse_manifest_version(*version_text);
    if (!remote)
        return fail(
            fmt::format("the update manifest's version is invalid: {}", remote.error().message));
    auto current = parse_manifest_version(current_version);
    if (!current)
        return fail(fmt::format("the running version is invalid: {}", current.error().message));
    // Equal or older versions give an empty result, not an error, and the platforms entry is not
    // looked at. Current 1.2.3 against remote 1.2.3 gives nothing.
    if (!(*remote > *current))
        return std::optional<ReleaseInfo>{};

    const Json* platforms = member(*document, "platforms");
    const Json* entry = platforms ? member(*platforms, std::string(target).c_str()) : nullptr;
    if (!entry || !entry->is_object())
        return fail(fmt::format("the update manifest has no entry for {}", target));
    const std::string where = fmt::format(" for {}", target);
    auto url = string_member(*entry, "url", where);
    if (!url)
        return std::unexpected(url.error());
    // A loose text would be read by the HTTP client as a host name ("not a url" becomes
    // http://not/), so only a whole web address is taken.
    if (auto package = parse_url(*url); !package ||
                                        (package->scheme != "http" && package->scheme != "https") ||
                                        package->host.empty())
        return fail(fmt::format(
            "the update manifest's package address{} is not an absolute http or https URL", where));
    auto signature = string_member(*entry, "signature", where);
    if (!signature)
        return std::unexpected(signature.error());

    ReleaseInfo release;
    // The version is kept as the manifest writes it, without trimming or removing the v.
    release.version = *version_text;
    release.current_version = std::string(current_version);
    // Notes are optional; a non-text value is ignored.
    if (const Json* notes = member(*document, "notes"); notes && notes->is_string())
        release.notes = notes->get<std::string>();
    release.download_url = *url;
    release.signature = *signature;
    release.raw_manifest = std::move(*document);
    return std::optional<ReleaseInfo>(std::move(release));
}

Result<void> UpdaterService::install(const Updater& updater, const ReleaseInfo& release,
                                     const ChunkCallback& on_chunk,
                                     const FinishCallback& on_finish) const {
    // The whole package is held in memory until it has been written out.
    std::vector<std::uint8_t> package;
    std::optional<std::uint64_t> total;
    http::Client client(m_http);
    http::StreamHandlers handlers;
    handlers.max_body_bytes = m_limits.package_bytes;
    // The total comes from the response's content length when it has one and stays empty
    // otherwise.
    handlers.on_head = [&](const http::ResponseHead& head) {
        total = head.content_length;
        // Within the cap, checked before this runs.
        if (total)
            package.reserve(static_cast<std::size_t>(*total));
    };
    // The caller gets each chunk's size together with the total, which is empty when it is
    // unknown, so it can add up the progress.
    handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
        package.insert(package.end(), chunk.begin(), chunk.end());
        if (on_chunk)
            on_chunk(chunk.size(), total);
    };
    if (auto downloaded = client.get_streamed(release.download_url, handlers); !downloaded)
        return std::unexpected(downloaded.error());
    // on_finish is called when the download ends, before the signature is checked.
    if (on_finish)
        on_finish();

    // Nothing is written or started before the package is known to come from the key holder.
    if (auto verified = verify_package(updater.pubkey, release.signature, package); !verified)
        return std::unexpected(verified.error());

    if (!is_debian_package(package))
        return fail("the update package is not a Debian package (.deb)");
    // is_privileged is asked on each call, so the probe below and the real command agree only if
    // privilege does not change in between.
    auto command_for = [&](const std::filesystem::path& file) {
        return debian_install_command(file, m_system.is_privileged(), m_system.find_program);
    };
    // A missing installer fails before anything is written.
    if (auto command = command_for("/"); !command)
        return std::unexpected(command.error());

    // The folder is created in the system's temporary folder, with a new random name.
    auto folder = make_private_folder(m_system.temp_dir());
    if (!folder)
        return std::unexpected(folder.error());
    // The steps run inside a lambda so that the folder is removed below whatever their outcome.
    auto installed = [&]() -> Result<void> {
        const auto file = *folder / installer_file_name(release.download_url);
        if (auto written = write_whole_file(file, package); !written)
            return std::unexpected(written.error());
        // Swapping with an empty vector frees the package's memory before the installer runs.
        std::vector<std::uint8_t>().swap(package);
        auto command = command_for(file);
        if (!command)
            return std::unexpected(command.error());
        // The process is started, its output captured and waited for, and the exit code judged by
        // installation_failure.
        auto output = m_system.run_and_wait(*command);
        if (!output)
            return fail(
                fmt::format("cannot start the package installer: {}", output.error().message));
        if (auto failure = installation_failure(*command, *output))
            return fail(*failure);
        return {};
    }();
    // Errors while removing the folder are ignored; the result of the installation is what gets
    // returned.
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return installed;
}

}  // namespace dorvexa::platform
