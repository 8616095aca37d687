#pragma once

#include <functional>

#include "base/asset_table.h"
#include "base/result.h"
#include "manifest/app_context.h"
#include "platform/application.h"

namespace dorvexa::shell {

// Exit code of a process whose application context could not be built.
inline constexpr int kManifestFailureExitCode = 101;

using ManifestBuilder = std::function<Result<manifest::AppContext>(AssetTable)>;

// Assembles the shell application in the fixed order and hands the main thread to the
// event loop. Never returns.
[[noreturn]] void run();

// `run` with its platform and manifest builder given; the start-up sequence itself.
[[noreturn]] void run_with(platform::Backend& backend, const ManifestBuilder& build_manifest);

// The shell's services, in the order they are registered.
platform::AppBuilder make_app_builder();

}  // namespace dorvexa::shell
