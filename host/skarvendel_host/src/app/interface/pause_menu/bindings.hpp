#pragma once
// The Controller page: the core's pad bindings five at a time, the pad style and page rows, and the
// capture that rebinds one action with the pad itself (one button, or a held modifier and a second
// button), sent to the core as one rebind request.
#include <cstdint>
#include <vector>

#include "app/interface/pause_menu/pause_menu.hpp"

namespace skarvendel_host::app::pause_menu {

inline constexpr std::uint32_t kMaxBindings = 512;
inline constexpr double kHoldSeconds = 1.5;
// Trigger values at and above this count as held.
inline constexpr std::int16_t kTriggerHeld = 16001;

// Bit n set while the control of pad button code n is held (codes 2..17), from the raw controller word
// (SDL order) and the two trigger values.
std::uint32_t pad_mask(std::uint32_t raw_buttons, std::int16_t left_trigger, std::int16_t right_trigger);

// Pages of five bindings: ceil(max(count, 1) / 5).
std::uint32_t binding_pages(std::uint32_t count);

// Reads the binding count (at most 512) and the visible page's entries from the core.
void reload_bindings(PauseMenuState& state);

// On the Controller page: drops the catalogue's "back" row and appends the style, binding, page and
// "back" rows; clamps the binding page to the last page.
void append_controller_rows(PauseMenuState& state, std::vector<PauseMenuRow>& rows);

// ChangePadStyle, PadPage and PadBinding; false for any other action.
bool run_pad_action(PauseMenuState& state, const PauseMenuAction& action, int d, double now);

// One frame of a running capture; `record` is the frame's input (its key events and raw pad word).
void capture_step(PauseMenuState& state, const HostInputRecord& record, double now);

}  // namespace skarvendel_host::app::pause_menu
