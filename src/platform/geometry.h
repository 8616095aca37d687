#pragma once

#include <cstdint>

namespace dorvexa::platform {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

// A monitor in physical pixels with its scale factor (physical pixels per logical pixel).
struct Monitor {
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
};

// Logical length times scale, dropped toward zero to a signed 32-bit integer,
// clamped to its range, 0 when the product is not a number.
std::int32_t to_physical(double logical, double scale_factor);

// Where a window of the given logical size goes to sit centred on the monitor:
// X + (W - w) / 2 and Y + (H - h) / 2 in signed 32-bit arithmetic, dividing toward zero.
PhysicalPosition centred_position(const Monitor& monitor, LogicalSize size);

}  // namespace dorvexa::platform
