#pragma once

#include <string_view>

namespace dorvexa::shell {

// The program's windows, reached by these labels.
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSplashLabel = "splash";

}  // namespace dorvexa::shell
