/*
 * Translates SDL's key, mouse and controller codes into the engine's enums and axis messages. The
 * functions keep no state and depend on their arguments alone. They differ on codes they do not
 * know: a key becomes Unidentified, a nonzero mouse button becomes Other, and controller buttons
 * and axes give nullopt.
 */
#include "engine/window/sdl_keys.hpp"

namespace engine::inline window::detail {

// Scancodes name places on the keyboard, not characters, so KeyA is the key at that place whatever
// the user's layout prints on it. Runs of neighbouring codes are mapped by distance:
// SDL_SCANCODE_C lies 2 past A and becomes KeyA + 2. This needs KeyCode to list the letters,
// digits, function keys and numpad digits in SDL's order without gaps.
KeyCode key_from_scancode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (s - SDL_SCANCODE_A));
  // SDL orders the digit row 1..9, 0.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (s - SDL_SCANCODE_1));
  // SDL numbers F1 to F12 and F13 to F24 in two separate runs, so each needs its own base.
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (s - SDL_SCANCODE_F1));
  if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F13) + (s - SDL_SCANCODE_F13));
  // As in the digit row, SDL puts the keypad's 0 after its 9; the switch handles it.
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (s - SDL_SCANCODE_KP_1));
  switch (s) {
    // By distance, 0 would land one past Digit9, so it has its own case.
    case SDL_SCANCODE_0: return KeyCode::Digit0;
    case SDL_SCANCODE_RETURN: return KeyCode::Enter;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
    case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
    case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
    // The additional key that ISO keyboards have beside the left Shift.
    case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode::IntlBackslash;
    case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
    case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
    case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
    case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
    case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
    // One code for two labels: Num Lock on PC keyboards, Clear on Mac ones.
    case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
    case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
    case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
    case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
    case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
    case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
    case SDL_SCANCODE_KP_EQUALS: return KeyCode::NumpadEqual;
    case SDL_SCANCODE_APPLICATION: return KeyCode::ContextMenu;
    case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
    case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
    case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
    // GUI is SDL's word for the Windows, Command or Super key.
    case SDL_SCANCODE_LGUI: return KeyCode::SuperLeft;
    case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
    case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
    case SDL_SCANCODE_RALT: return KeyCode::AltRight;
    case SDL_SCANCODE_RGUI: return KeyCode::SuperRight;
    default: return KeyCode::Unidentified;
  }
}

// SDL counts mouse buttons from 1, so 0 stands for no button and gives nullopt. Higher numbers
// without a name all become Other, which loses the number: buttons 6 and 7 cannot be told apart
// afterwards.
std::optional<MouseButton> mouse_button_from_sdl(std::uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    default: return b == 0 ? std::nullopt : std::optional(MouseButton::Other);
  }
}

// SDL's invalid button is -1, which arrives as 255 in this type and ends in the default case.
std::optional<GamepadButton> pad_button_from_sdl(std::uint8_t b) {
  switch (b) {
    // The engine names the face buttons by their place in the diamond, so A, the lowest, is South.
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
    case SDL_CONTROLLER_BUTTON_GUIDE: return GamepadButton::Mode;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::LeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::RightThumb;
    // The engine's LeftTrigger and RightTrigger buttons are SDL's shoulder buttons. The analog
    // triggers below them arrive as axes, LeftZ and RightZ, in pad_axis_from_sdl.
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftTrigger;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightTrigger;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
    case SDL_CONTROLLER_BUTTON_MISC1: return GamepadButton::Misc1;
    case SDL_CONTROLLER_BUTTON_PADDLE1: return GamepadButton::Paddle1;
    case SDL_CONTROLLER_BUTTON_PADDLE2: return GamepadButton::Paddle2;
    case SDL_CONTROLLER_BUTTON_PADDLE3: return GamepadButton::Paddle3;
    case SDL_CONTROLLER_BUTTON_PADDLE4: return GamepadButton::Paddle4;
    case SDL_CONTROLLER_BUTTON_TOUCHPAD: return GamepadButton::Touchpad;
    default: return std::nullopt;
  }
}

// Scales a raw axis value to -1 to 1 and names its axis. No dead zone is applied, so the small
// drift of a resting stick passes through.
std::optional<GamepadAxisChanged> pad_axis_from_sdl(std::uint8_t axis, std::int16_t raw) {
  GamepadAxisChanged m;
  // The 16-bit range is lopsided, so each side has its own divisor: 32767 gives exactly 1 and
  // -32768 exactly -1, and 0 stays 0.
  float v = raw >= 0 ? raw / 32767.0f : raw / 32768.0f;
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: m.axis = GamepadAxis::LeftStickX; break;
    // SDL counts stick y downwards; the engine's axes point up.
    case SDL_CONTROLLER_AXIS_LEFTY:
      m.axis = GamepadAxis::LeftStickY;
      // A stick pushed fully up reads -32768, scales to -1 and leaves as 1.
      v = -v;
      break;
    case SDL_CONTROLLER_AXIS_RIGHTX: m.axis = GamepadAxis::RightStickX; break;
    case SDL_CONTROLLER_AXIS_RIGHTY:
      m.axis = GamepadAxis::RightStickY;
      v = -v;
      break;
    // SDL reports triggers from 0 to 32767, so these two axes run from 0, released, to 1.
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: m.axis = GamepadAxis::LeftZ; break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: m.axis = GamepadAxis::RightZ; break;
    default: return std::nullopt;
  }
  m.value = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
  return m;
}

}  // namespace engine::inline window::detail
