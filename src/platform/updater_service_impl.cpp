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

namespace dorvexa::platform {
namespace {

constexpr std::string_view kFallbackInstallerName = "dorvexa-installer";
constexpr int kPrivateFolderAttempts = 16;

// Manifests write versions loosely ("v1.2.3 "); the comparison wants the strict form.
Result<SemVer> parse_manifest_version(std::string_view text) {
    std::string_view rest = trim_white_space(text);
    while (rest.starts_with('v'))
        rest.remove_prefix(1);
    return SemVer::parse(rest);
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<std::string> string_member(const Json& object, const char* key, std::string_view where) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return fail(fmt::format("the update manifest has no text \"{}\"{}", key, where));
    return value->get<std::string>();
}

Result<minisign::PublicKey> decode_public_key(std::string_view base64_text) {
    auto text = decode_base64_text(base64_text);
    if (!text)
        return fail(fmt::format("invalid updater public key: {}", text.error().message));
    auto key = minisign::parse_public_key(*text);
    if (!key)
        return fail(fmt::format("invalid updater public key: {}", key.error().message));
    return key;
}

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
        const auto folder = parent / fmt::format("dorvexa-update-{:08x}{:08x}", random(), random());
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
            if (ec)
                return fail(fmt::format("cannot restrict {}: {}", folder.string(), ec.message()));
            return folder;
        }
        if (ec && ec != std::errc::file_exists)
            return fail(
                fmt::format("cannot create a folder in {}: {}", parent.string(), ec.message()));
    }
    return fail(fmt::format("cannot create a private folder in {}", parent.string()));
}

}  // namespace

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
                               UpdaterSystem system, std::string target, http::ClientOptions http)
    : m_settings(std::move(settings)),
      m_current_version(std::move(current_version)),
      m_system(std::move(system)),
      m_target(std::move(target)),
      m_http(http) {}

Result<Updater> UpdaterService::build_updater(
    std::optional<std::vector<std::string>> replacement_endpoints) const {
    Updater updater;
    updater.endpoints =
        replacement_endpoints ? std::move(*replacement_endpoints) : m_settings.endpoints;
    if (updater.endpoints.empty())
        return fail("no update endpoint is configured");
    for (const auto& endpoint : updater.endpoints) {
        auto url = parse_url(endpoint);
        if (!url)
            return fail(
                fmt::format("invalid update endpoint \"{}\": {}", endpoint, url.error().message));
        if (url->scheme != "https" && !m_settings.dangerous_insecure_transport)
            return fail(fmt::format(
                "the update endpoint \"{}\" does not use https, and insecure transport is "
                "not allowed",
                endpoint));
    }
    if (auto key = decode_public_key(m_settings.pubkey); !key)
        return std::unexpected(key.error());
    updater.pubkey = m_settings.pubkey;
    updater.current_version = m_current_version;
    return updater;
}

Result<std::optional<ReleaseInfo>> UpdaterService::check(const Updater& updater) const {
    std::optional<Error> last_error;
    for (const auto& endpoint : updater.endpoints) {
        auto answer = check_endpoint(endpoint);
        if (answer)
            return answer;
        last_error = answer.error();
    }
    return fail(
        fmt::format("update check failed: {}", last_error ? last_error->message : "no endpoint"));
}

Result<std::optional<ReleaseInfo>> UpdaterService::check_endpoint(
    const std::string& endpoint) const {
    http::Client client(m_http);
    auto body = client.get(endpoint);
    if (!body)
        return std::unexpected(body.error());
    auto document = parse_json(to_utf8_lossy(*body));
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
    auto current = parse_manifest_version(m_current_version);
    if (!current)
        return fail(fmt::format("the running version is invalid: {}", current.error().message));
    if (!(*remote > *current))
        return std::optional<ReleaseInfo>{};

    const Json* platforms = member(*document, "platforms");
    const Json* entry = platforms ? member(*platforms, m_target.c_str()) : nullptr;
    if (!entry || !entry->is_object())
        return fail(fmt::format("the update manifest has no entry for {}", m_target));
    const std::string where = fmt::format(" for {}", m_target);
    auto url = string_member(*entry, "url", where);
    if (!url)
        return std::unexpected(url.error());
    auto signature = string_member(*entry, "signature", where);
    if (!signature)
        return std::unexpected(signature.error());

    ReleaseInfo release;
    release.version = *version_text;
    release.current_version = m_current_version;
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
    std::vector<std::uint8_t> package;
    std::optional<std::uint64_t> total;
    http::Client client(m_http);
    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) {
        total = head.content_length;
        if (total)
            package.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*total, 1ull << 30)));
    };
    handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
        package.insert(package.end(), chunk.begin(), chunk.end());
        if (on_chunk)
            on_chunk(chunk.size(), total);
    };
    if (auto downloaded = client.get_streamed(release.download_url, handlers); !downloaded)
        return std::unexpected(downloaded.error());
    if (on_finish)
        on_finish();

    // Nothing is written or started before the package is known to come from the key holder.
    if (auto verified = verify_package(updater.pubkey, release.signature, package); !verified)
        return std::unexpected(verified.error());

    auto folder = make_private_folder(m_system.temp_dir());
    if (!folder)
        return std::unexpected(folder.error());
    const auto installer = *folder / installer_file_name(release.download_url);
    if (auto written = write_whole_file(installer, package); !written)
        return std::unexpected(written.error());
    std::error_code ec;
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all, ec);
    if (ec)
        return fail(fmt::format("cannot make {} executable: {}", installer.string(), ec.message()));

    ProcessSpec spec;
    spec.program = installer.string();
    spec.working_dir = *folder;
    if (auto started = m_system.spawn_detached(spec); !started)
        return fail(fmt::format("cannot start the installer {}: {}", installer.string(),
                                started.error().message));
    m_system.exit(0);
    return {};
}

}  // namespace dorvexa::platform
