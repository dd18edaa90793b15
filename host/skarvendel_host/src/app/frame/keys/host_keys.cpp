/*
 * Translates engine keys to SDL key codes by arithmetic for the letter, digit and function-key
 * runs and by table for the rest, and packs held modifiers into SDL's bit mask. The chord test
 * uses that translation to merge two sources, the engine's keyboard state and the key events of
 * the input record, into one answer. Its memory of Control and Shift lives with the caller and is
 * carried from frame to frame.
 */
#include "app/frame/keys/host_keys.hpp"

#include <SDL_keycode.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace skarvendel_host::app::keys {

namespace {

using engine::KeyCode;

// clang-format off
constexpr std::pair<KeyCode, SDL_Keycode> kNamedKeys[] = {
    {KeyCode::Backquote, SDLK_BACKQUOTE},     {KeyCode::Backslash, SDLK_BACKSLASH},
    {KeyCode::BracketLeft, SDLK_LEFTBRACKET}, {KeyCode::BracketRight, SDLK_RIGHTBRACKET},
    {KeyCode::Comma, SDLK_COMMA},             {KeyCode::Equal, SDLK_EQUALS},
    {KeyCode::Minus, SDLK_MINUS},             {KeyCode::Period, SDLK_PERIOD},
    {KeyCode::Quote, SDLK_QUOTE},             {KeyCode::Semicolon, SDLK_SEMICOLON},
    {KeyCode::Slash, SDLK_SLASH},             {KeyCode::Space, SDLK_SPACE},
    {KeyCode::Tab, SDLK_TAB},                 {KeyCode::Enter, SDLK_RETURN},
    {KeyCode::Backspace, SDLK_BACKSPACE},     {KeyCode::Delete, SDLK_DELETE},
    {KeyCode::Escape, SDLK_ESCAPE},           {KeyCode::CapsLock, SDLK_CAPSLOCK},
    {KeyCode::ShiftLeft, SDLK_LSHIFT},        {KeyCode::ShiftRight, SDLK_RSHIFT},
    {KeyCode::ControlLeft, SDLK_LCTRL},       {KeyCode::ControlRight, SDLK_RCTRL},
    {KeyCode::AltLeft, SDLK_LALT},            {KeyCode::AltRight, SDLK_RALT},
    {KeyCode::SuperLeft, SDLK_LGUI},          {KeyCode::SuperRight, SDLK_RGUI},
    {KeyCode::Home, SDLK_HOME},               {KeyCode::End, SDLK_END},
    {KeyCode::Insert, SDLK_INSERT},           {KeyCode::PageUp, SDLK_PAGEUP},
    {KeyCode::PageDown, SDLK_PAGEDOWN},       {KeyCode::ArrowUp, SDLK_UP},
    {KeyCode::ArrowDown, SDLK_DOWN},          {KeyCode::ArrowLeft, SDLK_LEFT},
    {KeyCode::ArrowRight, SDLK_RIGHT},        {KeyCode::NumLock, SDLK_NUMLOCKCLEAR},
    {KeyCode::Numpad0, SDLK_KP_0},            {KeyCode::Numpad1, SDLK_KP_1},
    {KeyCode::Numpad2, SDLK_KP_2},            {KeyCode::Numpad3, SDLK_KP_3},
    {KeyCode::Numpad4, SDLK_KP_4},            {KeyCode::Numpad5, SDLK_KP_5},
    {KeyCode::Numpad6, SDLK_KP_6},            {KeyCode::Numpad7, SDLK_KP_7},
    {KeyCode::Numpad8, SDLK_KP_8},            {KeyCode::Numpad9, SDLK_KP_9},
    {KeyCode::NumpadAdd, SDLK_KP_PLUS},       {KeyCode::NumpadSubtract, SDLK_KP_MINUS},
    {KeyCode::NumpadMultiply, SDLK_KP_MULTIPLY}, {KeyCode::NumpadDivide, SDLK_KP_DIVIDE},
    {KeyCode::NumpadDecimal, SDLK_KP_PERIOD}, {KeyCode::NumpadEnter, SDLK_KP_ENTER},
    {KeyCode::PrintScreen, SDLK_PRINTSCREEN}, {KeyCode::ScrollLock, SDLK_SCROLLLOCK},
    {KeyCode::Pause, SDLK_PAUSE},
};
// clang-format on

constexpr std::pair<KeyCode, std::uint16_t> kModifierBits[] = {
    {KeyCode::ShiftLeft, 0x0001},    {KeyCode::ShiftRight, 0x0002}, {KeyCode::ControlLeft, 0x0040},
    {KeyCode::ControlRight, 0x0080}, {KeyCode::AltLeft, 0x0100},    {KeyCode::AltRight, 0x0200},
    {KeyCode::SuperLeft, 0x0400},    {KeyCode::SuperRight, 0x0800},
};

}  // namespace

