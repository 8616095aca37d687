/*
 * Tests centred_position and to_physical. to_physical multiplies a logical length by the scale,
 * drops the fraction toward zero, clamps to the int32 range and maps NaN to 0. centred_position
 * uses it to place a window of a given logical size in the middle of a monitor given as origin,
 * physical size and scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/geometry.h"

namespace dorvexa::platform {
namespace {

struct CentringCase {
    const char* name;
    Monitor monitor;
    LogicalSize size;
    PhysicalPosition expected;
};

class CentringTest : public ::testing::TestWithParam<CentringCase> {};

TEST_P(CentringTest, PlacesTheWindowInTheMiddleOfItsMonitor) {
    const auto& c = GetParam();
    EXPECT_EQ(centred_position(c.monitor, c.size), c.expected);
}

// For example, at scale 1.5 the 500 by 384 splash becomes 750 by 576, and (1920 - 750) / 2 = 585
// and (1080 - 576) / 2 = 252. For the monitor at x = -1920, the result is -1920 + (1920 - 500) / 2
// = -1210.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentringTest,
    ::testing::Values(
        CentringCase{
            "splash_at_1_5_on_1920x1080", {{0, 0}, {1920, 1080}, 1.5}, {500, 384}, {585, 252}},
        CentringCase{
            "splash_at_1_0_on_1366x768", {{0, 0}, {1366, 768}, 1.0}, {500, 384}, {433, 192}},
        // 601 - 750 = -149; -149 / 2 drops its fraction toward zero: -74, not -75.
        CentringCase{"narrower_monitor_truncates_toward_zero",
                     {{0, 0}, {601, 1080}, 1.5},
                     {500, 384},
                     {-74, 252}},
        CentringCase{"monitor_left_of_the_primary",
                     {{-1920, 0}, {1920, 1080}, 1.0},
                     {500, 384},
                     {-1210, 348}},
        CentringCase{
            "progress_window_at_1_5", {{0, 0}, {1920, 1080}, 1.5}, {460, 260}, {615, 345}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToPhysical, DropsTheFractionTowardZero) {
    EXPECT_EQ(to_physical(500, 1.5), 750);
    EXPECT_EQ(to_physical(384, 1.25), 480);
    // 333 * 1.5 = 499.5 truncates to 499, and its negative to -499, not -500.
    EXPECT_EQ(to_physical(333, 1.5), 499);  // 499.5
    EXPECT_EQ(to_physical(-333, 1.5), -499);
}

TEST(ToPhysical, ClampsAndMapsNotANumberToZero) {
    EXPECT_EQ(to_physical(500, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(to_physical(500, std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(to_physical(-500, std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int32_t>::min());
    // A scale of 1e12 gives 5e14, which is beyond the int32 range and clamps to the maximum.
    EXPECT_EQ(to_physical(500, 1e12), std::numeric_limits<std::int32_t>::max());
}

TEST(Centring, ExtremeMonitorValuesDoNotOverflowIntoUndefinedBehaviour) {
    const Monitor huge{{std::numeric_limits<std::int32_t>::max(), 0},
                       {std::numeric_limits<std::int32_t>::max(), 10},
                       1e12};
    // Only that it is computed (sanitizer builds catch signed overflow); the value wraps.
    (void)centred_position(huge, {500, 384});
}

}  // namespace
}  // namespace dorvexa::platform
