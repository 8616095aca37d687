#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/rgba_image.h"

namespace dorvexa::manifest {

// The system's large-icon size on this platform (the width and height the default window
// icon is loaded at).
int system_large_icon_size();

// The default window icon: the icon group 32512 of the executable, loaded at
// `large_icon_size` (a value below 1 counts as 32), turned into RGBA pixels. Any failure
// gives nothing.
std::optional<RgbaImage> make_default_window_icon(std::span<const std::uint8_t> icon_group,
                                                  int large_icon_size);

// Every image of an icon group at its own size, smallest first, one per size: what a desktop
// picks from for each place it shows the program (title bars, task switchers, app grids, the
// tray, each at its scale). Images that do not decode are left out.
std::vector<RgbaImage> icon_group_images(std::span<const std::uint8_t> icon_group);

// The executable's icon group (icons/icon.ico compiled in).
std::span<const std::uint8_t> icon_group_resource();

}  // namespace dorvexa::manifest
