#pragma once
// Keys as the classic core expects them: SDL key codes for the engine's physical keys, and SDL's
// modifier bits for the keys held.
#include <cstdint>
#include <optional>

#include "engine/input/input.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::keys {

// The SDL key code of a key: letters, digits, the punctuation keys, Space, Tab, Enter, Backspace,
// Delete, Escape, Caps Lock, the modifiers, the navigation keys, the arrows, Num Lock, the keypad,
// Print Screen, Scroll Lock, Pause and F1-F12; none for every other key.
std::optional<std::uint32_t> keycode_to_sdl(engine::KeyCode key);

// SDL modifier bits of the keys held: Shift 0x1/0x2, Control 0x40/0x80, Alt 0x100/0x200, Super
// 0x400/0x800 (left/right).
std::uint16_t sdl_modifiers(const engine::ButtonInput<engine::KeyCode>& keys);

inline constexpr std::uint16_t kShiftBits = 0x0003, kControlBits = 0x00C0, kAltBits = 0x0300, kSuperBits = 0x0C00;

// Control and Shift as the frame's input record last reported them (scripted runs send key events).
struct ChordHeld {
  bool control = false;
  bool shift = false;
};

// Whether Control+`key` was pressed this frame, from the engine's keyboard (window runs) or from the
// frame's input record (scripted runs; a repeat never counts). Empty when it was not; else whether Shift
// was held with it. `held` follows the record's Control and Shift events across frames.
std::optional<bool> control_chord_pressed(const engine::ButtonInput<engine::KeyCode>* keys,
                                          const HostInputRecord& record, engine::KeyCode key, ChordHeld& held);

}  // namespace skarvendel_host::app::keys
