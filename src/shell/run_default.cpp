#include "manifest/build_app_manifest.h"
#include "shell/run.h"

// Kept apart from run_with, so that tests of the start-up sequence link without a backend.
namespace dorvexa::shell {

void run() {
    auto backend = platform::make_backend();
    run_with(*backend,
             [](AssetTable assets) { return manifest::build_app_manifest(std::move(assets)); });
}

}  // namespace dorvexa::shell
