#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvexa::platform {

// Whether the argument is a link of one of the schemes: "<scheme>:" at its start, the
// scheme compared without regard to ASCII case. Nothing else of it is looked at.
bool is_link_of(std::string_view argument, std::span<const std::string> schemes);

// The payload of the deep-link event for a start's arguments: a JSON array of the
// arguments that are links of the schemes, in their order (bytes that are not UTF-8 are
// replaced), or nothing when no argument is such a link.
std::optional<std::string> deep_link_payload(std::span<const std::string> arguments,
                                             std::span<const std::string> schemes);

}  // namespace dorvexa::platform
