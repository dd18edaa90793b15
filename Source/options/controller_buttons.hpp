#pragma once
// The texts shown for gamepad inputs. The input code keeps the layout of the gamepad in use; binding
// texts are rebuilt when it changes. Layout 0 is the generic naming.
#include <cstdint>
#include <string_view>

#include "options/keymapper.hpp"

namespace morvellian {

/// The controller layout of the gamepad in use (0 = generic).
extern uint8_t ControllerLayout;

/// The text for a gamepad input on a layout: the generic naming ("A", "LT", "Start", "Up" ...); empty
/// for index 0, 1 and indexes out of range.
std::string_view GetControllerButtonName(uint8_t layout, ControllerButton button);

/// Layouts of `GetControllerButtonLabel`.
inline constexpr uint8_t GamepadLayoutGeneric = 0;
inline constexpr uint8_t GamepadLayoutNintendo = 1;
inline constexpr uint8_t GamepadLayoutPlayStation = 2;
inline constexpr uint8_t GamepadLayoutXbox = 3;

/// The short name of a button: "None", "Ignored", "LT" ... "Right" for 0-17, "Unknown" otherwise (never
/// translated).
std::string_view GetControllerButtonName(ControllerButton button);
/// For a branded layout (1-3) and buttons 2-17 the game font's glyph of that pad's button (one
/// private-use code point in UTF-8); otherwise the short name.
std::string_view GetControllerButtonLabel(uint8_t layout, ControllerButton button);

} // namespace morvellian
