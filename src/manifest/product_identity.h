#pragma once

#include <string_view>

namespace dorvexa::manifest {

// Who the program is: compiled in, the same in every build.
inline constexpr std::string_view kProductName = "Dorvexa";
inline constexpr std::string_view kVersionText = "0.1.8";
inline constexpr std::string_view kCodeName = "kelmora";
inline constexpr std::string_view kIdentifier = "com.kelmora.desktop";
inline constexpr std::string_view kUrlScheme = "kelmora";

}  // namespace dorvexa::manifest
