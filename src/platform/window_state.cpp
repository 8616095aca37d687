/*
 * Reads and writes the remembered geometry and flags of windows as a versioned JSON document, and
 * decides where and how large a restored window may be on the monitors now present. Writing and
 * reading both pass every entry through the rules, so excluded labels and kinds that are not kept
 * reach neither the file nor the result. Reading stops at the first bad field of any window and
 * fails the whole document, naming the window. Sizing and placing are separate steps:
 * fit_into_work_area clamps the size to one work area, and place_on_monitors keeps the position or
 * moves it onto the primary monitor.
 */
#include "platform/window_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/json.h"

namespace dorvexa::platform {
namespace {

constexpr std::string_view kFormat = "dorvexa-window-state";
constexpr int kVersion = 1;

// Reads `key` as an integer within [min, max], narrowed to 32 bits; callers pass bounds inside the
// int32 range, so the final cast cannot wrap, and check that the key is present first. For
// example, a width of 0 against min 1 fails, and an x of -5 against the int32 minimum passes.
Result<std::int32_t> read_integer(const Json& entry, const char* key, std::int64_t min,
                                  std::int64_t max) {
    const Json& value = entry.at(key);
    if (!value.is_number_integer())
        return fail(fmt::format("\"{}\" is not an integer", key));
    // Unsigned values above the signed range read back negative; ask for their sign first.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
        return fail(fmt::format("\"{}\" is out of range", key));
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max)
        return fail(fmt::format("\"{}\" is out of range", key));
    return static_cast<std::int32_t>(number);
}

// An absent key gives an empty optional rather than false, so a flag that was never written stays
// unknown; a present value that is not a boolean, such as 1, fails.
Result<std::optional<bool>> read_flag(const Json& entry, const char* key) {
    if (!entry.contains(key))
        return std::optional<bool>{};
    const Json& value = entry.at(key);
    if (!value.is_boolean())
        return fail(fmt::format("\"{}\" is not true or false", key));
    return std::optional<bool>{value.get<bool>()};
}

// Reads a pair of integers that must come together ("width" with "height", "x" with "y").
Result<std::optional<std::pair<std::int32_t, std::int32_t>>> read_pair(
    const Json& entry, const char* first, const char* second, std::int64_t min, std::int64_t max) {
    // Only one of the pair fails, e.g. {"width": 800} without "height"; neither gives an empty
    // optional.
    const bool has_first = entry.contains(first);
    if (has_first != entry.contains(second))
        return fail(fmt::format("\"{}\" and \"{}\" must come together", first, second));
    if (!has_first)
        return std::optional<std::pair<std::int32_t, std::int32_t>>{};
    auto a = read_integer(entry, first, min, max);
    if (!a)
        return std::unexpected(a.error());
    auto b = read_integer(entry, second, min, max);
    if (!b)
        return std::unexpected(b.error());
    return std::optional<std::pair<std::int32_t, std::int32_t>>{std::pair{*a, *b}};
}

Result<SavedWindowState> read_entry(const Json& entry) {
    if (!entry.is_object())
        return fail("an entry is not an object");
    SavedWindowState state;
    // Positions span the whole int32 range because monitors left of or above the origin have
    // negative coordinates, while sizes are limited to 1..kMaxSavedExtent.
    constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

    auto size = read_pair(entry, "width", "height", 1, kMaxSavedExtent);
    if (!size)
        return std::unexpected(size.error());
    if (*size)
        state.size = PhysicalSize{(*size)->first, (*size)->second};

    auto position = read_pair(entry, "x", "y", kIntMin, kIntMax);
    if (!position)
        return std::unexpected(position.error());
    if (*position)
        state.position = PhysicalPosition{(*position)->first, (*position)->second};

    // Pairs each flag's key with the field it fills, so all four share one read and one error
    // path; each field is assigned even when the flag is absent.
    const std::pair<const char*, std::optional<bool>*> flags[] = {
        {"maximized", &state.maximized},
        {"visible", &state.visible},
        {"decorations", &state.decorations},
        {"fullscreen", &state.fullscreen}};
    for (const auto& [key, field] : flags) {
        auto flag = read_flag(entry, key);
        if (!flag)
            return std::unexpected(flag.error());
        *field = *flag;
    }
    return state;
}

}  // namespace

// An exact, case-sensitive match against every excluded label, scanned in order.
bool WindowStateRules::is_excluded(std::string_view label) const {
    return std::find(excluded.begin(), excluded.end(), label) != excluded.end();
}

// Works on its own copy of the state and returns it with the unkept kinds emptied.
SavedWindowState WindowStateRules::keep_only_kept_kinds(SavedWindowState state) const {
    if (!kinds.size)
        state.size.reset();
    if (!kinds.position)
        state.position.reset();
    if (!kinds.maximized)
        state.maximized.reset();
    if (!kinds.visible)
        state.visible.reset();
    if (!kinds.decorations)
        state.decorations.reset();
    if (!kinds.fullscreen)
        state.fullscreen.reset();
    return state;
}

std::string window_states_to_json(const WindowStates& states, const WindowStateRules& rules) {
    Json windows = Json::object();
    for (const auto& [label, saved] : states) {
        if (rules.is_excluded(label))
            continue;
        const SavedWindowState state = rules.keep_only_kept_kinds(saved);
        Json entry = Json::object();
        // Size and position are written only as whole pairs, which is what read_pair demands when
        // the file is read back.
        if (state.size) {
            entry["width"] = state.size->width;
            entry["height"] = state.size->height;
        }
        if (state.position) {
            entry["x"] = state.position->x;
            entry["y"] = state.position->y;
        }
        if (state.maximized)
            entry["maximized"] = *state.maximized;
        if (state.visible)
            entry["visible"] = *state.visible;
        if (state.decorations)
            entry["decorations"] = *state.decorations;
        if (state.fullscreen)
            entry["fullscreen"] = *state.fullscreen;
        windows[label] = std::move(entry);
    }
    // window_states_from_json compares "format" and "version" exactly, so changing either constant
    // makes files written before unreadable.
    const Json document = {
        {"format", kFormat}, {"version", kVersion}, {"windows", std::move(windows)}};
    return document.dump(2) + "\n";
}

