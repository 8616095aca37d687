#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "manifest/permission_table.h"
#include "manifest/service_manifest.h"

namespace dorvexa::manifest {

// A set of permissions granted together: to pages of each of its origins (the local
// origin, or a remote URL pattern) in windows whose labels match `windows`.
struct GrantSet {
    struct Local {};
    using Origin = std::variant<Local, std::string>;  // a remote origin is its pattern's text

    std::vector<std::string> windows;
    std::vector<Origin> origins;
    std::vector<std::string> permissions;  // "service:identifier", groups included
};

// The program's grants: the local pages of "main" get the default groups of "core" and
// "notification"; the service's pages in "main" ("https://" + web-app host + "/*" and
// "https://*." + service domain + "/*") the default group of "notification" alone.
std::vector<GrantSet> program_grant_sets(std::string_view web_app_host,
                                         std::string_view service_domain);

struct PermissionTables {
    PermissionTable allowed;
    PermissionTable denied;
};

// Resolves the grant sets through the manifests: every command a set allows gets one
// grant per origin of the set, in the order of the sets and their origins; every command
// a set denies does the same in the denied table. All patterns are compiled here; one
// that does not compile, or a permission the manifests lack, is an error.
[[nodiscard]] Result<PermissionTables> build_permission_tables(const ManifestMap& manifests,
                                                               std::span<const GrantSet> sets);

}  // namespace dorvexa::manifest
