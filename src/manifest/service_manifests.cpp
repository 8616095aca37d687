/*
 * Builds the manifest map from the static service data. For each service, derive makes the default
 * group and an "allow-" and a "deny-" entry per command, then adds the hand-written extra entries;
 * build_service_manifests collects the results by service name. Every insertion is a map emplace
 * whose failure on an existing key becomes an error, so the first repeated permission identifier
 * or service name stops the whole build and no partial map is returned.
 */
#include "manifest/service_manifests.h"

#include <fmt/format.h>

#include "manifest/service_manifest_data.h"

namespace dorvexa::manifest {
namespace {

Result<void> add_entry(ServiceManifest& manifest, std::string_view service, PermissionEntry entry) {
    // The key is copied out before the entry is moved in, so the map key never depends on a
    // moved-from entry.
    std::string key = entry.identifier;
    if (!manifest.permissions.emplace(std::move(key), std::move(entry)).second)
        return fail(fmt::format("service \"{}\": a permission is written twice", service));
    return {};
}

PermissionEntry rule_entry(std::string_view prefix, std::string_view command) {
    PermissionEntry entry;
    entry.identifier = permission_identifier(prefix, command);
    (prefix == "allow-" ? entry.commands_allow : entry.commands_deny).emplace_back(command);
    return entry;
}

Result<ServiceManifest> derive(const ServiceData& data) {
    ServiceManifest manifest;
    PermissionGroup group{.identifier = "default", .description = "", .members = {}};
    for (std::string_view command : data.group_commands)
        group.members.push_back(permission_identifier("allow-", command));
    for (std::string_view member : data.extra_members)
        group.members.emplace_back(member);
    manifest.default_group = std::move(group);

    // Group and other commands get the same pair of entries; the split only decides group
    // membership. For example, "is_enabled" yields "allow-is-enabled" and "deny-is-enabled".
    for (auto commands : {data.group_commands, data.other_commands}) {
        for (std::string_view command : commands) {
            for (std::string_view prefix : {"allow-", "deny-"})
                if (auto ok = add_entry(manifest, data.name, rule_entry(prefix, command)); !ok)
                    return std::unexpected(ok.error());
        }
    }
    for (const ExtraEntry& extra : data.extra_entries) {
        PermissionEntry entry;
        entry.identifier = extra.identifier;
        if (!extra.allows.empty())
            entry.commands_allow.emplace_back(extra.allows);
        if (!extra.denies.empty())
            entry.commands_deny.emplace_back(extra.denies);
        // scope_allow stays an empty optional when there are no URLs, so such an entry differs
        // from one holding an empty list.
        if (!extra.scope_urls.empty()) {
            entry.scope_allow.emplace();
            for (std::string_view url : extra.scope_urls)
                entry.scope_allow->push_back(Json{{"url", url}});
        }
        if (auto ok = add_entry(manifest, data.name, std::move(entry)); !ok)
            return std::unexpected(ok.error());
    }
    return manifest;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    for (char c : command)
        identifier.push_back(c == '_' ? '-' : c);
    return identifier;
}

Result<ManifestMap> build_service_manifests() {
    ManifestMap map;
    // The first failing service or duplicate name ends the loop with its error.
    for (const ServiceData& data : service_data()) {
        auto manifest = derive(data);
        if (!manifest)
            return std::unexpected(manifest.error());
        if (!map.emplace(std::string(data.name), std::move(*manifest)).second)
            return fail(fmt::format("service \"{}\" is written twice", data.name));
    }
    return map;
}

}  // namespace dorvexa::manifest
