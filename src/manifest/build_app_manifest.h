#pragma once

#include "base/asset_table.h"
#include "base/result.h"
#include "manifest/app_context.h"

namespace dorvexa::manifest {

// Builds the application context once at start-up, on the manifest thread. An error (a
// pattern that does not compile, a version that does not parse) ends the program with 101.
Result<AppContext> build_app_manifest(AssetTable assets);

}  // namespace dorvexa::manifest
