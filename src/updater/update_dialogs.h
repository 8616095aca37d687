#pragma once

#include <string_view>

#include "platform/dialogs.h"

namespace dorvexa::updater {

// Used instead of the notes when a manifest carries none.
inline constexpr std::string_view kNoNotes = "（无更新说明）";

platform::MessageDialog up_to_date_dialog();
platform::MessageDialog update_available_dialog(std::string_view version, std::string_view current,
                                                std::string_view notes);
platform::MessageDialog forced_update_dialog(std::string_view version, std::string_view notes);
platform::MessageDialog installer_failure_dialog(std::string_view error);
platform::MessageDialog portable_failure_dialog(std::string_view error);

}  // namespace dorvexa::updater
