#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manifest/service_manifest.h"

namespace dorvexa::manifest {

// A command of a service, by the service's full manifest name ("core:window", "title").
struct ServiceCommand {
    std::string service;
    std::string command;

    friend bool operator==(const ServiceCommand&, const ServiceCommand&) = default;
};

// What a permission or group stands for: the commands it allows and those it denies, each
// once, in the order the members first name them.
struct ResolvedPermissions {
    std::vector<ServiceCommand> allowed;
    std::vector<ServiceCommand> denied;
};

// Resolves a permission or group named "service:identifier" ("core:default",
// "notification:allow-notify"). The identifier "default" names the default group. A member
// without a colon refers into its own service, one with colons into the service before
// the last colon. An unknown name, or groups that refer to each other in a circle, is an
// error.
[[nodiscard]] Result<ResolvedPermissions> resolve_permission(const ManifestMap& manifests,
                                                             std::string_view qualified_name);

}  // namespace dorvexa::manifest
