/*
 * Turns grant sets into the allowed and denied permission tables. For each set, its permissions
 * are resolved through the manifests into command lists. Each of its origins is compiled into one
 * CommandGrant, and every such grant is appended to the list of every one of those commands under
 * the command's key. The lists gather in a std::map and reach each PermissionTable in key order
 * through fill. The first failure of a permission, a pattern or an insert ends the build and is
 * returned.
 */
#include "manifest/permission_grants.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "manifest/group_resolution.h"

namespace dorvexa::manifest {
namespace {

using GrantLists = std::map<std::string, std::vector<CommandGrant>>;

// Every grant of one origin of a set, compiled once and copied to each of its commands.
Result<CommandGrant> compile_grant(const GrantSet& set, const GrantSet::Origin& origin) {
    // Starts as a local grant. Web-view patterns stay empty and scope_ref unset, so matches_labels
    // can succeed only through a window pattern.
    CommandGrant grant{.origin_rule = LocalOrigin{},
                       .window_patterns = {},
                       .webview_patterns = {},
                       .scope_ref = {}};
    if (const auto* text = std::get_if<std::string>(&origin)) {
        auto pattern = UrlPattern::compile(*text);
        if (!pattern)
            return std::unexpected(pattern.error());
        grant.origin_rule = RemoteOrigin{std::move(*pattern)};
    }
    for (const std::string& window : set.windows) {
        auto glob = Glob::compile(window);
        if (!glob)
            return std::unexpected(glob.error());
        grant.window_patterns.push_back(std::move(*glob));
    }
    return grant;
}

void add_grants(GrantLists& lists, const std::vector<ServiceCommand>& commands,
                const std::vector<CommandGrant>& grants) {
    for (const ServiceCommand& command : commands) {
        // operator[] creates the list on a command's first grant, and appending keeps grants in
        // the order of sets, then origins. A command reached by two sets holds the grants of both.
        // A set with commands but no origins leaves an empty list here, which fill then rejects.
        auto& list = lists[command_key(command.service, command.command)];
        list.insert(list.end(), grants.begin(), grants.end());
    }
}

Result<PermissionTable> fill(GrantLists lists) {
    PermissionTable table;
    for (auto& [key, grants] : lists)
        if (auto ok = table.insert(key, std::move(grants)); !ok)
            return std::unexpected(ok.error());
    return table;
}

// The commands of a whole set, each once, whichever of its permissions names it.
struct SetCommands {
    std::vector<ServiceCommand> allowed;
    std::vector<ServiceCommand> denied;
};

// Linear search that keeps the first-seen order. A command named by two permissions of one set
// therefore gets that set's grants once, not twice.
void merge_once(std::vector<ServiceCommand>& into, const std::vector<ServiceCommand>& from) {
    for (const ServiceCommand& c : from)
        if (std::find(into.begin(), into.end(), c) == into.end())
            into.push_back(c);
}

}  // namespace

std::vector<GrantSet> program_grant_sets(std::string_view web_app_host,
                                         std::string_view service_domain) {
    return {
        GrantSet{.windows = {"main"},
                 .origins = {GrantSet::Local{}},
                 .permissions = {"core:default", "notification:default"}},
        GrantSet{.windows = {"main"},
                 .origins = {fmt::format("https://{}/*", web_app_host),
                             fmt::format("https://*.{}/*", service_domain)},
                 .permissions = {"notification:default"}},
    };
}

Result<PermissionTables> build_permission_tables(const ManifestMap& manifests,
                                                 std::span<const GrantSet> sets) {
    GrantLists allowed, denied;
    for (const GrantSet& set : sets) {
        SetCommands commands;
        for (const std::string& permission : set.permissions) {
            auto resolved = resolve_permission(manifests, permission);
            if (!resolved)
                return std::unexpected(resolved.error());
            merge_once(commands.allowed, resolved->allowed);
            merge_once(commands.denied, resolved->denied);
        }
        std::vector<CommandGrant> grants;
        for (const GrantSet::Origin& origin : set.origins) {
            auto grant = compile_grant(set, origin);
            if (!grant)
                return std::unexpected(grant.error());
            grants.push_back(std::move(*grant));
        }
        add_grants(allowed, commands.allowed, grants);
        add_grants(denied, commands.denied, grants);
    }
    // The denied table is filled only after the allowed one succeeds.
    auto allowed_table = fill(std::move(allowed));
    if (!allowed_table)
        return std::unexpected(allowed_table.error());
    auto denied_table = fill(std::move(denied));
    if (!denied_table)
        return std::unexpected(denied_table.error());
    return PermissionTables{std::move(*allowed_table), std::move(*denied_table)};
}

}  // namespace dorvexa::manifest