std::optional<std::uint32_t> keycode_to_sdl(KeyCode key) {
  const auto k = static_cast<int>(key);
  // The three range tests need the engine's enumerators to be consecutive within each run, as
  // SDL's codes are: KeyC is two past KeyA and gives SDLK_a + 2, the code of 'c'.
  if (k >= static_cast<int>(KeyCode::KeyA) && k <= static_cast<int>(KeyCode::KeyZ))
    return static_cast<std::uint32_t>(SDLK_a + (k - static_cast<int>(KeyCode::KeyA)));
  if (k >= static_cast<int>(KeyCode::Digit0) && k <= static_cast<int>(KeyCode::Digit9))
    return static_cast<std::uint32_t>(SDLK_0 + (k - static_cast<int>(KeyCode::Digit0)));
  if (k >= static_cast<int>(KeyCode::F1) && k <= static_cast<int>(KeyCode::F12))
    return static_cast<std::uint32_t>(SDLK_F1 + (k - static_cast<int>(KeyCode::F1)));
  for (const auto& [code, sdl] : kNamedKeys)
    if (code == key) return static_cast<std::uint32_t>(sdl);
  // A key outside the runs and the table has no code; callers must handle the empty result.
  return std::nullopt;
}

std::uint16_t sdl_modifiers(const engine::ButtonInput<KeyCode>& keys) {
  std::uint16_t bits = 0;
  for (const auto& [code, bit] : kModifierBits)
    if (keys.pressed(code)) bits |= bit;
  return bits;
}

std::optional<bool> control_chord_pressed(const engine::ButtonInput<engine::KeyCode>* keys,
                                          const HostInputRecord& record, engine::KeyCode key, ChordHeld& held) {
  bool pressed = false, shift = false;
  // Control may have been down for many frames, but the key itself must go down in this one, so
  // holding the chord reports it once.
  if (keys && (keys->pressed(KeyCode::ControlLeft) || keys->pressed(KeyCode::ControlRight)) &&
      keys->just_pressed(key)) {
    pressed = true;
    shift = keys->pressed(KeyCode::ShiftLeft) || keys->pressed(KeyCode::ShiftRight);
  }
  // The Control and Shift keys are all in kNamedKeys, so the zero fallback is not reached for
  // them.
  const auto sdl = [](KeyCode k) { return keycode_to_sdl(k).value_or(0); };
  const std::uint32_t control_left = sdl(KeyCode::ControlLeft), control_right = sdl(KeyCode::ControlRight);
  const std::uint32_t shift_left = sdl(KeyCode::ShiftLeft), shift_right = sdl(KeyCode::ShiftRight);
  // Empty for a key without an SDL code; such a chord can then be found through the engine's
  // keyboard but not through the record.
  const auto wanted = keycode_to_sdl(key);
  // The count comes with the record, so it is capped at the array's size before it is used as an
  // index limit.
  const std::uint32_t count =
      std::min<std::uint32_t>(record.keyCount, static_cast<std::uint32_t>(std::size(record.keys)));
  // The loop runs even when the keyboard has already answered, because held has to follow the
  // record's modifier events. Order matters: Control down, Shift down, key down in one record
  // yields true, while a key event placed before the Control event does not match unless its own
  // modifier bits include Control.
  for (std::uint32_t i = 0; i < count; ++i) {
    const HostKeyEntry& e = record.keys[i];
    const auto code = static_cast<std::uint32_t>(e.key);
    if (code == control_left || code == control_right) {
      held.control = e.pressed != 0;
    } else if (code == shift_left || code == shift_right) {
      held.shift = e.pressed != 0;
    } else if (wanted && code == *wanted && e.pressed && !e.repeat &&
               (held.control || (e.modifiers & kControlBits) != 0)) {
      pressed = true;
      // Shift is gathered from every source that saw the chord, so one of them reporting it is
      // enough.
      shift = shift || held.shift || (e.modifiers & kShiftBits) != 0;
    }
  }
  if (!pressed) return std::nullopt;
  return shift;
}

}  // namespace skarvendel_host::app::keys
