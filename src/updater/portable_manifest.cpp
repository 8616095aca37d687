/*
 * Reads the portable update manifest from JSON text into an UpdateManifest. It checks version, the
 * platform's entry, that entry's url and its signature in that order, failing with a message at
 * the first gap. The optional min_version and notes are taken only when they are strings.
 */
#include "updater/portable_manifest.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/url.h"

namespace dorvexa::updater {
namespace {

// Looks up an object member by key, giving null for a non-object or a missing key, so callers can
// chain lookups without checking types first.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

Result<UpdateManifest> parse_portable_manifest(std::string_view body, std::string_view platform_key,
                                               std::string_view missing_entry_message) {
    auto document = parse_json(body);
    if (!document)
        return fail(fmt::format("更新清单解析失败: {}", document.error().message));

    UpdateManifest manifest;
    auto version = string_member(*document, "version");
    if (!version)
        return fail("清单缺少 version");
    manifest.version = std::move(*version);

    const Json* platforms = member(*document, "platforms");
    // A missing "platforms" and a missing or non-object entry end the same way, with the caller's
    // message.
    const Json* entry = platforms ? member(*platforms, platform_key) : nullptr;
    if (!entry || !entry->is_object())
        return fail(std::string(missing_entry_message));

    auto url = string_member(*entry, "url");
    if (!url)
        return fail("清单缺少下载地址");

    auto signature = string_member(*entry, "signature");
    if (!signature)
        return fail("清单缺少签名");
    manifest.signature = std::move(*signature);

    // A loose text would be read by the HTTP client as a host name ("not a url" becomes
    // http://not/), so only a whole web address is taken.
    if (auto package = parse_url(*url); !package ||
                                        (package->scheme != "http" && package->scheme != "https") ||
                                        package->host.empty())
        return fail("清单的下载地址不是完整的 http 或 https 地址");
    // The url is stored as written, not in its parsed form; the parse only decides whether it is
    // accepted.
    manifest.url = std::move(*url);

    manifest.min_version = string_member(*document, "min_version");
    manifest.notes = string_member(*document, "notes");
    return manifest;
}

}  // namespace dorvexa::updater
