#pragma once

#include "base/asset_table.h"

namespace dorvexa::shell {

// The embedded files (ui/), generated at build time.
AssetTable embedded_assets();

}  // namespace dorvexa::shell