Result<WindowStates> window_states_from_json(std::string_view text, const WindowStateRules& rules) {
    auto parsed = parse_json(text);
    if (!parsed)
        return fail(fmt::format("not JSON: {}", parsed.error().message));
    const Json& document = *parsed;
    // A missing key counts as a mismatch, not as an error of its own.
    const auto field_is = [&](const char* key, const Json& expected) {
        return document.contains(key) && document.at(key) == expected;
    };
    // The object check comes first, so a document that is an array or a number is reported as a
    // foreign file.
    if (!document.is_object() || !field_is("format", Json(kFormat)))
        return fail("not a window-state file of this program");
    if (!field_is("version", Json(kVersion)))
        return fail("a window-state file of another version");
    if (!document.contains("windows") || !document.at("windows").is_object())
        return fail("the window list is missing or not an object");

    WindowStates states;
    for (const auto& [label, entry] : document.at("windows").items()) {
        auto state = read_entry(entry);
        if (!state)
            return fail(fmt::format("window \"{}\": {}", label, state.error().message));
        // The entry is validated before the exclusion check, so a malformed entry under an
        // excluded label still fails the whole file.
        if (rules.is_excluded(label))
            continue;
        states.emplace(label, rules.keep_only_kept_kinds(std::move(*state)));
    }
    return states;
}

namespace {

struct Span {
    std::int64_t start;
    std::int64_t length;
};

// The length of the intersection of two half-open spans, zero when they are apart; 64-bit
// arithmetic keeps start plus length of 32-bit values from overflowing. {0,100} with {50,100}
// gives 50; {0,10} with {20,5} gives 10 - 20 = -10, so 0.
std::int64_t overlap(Span a, Span b) {
    const std::int64_t lo = std::max(a.start, b.start);
    const std::int64_t hi = std::min(a.start + a.length, b.start + b.length);
    return std::max<std::int64_t>(0, hi - lo);
}

bool is_on(const Monitor& monitor, PhysicalPosition position, PhysicalSize size) {
    const Span mx{monitor.position.x, monitor.size.width};
    const Span my{monitor.position.y, monitor.size.height};
    // A zero or negative size is treated as one pixel, so such a window still needs that pixel on
    // the monitor.
    const std::int64_t w = std::max(1, size.width);
    const std::int64_t h = std::max(1, size.height);
    // The top row must lie on the monitor, so a window hanging above it does not count however
    // much of it shows. On a 1920x1080 monitor at the origin, an 800x600 window at (1900, 100)
    // overlaps by only 20 columns, under the 64 required, so it is not on.
    const bool top_edge_on = position.y >= my.start && position.y < my.start + my.length;
    return top_edge_on &&
           overlap({position.x, w}, mx) >= std::min<std::int64_t>(w, kMinVisibleExtent) &&
           overlap({position.y, h}, my) >= std::min<std::int64_t>(h, kMinVisibleExtent);
}

// With origin 0, extent 1920 and length 800 the result is 0 + 1120 / 2 = 560; a length of 1920 or
// more gives the origin itself.
std::int32_t centre_or_align(std::int32_t origin, std::int32_t extent, std::int32_t length) {
    if (length >= extent)
        return origin;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(origin) + (extent - length) / 2);
}

}  // namespace

PhysicalSize fit_into_work_area(PhysicalSize size, std::optional<PhysicalPosition> position,
                                std::span<const Monitor> work_areas, std::size_t primary_index) {
    if (work_areas.empty())
        return size;
    // An out-of-range primary index falls back to the first work area.
    const Monitor* target = &work_areas[primary_index < work_areas.size() ? primary_index : 0];
    if (position) {
        // The first area whose half-open rectangle holds the saved corner wins; when none does,
        // the primary stays the target.
        for (const Monitor& area : work_areas) {
            const Span x{area.position.x, area.size.width};
            const Span y{area.position.y, area.size.height};
            if (position->x >= x.start && position->x < x.start + x.length &&
                position->y >= y.start && position->y < y.start + y.length) {
                target = &area;
                break;
            }
        }
    }
    // The max(1, …) keeps the upper bound from dropping below the lower one when an area reports a
    // zero or negative extent. A 2500x900 size into a 1920x1040 area gives 1920x900.
    return PhysicalSize{std::clamp(size.width, 1, std::max(1, target->size.width)),
                        std::clamp(size.height, 1, std::max(1, target->size.height))};
}

std::optional<PhysicalPosition> place_on_monitors(PhysicalPosition position, PhysicalSize size,
                                                  std::span<const Monitor> monitors,
                                                  std::size_t primary_index) {
    if (monitors.empty())
        return std::nullopt;
    // The first monitor that the window counts as on keeps its position unchanged.
    for (const Monitor& monitor : monitors)
        if (is_on(monitor, position, size))
            return position;
    const Monitor& primary = monitors[primary_index < monitors.size() ? primary_index : 0];
    return PhysicalPosition{centre_or_align(primary.position.x, primary.size.width, size.width),
                            centre_or_align(primary.position.y, primary.size.height, size.height)};
}

}  // namespace dorvexa::platform
