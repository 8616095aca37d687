#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/application.h"
#include "platform/geometry.h"

namespace dorvexa::platform {

inline constexpr std::string_view kWindowStateFileName = "window-state.json";

// What is remembered of one window. Sizes and positions are in physical pixels; the size
// is the inner size, the position the top-left corner of the window's frame. The size and
// position are those of the window's normal (not maximized, not fullscreen) geometry, so a
// maximized window comes back maximized over the place it will return to.
struct SavedWindowState {
    std::optional<PhysicalSize> size;
    std::optional<PhysicalPosition> position;
    std::optional<bool> maximized;
    std::optional<bool> visible;
    std::optional<bool> decorations;
    std::optional<bool> fullscreen;
    friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// By window label.
using WindowStates = std::map<std::string, SavedWindowState>;

// The settings the program gives the service: labels never saved nor restored, and which
// kinds of state are kept.
struct WindowStateRules {
    std::vector<std::string> excluded;
    WindowStateKinds kinds;

    bool is_excluded(std::string_view label) const;
    // The state with the kinds that are not kept dropped.
    SavedWindowState keep_only_kept_kinds(SavedWindowState state) const;
};

// The largest width or height taken from a file; anything beyond is not a real window.
inline constexpr std::int32_t kMaxSavedExtent = 100'000;

// The whole file as text: excluded labels and kinds that are not kept are left out.
std::string window_states_to_json(const WindowStates& states, const WindowStateRules& rules);

// Parses a file written by window_states_to_json. A text that is not JSON, or JSON that is
// not this format (another program's file, a field of the wrong type or out of range),
// fails as a whole: a half-trusted file is worse than none. Excluded labels and kinds that
// are not kept are dropped from the result.
[[nodiscard]] Result<WindowStates> window_states_from_json(std::string_view text,
                                                           const WindowStateRules& rules);

// A window counts as on a monitor when its top edge lies within the monitor's height and
// a square of kMinVisibleExtent pixels of it (the whole window, when smaller) shows there.
inline constexpr std::int32_t kMinVisibleExtent = 64;

// Where a restored window goes: its own position when it is on one of the monitors;
// otherwise centred on the primary monitor (top-left aligned to it when the window is
// larger). Nothing when no monitor is known: the system places the window. An out-of-range
// primary index falls back to the first monitor.
std::optional<PhysicalPosition> place_on_monitors(PhysicalPosition position, PhysicalSize size,
                                                  std::span<const Monitor> monitors,
                                                  std::size_t primary_index);

// The size a restored window takes: the saved size, no wider or taller than the work area of
// the monitor it goes to (the one whose area holds its saved top-left corner, else the
// primary). `work_areas` are the monitors' work areas, in the monitors' order. Unchanged when
// no monitor is known.
PhysicalSize fit_into_work_area(PhysicalSize size, std::optional<PhysicalPosition> position,
                                std::span<const Monitor> work_areas, std::size_t primary_index);

}  // namespace dorvexa::platform
