/*
 * Tests the saved window state: writing it to JSON, reading it back under rules that exclude some
 * labels and some kinds of state, refusing any file that is not exactly this format, and choosing
 * where a restored window goes on the current monitors. The rules apply on both paths, so a file
 * written under other rules still reads back filtered. Reading is all or nothing, and one
 * malformed entry makes the whole file an error. Placement keeps a saved position when enough of
 * the window shows and otherwise centres it on the primary, and sizes are clamped to a monitor's
 * work area.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "platform/window_state.h"

namespace dorvexa::platform {
namespace {

WindowStateRules program_rules() {
    // The first list names labels that are never saved or restored; the empty kinds keep every
    // kind of state.
    return {{"update-progress", "splash"}, {}};
}

SavedWindowState full_state() {
    // Size, position and then four flags, with a position left of the origin, as on a monitor to
    // the primary's left.
    return {PhysicalSize{1500, 900}, PhysicalPosition{-1910, 35}, false, true, true, false};
}

TEST(WindowStateFile, RoundTripsEveryKind) {
    const WindowStates states{{"main", full_state()},
                              {"other",
                               {PhysicalSize{1, 1}, PhysicalPosition{2147483647, -2147483647 - 1},
                                true, false, false, true}},
                              {"sparse",
                               {std::nullopt, PhysicalPosition{3, 4}, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt}}};
    const std::string text = window_states_to_json(states, program_rules());
    auto back = window_states_from_json(text, program_rules());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, states);
}

TEST(WindowStateFile, NeverWritesNorReadsAnExcludedLabel) {
    const WindowStates states{
        {"main", full_state()}, {"splash", full_state()}, {"update-progress", full_state()}};
    const std::string text = window_states_to_json(states, program_rules());
    // Neither excluded label appears anywhere in the text, not even inside another value.
    EXPECT_EQ(text.find("splash"), std::string::npos);
    EXPECT_EQ(text.find("update-progress"), std::string::npos);

    // A file that holds them anyway (written with other rules) gives them back to no one.
    const std::string with_all = window_states_to_json(states, {{}, {}});
    auto back = window_states_from_json(with_all, program_rules());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, (WindowStates{{"main", full_state()}}));
}

struct KindsCase {
    const char* name;
    WindowStateKinds kinds;
    SavedWindowState expected;
};

class WindowStateKindsTest : public ::testing::TestWithParam<KindsCase> {};

TEST_P(WindowStateKindsTest, KeepsOnlyTheKindsAskedFor) {
    // The rules under test filter once on writing and once on reading; the other side uses empty
    // rules that keep everything.
    const WindowStateRules rules{{}, GetParam().kinds};
    const WindowStates states{{"main", full_state()}};
    // Dropped when writing...
    auto written = window_states_from_json(window_states_to_json(states, rules), {{}, {}});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->at("main"), GetParam().expected);
    // ...and when reading a file that has them all.
    auto read = window_states_from_json(window_states_to_json(states, {{}, {}}), rules);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("main"), GetParam().expected);
}

// Every kind is off, so the expected state is fully empty.
constexpr WindowStateKinds kNone{false, false, false, false, false, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateKindsTest,
    ::testing::Values(KindsCase{"all", {}, full_state()}, KindsCase{"none", kNone, {}},
                      KindsCase{"size_only",
                                {true, false, false, false, false, false},
                                {PhysicalSize{1500, 900}, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt}},
                      KindsCase{"position_only",
                                {false, true, false, false, false, false},
                                {std::nullopt, PhysicalPosition{-1910, 35}, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt}},
                      KindsCase{"flags_only",
                                {false, false, true, true, true, true},
                                {std::nullopt, std::nullopt, false, true, true, false}},
                      KindsCase{"visible_only",
                                {false, false, false, true, false, false},
                                {std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
                                 std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFile {
    const char* name;
    std::string text;
};

class WindowStateFileRefuses : public ::testing::TestWithParam<BadFile> {};

// Any of these must refuse the whole file with a message instead of reading the entries it can.
// Sizes and positions must come in complete pairs and be whole numbers. A width of 0, a negative
// height or a width of 100001 is refused, and a position must fit in a signed 32-bit int.
TEST_P(WindowStateFileRefuses, TheWholeFile) {
    auto result = window_states_from_json(GetParam().text, program_rules());
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
}

// Wraps a windows object in the expected header, format name and version 1, so each case below
// breaks just one thing.
std::string ours(const std::string& windows) {
    return R"({"format":"dorvexa-window-state","version":1,"windows":)" + windows + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateFileRefuses,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"cut_short", ours(R"({"main":{"width":10,)")},
        BadFile{"binary", std::string("\x00\x01\xff", 3)},
        BadFile{"trailing_garbage", ours("{}") + "x"}, BadFile{"an_array", "[]"},
        // Another program's file of the same name: labels straight at the top.
        BadFile{"foreign_layout",
                R"({"main":{"width":800,"height":600,"x":0,"y":0,"maximized":false}})"},
        BadFile{"another_format", R"({"format":"something-else","version":1,"windows":{}})"},
        BadFile{"another_version", R"({"format":"dorvexa-window-state","version":2,"windows":{}})"},
        BadFile{"no_window_list", R"({"format":"dorvexa-window-state","version":1})"},
        BadFile{"window_list_not_an_object", ours("[]")},
        BadFile{"entry_not_an_object", ours(R"({"main":5})")},
        BadFile{"width_without_height", ours(R"({"main":{"width":5}})")},
        BadFile{"x_without_y", ours(R"({"main":{"x":5}})")},
        BadFile{"size_as_text", ours(R"({"main":{"width":"5","height":5}})")},
        BadFile{"fractional_position", ours(R"({"main":{"x":1.5,"y":5}})")},
        BadFile{"zero_width", ours(R"({"main":{"width":0,"height":5}})")},
        BadFile{"negative_height", ours(R"({"main":{"width":5,"height":-5}})")},
        BadFile{"absurd_width", ours(R"({"main":{"width":100001,"height":5}})")},
        BadFile{"position_beyond_32_bits", ours(R"({"main":{"x":2147483648,"y":0}})")},
        BadFile{"huge_unsigned_position", ours(R"({"main":{"x":18446744073709551615,"y":0}})")},
        BadFile{"flag_as_number", ours(R"({"main":{"maximized":1}})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStateFile, IgnoresFieldsItDoesNotKnow) {
    auto result = window_states_from_json(ours(R"({"main":{"width":5,"height":6,"zoom":2}})"),
                                          program_rules());
    ASSERT_TRUE(result) << result.error().message;
    // The unknown zoom field is skipped while the size beside it is still read.
    EXPECT_EQ(result->at("main").size, (PhysicalSize{5, 6}));
}

TEST(WindowStateFile, WritesAFileThatReadsAsJson) {
    auto json = parse_json(window_states_to_json({{"main", full_state()}}, program_rules()));
    ASSERT_TRUE(json);
    // A negative position is written as a plain JSON number.
    EXPECT_EQ((*json)["windows"]["main"]["x"], -1910);
    EXPECT_EQ((*json)["format"], "dorvexa-window-state");
}

// Two monitors: the primary at the origin, a second one to its left.
const std::vector<Monitor> kTwoMonitors{{{0, 0}, {1920, 1080}, 1.0},
                                        {{-1280, 0}, {1280, 1024}, 1.0}};

// primary is an index into the monitor list; an index past its end falls back to the first
// monitor, as the last case shows.
struct PlacementCase {
    const char* name;
    PhysicalPosition position;
    PhysicalSize size;
    std::size_t primary;
    PhysicalPosition expected;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, Case) {
    const auto& c = GetParam();
    // The fallback 560, 240 centres 800 by 600 on the primary: (1920 - 800) / 2 = 560 and (1080 -
    // 600) / 2 = 240. A window stays put when at least 64 px of it show: at x 1856 exactly 1920 -
    // 1856 = 64 px show, but at 1857 only 63. A top edge above every monitor also moves it.
    EXPECT_EQ(place_on_monitors(c.position, c.size, kTwoMonitors, c.primary), c.expected);
}

// On the second monitor as primary, the window is centred there: -1280 + (1280 - 800) / 2 = -1040
// and (1024 - 600) / 2 = 212. A window larger than the primary in both directions is put at the
// primary's origin instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        PlacementCase{"inside_the_primary_stays", {100, 200}, {800, 600}, 0, {100, 200}},
        PlacementCase{"on_the_second_monitor_stays", {-1200, 50}, {800, 600}, 0, {-1200, 50}},
        PlacementCase{"straddling_both_stays", {-400, 10}, {800, 600}, 0, {-400, 10}},
        PlacementCase{
            "mostly_off_the_right_edge_but_64_px_show", {1856, 10}, {800, 600}, 0, {1856, 10}},
        PlacementCase{"where_a_removed_monitor_was", {2500, 100}, {800, 600}, 0, {560, 240}},
        PlacementCase{"only_63_px_show", {1857, 10}, {800, 600}, 0, {560, 240}},
        PlacementCase{"title_bar_above_the_top", {100, -20}, {800, 600}, 0, {560, 240}},
        PlacementCase{"below_every_monitor", {100, 1080}, {800, 600}, 0, {560, 240}},
        PlacementCase{
            "low_with_64_px_showing_on_the_primary", {-600, 1016}, {800, 600}, 0, {-600, 1016}},
        PlacementCase{"low_with_50_px_showing", {-600, 1030}, {800, 600}, 0, {560, 240}},
        PlacementCase{
            "far_away_at_the_range_end", {2147483647, 2147483647}, {800, 600}, 0, {560, 240}},
        PlacementCase{"moved_onto_the_other_primary", {5000, 5000}, {800, 600}, 1, {-1040, 212}},
        PlacementCase{
            "larger_than_the_primary_aligns_to_it", {5000, 5000}, {2000, 1200}, 0, {0, 0}},
        PlacementCase{"small_window_fully_on", {1900, 1060}, {20, 20}, 0, {1900, 1060}},
        PlacementCase{"primary_index_out_of_range", {5000, 5000}, {800, 600}, 7, {560, 240}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Placement, NoMonitorLeavesThePlaceToTheSystem) {
    EXPECT_EQ(place_on_monitors({10, 10}, {800, 600}, {}, 0), std::nullopt);
}

// The work areas of kTwoMonitors: a panel of 40 px along the primary's bottom.
const std::vector<Monitor> kTwoWorkAreas{{{0, 0}, {1920, 1040}, 1.0},
                                         {{-1280, 0}, {1280, 1024}, 1.0}};

// Each dimension is clamped alone to the work area of the monitor under the position, or to the
// primary's work area when the position is absent or on no monitor. For example, {2500, 700} at x
// 9000 becomes {1920, 700}.
TEST(WorkAreaFit, ASizeNoMonitorCanShowIsClamped) {
    const struct {
        const char* name;
        PhysicalSize size;
        std::optional<PhysicalPosition> position;
        std::size_t primary;
        PhysicalSize expected;
    } cases[] = {
        {"fits_unchanged", {800, 600}, PhysicalPosition{100, 100}, 0, {800, 600}},
        {"absurd_on_the_primary", {99999, 99999}, PhysicalPosition{0, 0}, 0, {1920, 1040}},
        {"absurd_on_the_second", {99999, 99999}, PhysicalPosition{-1000, 10}, 0, {1280, 1024}},
        {"no_position_takes_the_primary", {99999, 99999}, std::nullopt, 1, {1280, 1024}},
        {"position_on_no_monitor_takes_the_primary",
         {2500, 700},
         PhysicalPosition{9000, 0},
         0,
         {1920, 700}},
        {"only_the_height_too_big", {1000, 5000}, PhysicalPosition{5, 5}, 0, {1000, 1040}},
        {"primary_index_out_of_range", {99999, 99999}, std::nullopt, 7, {1920, 1040}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_into_work_area(c.size, c.position, kTwoWorkAreas, c.primary), c.expected)
            << c.name;
    // With no monitor there is no area to clamp to, so the size passes through unchanged.
    EXPECT_EQ(fit_into_work_area({99999, 99999}, std::nullopt, {}, 0), (PhysicalSize{99999, 99999}))
        << "no monitor known";
}

}  // namespace
}  // namespace dorvexa::platform
