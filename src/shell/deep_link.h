#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/shell.h"

namespace dorvexa::shell {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The URL schemes of the "deep-link" settings' desktop part, in list order; none without a
// settings document or a desktop part. A desktop part that is not an object whose
// "schemes" is a list of texts is an error.
Result<std::vector<std::string>> desktop_schemes(const std::optional<Json>& deep_link_settings);

// Setup step 2: registers every desktop scheme for the current user, in order; the first
// failure is the result.
Result<void> register_deep_link_schemes(const platform::ShellHandle& app);

// Setup step 3: `on_deep_link` listens to the deep-link event with a clone of the handle.
void listen_for_deep_links(const platform::ShellHandle& app);

// Whether a deep-link payload is a JSON array of texts that are all absolute addresses
// (white space around the array and its elements, nothing after it).
bool is_deep_link_payload(std::string_view payload);

// Brings the main window forward for a well-formed payload; anything else is dropped. The
// addresses themselves are data and never used.
void on_deep_link(const platform::ShellHandle& app, const std::string& payload);

}  // namespace dorvexa::shell
