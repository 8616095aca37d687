#pragma once

#include <cstdint>
#include <vector>

namespace dorvexa {

// Four bytes a pixel (red, green, blue, alpha), rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace dorvexa
