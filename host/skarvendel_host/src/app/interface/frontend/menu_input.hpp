#pragma once
// The front end's command flow. `handle_frontend_input` copies the core's front-end record every frame,
// decides whether the host is in charge of the screen and whether it draws it, follows the core's
// selection, moves the host's focus by keys, pad, wheel and pointer, and sends the core select, back, focus and
// delete commands with the record's revision; while the host draws a screen the core gets an empty frame
// of input, except on a text entry, whose keys and text the core takes. A text page's keys and wheel scroll
// its lines. `update_frontend_modal_guard` keeps a key that closed the brightness calibration away from
// the menu until it is released.
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "app/interface/frontend/canvas.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/world/input/input.hpp"
#include "ecs/world.hpp"

namespace skarvendel_host::app::frontend {

// Seconds: the wait after a select, back or delete; a held pad direction's first and later repeats.
inline constexpr double kCommandWait = 0.18, kRepeatFirst = 0.38, kRepeatNext = 0.13;

// Canvas rows of the visible window: row k spans x 105..635, y 333 + 48k..376 + 48k.
CanvasRect visible_row_rect(std::size_t k);
// The visible row k (0..7) holding a canvas point, bounds inclusive; none outside them.
std::optional<std::size_t> visible_row_at(std::array<float, 2> canvas_point);
bool in_canvas_box(std::array<float, 2> p, const CanvasRect& r);

// Follows the core's record: on a new revision or stage the focus goes to the core's selection and the
// window ends on it; on a new selection alone the focus follows it and the window keeps it in view.
void follow_core_focus(FrontendState& s, const FrontendSnapshot& next);
// The next enabled row from `focus` by `step` (+1 or -1), wrapping; `focus` (clamped) when none is enabled;
// 0 without rows.
std::size_t step_focus(std::span<const FrontendEntry> rows, std::size_t focus, int step);
// The focus after `notches` of the wheel (positive: up): one enabled row per notch, stopping at the ends.
std::size_t wheel_focus(std::span<const FrontendEntry> rows, std::size_t focus, int notches);
// Keeps `scroll` <= `focus` < `scroll` + 8.
void keep_focus_in_window(FrontendState& s);

// The record emptied for a menu that took it: no buttons, keys, text, pad or wheel, no hover, options 1;
// `whole` also puts the pointer at (0, 0).
void clear_input_record(input::PendingInput& pending, bool whole);

void update_frontend_modal_guard(ecs::World& world);
void handle_frontend_input(ecs::World& world);

}  // namespace skarvendel_host::app::frontend
