/*
 * A tray icon as plain data for DesktopService::create_tray_icon: its image, tooltip and menu
 * entries, plus two callbacks, one for a picked menu entry and one for pointer events on the icon.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/rgba_image.h"

namespace dorvexa::platform {

// id is the text that set_checked takes, and the one given to on_menu_event as entry_id.
struct TrayMenuEntry {
    enum class Kind { item, check_item, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};

struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
};

// Declared here rather than included because shell.h includes this header, and the callbacks only
// need a reference.
class ShellHandle;

struct TrayIconSpec {
    std::string id;
    RgbaImage icon;
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;
    bool menu_on_left_click = false;
    // Both run on the main thread.
    std::function<void(const ShellHandle&, const std::string& entry_id)> on_menu_event;
    std::function<void(const ShellHandle&, const TrayEvent&)> on_icon_event;
};

}  // namespace dorvexa::platform
