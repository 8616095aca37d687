#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "manifest/service_manifest.h"

namespace dorvexa::manifest {

// The manifests of all 17 services, derived from their data. An identifier or service
// written twice is an error, so that a slip in the data cannot go unnoticed.
[[nodiscard]] Result<ManifestMap> build_service_manifests();

// The permission identifier of a command under a prefix: ("allow-", "is_enabled") gives
// "allow-is-enabled".
std::string permission_identifier(std::string_view prefix, std::string_view command);

}  // namespace dorvexa::manifest
