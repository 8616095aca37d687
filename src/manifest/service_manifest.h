#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace dorvexa::manifest {

// The target platforms a permission may be limited to. No permission of ours is.
enum class TargetPlatform { os_linux, os_macos, os_windows, os_android, os_ios };

// One permission of a service: the commands it allows or denies, and scope values.
struct PermissionEntry {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
    std::optional<std::vector<TargetPlatform>> platforms;
    std::optional<std::uint64_t> version;

    friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// A named set of permissions and groups. A member "x" names a permission or group of the
// same service; "service:x" one of another service ("core:app:default").
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;

    friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

// What a service lets pages call through it.
struct ServiceManifest {
    std::optional<PermissionGroup> default_group;
    std::map<std::string, PermissionEntry> permissions;  // by identifier, byte order
    std::map<std::string, PermissionGroup> groups;       // besides the default group
    std::optional<Json> scope_schema;
};

// Every service's manifest by service name, in byte order.
using ManifestMap = std::map<std::string, ServiceManifest>;

}  // namespace dorvexa::manifest
