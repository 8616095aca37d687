/*
 * Expands a permission or group name into the commands it allows and denies. `resolve_permission`
 * splits off the service, and `resolve_into` recurses through group members, adding each command
 * once to shared lists in the order first seen. A permission entry contributes its command lists
 * directly. A group contributes its members, each resolved in turn, with the nesting depth bounded
 * so that circles end as errors. The first failing member aborts the whole resolution.
 */
#include "manifest/group_resolution.h"

#include <algorithm>

#include <fmt/format.h>

namespace dorvexa::manifest {
namespace {

// Deeper than any real nesting (core's default group is two levels); a circle reaches it.
constexpr int kMaxDepth = 16;

// The linear search keeps the first-mention order that `ResolvedPermissions` promises and drops
// repeats.
void add_once(std::vector<ServiceCommand>& list, std::string_view service,
              const std::string& command) {
    const auto same = [&](const ServiceCommand& c) {
        return c.service == service && c.command == command;
    };
    if (std::none_of(list.begin(), list.end(), same))
        list.push_back({std::string(service), command});
}

Result<void> resolve_into(const ManifestMap& manifests, std::string_view service,
                          std::string_view identifier, int depth, ResolvedPermissions& out) {
    // Depth 0 is the name asked for, so nesting past 16 levels fails. A group listing itself
    // recurses until it reaches depth 17.
    if (depth > kMaxDepth)
        return fail(fmt::format("permission groups refer to each other in a circle at \"{}:{}\"",
                                service, identifier));
    const auto manifest = manifests.find(std::string(service));
    if (manifest == manifests.end())
        return fail(fmt::format("no service \"{}\"", service));

    // A permission entry wins over a group of the same identifier; groups are looked at only when
    // no permission has it.
    if (const auto entry = manifest->second.permissions.find(std::string(identifier));
        entry != manifest->second.permissions.end()) {
        for (const std::string& command : entry->second.commands_allow)
            add_once(out.allowed, service, command);
        for (const std::string& command : entry->second.commands_deny)
            add_once(out.denied, service, command);
        return {};
    }
    const PermissionGroup* group = nullptr;
    if (const auto named = manifest->second.groups.find(std::string(identifier));
        named != manifest->second.groups.end())
        group = &named->second;
    else if (identifier == "default" && manifest->second.default_group)
        group = &*manifest->second.default_group;
    if (group == nullptr)
        return fail(fmt::format("service \"{}\" has no permission \"{}\"", service, identifier));

    for (const std::string& member : group->members) {
        // Splitting at the last colon lets service names hold colons: "core:window:allow-x"
        // resolves as service "core:window" with identifier "allow-x".
        const std::size_t colon = member.rfind(':');
        const std::string_view member_service =
            colon == std::string::npos ? service : std::string_view(member).substr(0, colon);
        const std::string_view member_id = colon == std::string::npos
                                               ? std::string_view(member)
                                               : std::string_view(member).substr(colon + 1);
        // The first member error returns at once. Commands already added stay in `out`, but
        // `resolve_permission` discards `out` on error.
        if (auto ok = resolve_into(manifests, member_service, member_id, depth + 1, out); !ok)
            return ok;
    }
    return {};
}

}  // namespace

Result<ResolvedPermissions> resolve_permission(const ManifestMap& manifests,
                                               std::string_view qualified_name) {
    const std::size_t colon = qualified_name.rfind(':');
    // The name must have text on both sides of its last colon: "core", ":default" and "core:" are
    // all refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualified_name.size())
        return fail(fmt::format("\"{}\" does not name a service and a permission", qualified_name));
    ResolvedPermissions out;
    if (auto ok = resolve_into(manifests, qualified_name.substr(0, colon),
                               qualified_name.substr(colon + 1), 0, out);
        !ok)
        return std::unexpected(ok.error());
    return out;
}

}  // namespace dorvexa::manifest
