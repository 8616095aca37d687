#pragma once

#include <string>
#include <string_view>

namespace dorvexa::platform {

// `text` (the contents of a mimeapps.list, possibly empty) with `mime_type` made to default
// to `desktop_id` in its [Default Applications] group: an existing line for the type is
// replaced, otherwise one is added at the end of the group (the group is added at the end
// when missing). Every other line stays as it was.
std::string with_default_application(std::string_view text, std::string_view mime_type,
                                     std::string_view desktop_id);

// The desktop id that [Default Applications] names first for `mime_type`, or "" when none.
std::string default_application(std::string_view text, std::string_view mime_type);

}  // namespace dorvexa::platform
