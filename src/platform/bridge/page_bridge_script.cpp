/*
 * Hands out the isolated world's bridge script, kept as an embedded text.
 */
#include "platform/bridge/page_bridge_script.h"

#include "base/embedded_scripts.h"

namespace dorvexa::platform {

// ui/scripts/page-bridge.js
std::string_view bridge_world_script() {
    return embedded_scripts::kPageBridge;
}

}  // namespace dorvexa::platform
