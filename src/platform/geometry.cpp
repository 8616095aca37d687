#include "platform/geometry.h"

#include <cmath>
#include <limits>

namespace dorvexa::platform {

std::int32_t to_physical(double logical, double scale_factor) {
    const double product = logical * scale_factor;
    if (std::isnan(product))
        return 0;
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    if (product <= kMin)
        return std::numeric_limits<std::int32_t>::min();
    if (product >= kMax)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(product));
}

namespace {

// Signed 32-bit arithmetic that wraps like the machine's instead of overflowing into
// undefined behaviour: a monitor at the far edge of the range must not crash the program.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t centre_axis(std::int32_t origin, std::int32_t extent, std::int32_t length) {
    // C++ integer division truncates toward zero, which is the rule.
    return wrapping_add(origin, wrapping_sub(extent, length) / 2);
}

}  // namespace

PhysicalPosition centred_position(const Monitor& monitor, LogicalSize size) {
    const std::int32_t w = to_physical(size.width, monitor.scale_factor);
    const std::int32_t h = to_physical(size.height, monitor.scale_factor);
    return {centre_axis(monitor.position.x, monitor.size.width, w),
            centre_axis(monitor.position.y, monitor.size.height, h)};
}

}  // namespace dorvexa::platform
