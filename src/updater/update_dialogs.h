#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dialogs.h"

namespace dorvexa::updater {

// Used instead of the notes when a manifest carries none.
inline constexpr std::string_view kNoNotes = "（无更新说明）";

// Limits, in characters, of what a manifest or an error puts into a dialog or a log line. No
// real release comes near them; they keep a hostile or broken manifest (it comes over plain
// HTTP) from stalling the event loop while the text is laid out.
inline constexpr std::size_t kMaxNotesChars = 4000;
inline constexpr std::size_t kMaxVersionChars = 64;
inline constexpr std::size_t kMaxErrorChars = 1000;
// Follows a text that was cut.
inline constexpr std::string_view kCutMark = "…（已截断）";

// The text as it is when it has at most `max_chars` characters (code points of UTF-8), else its
// first `max_chars` characters followed by kCutMark.
std::string cut_text(std::string_view text, std::size_t max_chars);
std::optional<std::string> cut_optional(const std::optional<std::string>& text,
                                        std::size_t max_chars);

platform::MessageDialog up_to_date_dialog();
platform::MessageDialog update_available_dialog(std::string_view version, std::string_view current,
                                                std::string_view notes);
platform::MessageDialog forced_update_dialog(std::string_view version, std::string_view notes);
platform::MessageDialog installer_failure_dialog(std::string_view error);
platform::MessageDialog portable_failure_dialog(std::string_view error);

}  // namespace dorvexa::updater
