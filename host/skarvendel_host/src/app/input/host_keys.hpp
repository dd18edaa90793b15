#pragma once
// Keys as the classic core expects them: SDL key codes for the engine's physical keys, and SDL's
// modifier bits for the keys held.
#include <cstdint>
#include <optional>

#include "engine/input/input.hpp"

namespace skarvendel_host::app::input {

// The SDL key code of a key: letters, digits, the punctuation keys, Space, Tab, Enter, Backspace,
// Delete, Escape, Caps Lock, the modifiers, the navigation keys, the arrows, Num Lock, the keypad,
// Print Screen, Scroll Lock, Pause and F1-F12; none for every other key.
std::optional<std::uint32_t> keycode_to_sdl(engine::KeyCode key);

// SDL modifier bits of the keys held: Shift 0x1/0x2, Control 0x40/0x80, Alt 0x100/0x200, Super
// 0x400/0x800 (left/right).
std::uint16_t sdl_modifiers(const engine::ButtonInput<engine::KeyCode>& keys);

inline constexpr std::uint16_t kShiftBits = 0x0003, kControlBits = 0x00C0, kAltBits = 0x0300, kSuperBits = 0x0C00;

}  // namespace skarvendel_host::app::input
