#pragma once

#include <optional>
#include <string>

namespace dorvexa::platform {

enum class DialogKind { info, warning, error };

// A modal message dialog. Without labels it has the plain OK button; with an ok_label
// alone one custom button; with both, an accepting and a declining button.
struct MessageDialog {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::info;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

}  // namespace dorvexa::platform
