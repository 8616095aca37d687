#pragma once

#include <vector>

#include "base/rgba_image.h"

namespace dorvexa::platform::gtk {

// The program's icon at every size from 16 to 256 pixels, smallest first: the icon group's
// own images, and 128 drawn from 256 where the group has none. Made once.
const std::vector<RgbaImage>& program_icons();

// The images to offer for `icon`: every size of the program's icon when it is one of them,
// otherwise `icon` alone.
std::vector<RgbaImage> icon_sizes_for(const RgbaImage& icon);

}  // namespace dorvexa::platform::gtk
