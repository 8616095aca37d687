#pragma once

#include <string_view>

namespace dorvexa::shell {

// The product's display name: window titles, the tray tooltip, the desktop shortcut and the
// notification texts all use this one text.
inline constexpr std::string_view kProductName = "Dorvexa";

}  // namespace dorvexa::shell
