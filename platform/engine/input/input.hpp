#pragma once
// Input state and messages of the host, independent of the OS layer that produces them.
//   KeyboardInput{key_code, text, pressed, repeat}, MouseButtonInput, MouseMotion, MouseWheel{unit, x, y},
//   GamepadConnection, GamepadButtonChanged, GamepadAxisChanged.
//   ButtonInput<KeyCode>, ButtonInput<MouseButton>, ButtonInput<GamepadButton> (first game controller),
//   AccumulatedMouseMotion, AccumulatedMouseScroll, Gamepads.
// InputPlugin registers them; its systems (set InputProcessing, PreUpdate) clear last frame's
// just-pressed/just-released state and apply this frame's messages. The window plugin writes the messages.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/math/math.hpp"

namespace engine::inline input {

// Physical keys, named by their place on a US layout whatever the active layout is.
enum class KeyCode : std::uint16_t {
  Unidentified,
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Enter,
  Escape,
  Backspace,
  Tab,
  Space,
  Minus,
  Equal,
  BracketLeft,
  BracketRight,
  Backslash,
  Semicolon,
  Quote,
  Backquote,
  Comma,
  Period,
  Slash,
  CapsLock,
  IntlBackslash,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
  PrintScreen,
  ScrollLock,
  Pause,
  Insert,
  Home,
  PageUp,
  Delete,
  End,
  PageDown,
  ArrowRight,
  ArrowLeft,
  ArrowDown,
  ArrowUp,
  NumLock,
  NumpadDivide,
  NumpadMultiply,
  NumpadSubtract,
  NumpadAdd,
  NumpadEnter,
  Numpad1,
  Numpad2,
  Numpad3,
  Numpad4,
  Numpad5,
  Numpad6,
  Numpad7,
  Numpad8,
  Numpad9,
  Numpad0,
  NumpadDecimal,
  NumpadEqual,
  ContextMenu,
  ControlLeft,
  ShiftLeft,
  AltLeft,
  SuperLeft,
  ControlRight,
  ShiftRight,
  AltRight,
  SuperRight,
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

enum class GamepadButton : std::uint8_t {
  South,
  East,
  West,
  North,
  Select,
  Mode,
  Start,
  LeftThumb,
  RightThumb,
  LeftTrigger,
  RightTrigger,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  Misc1,
  Paddle1,
  Paddle2,
  Paddle3,
  Paddle4,
  Touchpad,
};

enum class GamepadAxis : std::uint8_t { LeftStickX, LeftStickY, RightStickX, RightStickY, LeftZ, RightZ };

// Pressed state of a set of buttons. just_pressed/just_released hold for the frame of the change.
template <class T>
class ButtonInput {
 public:
  // A press of a button already held (a key repeat) is not a new press.
  void press(T b) {
    if (!contains(pressed_, b)) {
      pressed_.push_back(b);
      just_pressed_.push_back(b);
    }
  }
  void release(T b) {
    if (erase(pressed_, b)) just_released_.push_back(b);
  }
  void release_all() {
    for (auto b : pressed_) just_released_.push_back(b);
    pressed_.clear();
  }
  bool pressed(T b) const { return contains(pressed_, b); }
  bool just_pressed(T b) const { return contains(just_pressed_, b); }
  bool just_released(T b) const { return contains(just_released_, b); }
  bool any_pressed(std::initializer_list<T> bs) const {
    return std::any_of(bs.begin(), bs.end(), [&](T b) { return pressed(b); });
  }
  bool all_pressed(std::initializer_list<T> bs) const {
    return std::all_of(bs.begin(), bs.end(), [&](T b) { return pressed(b); });
  }
  bool any_just_pressed(std::initializer_list<T> bs) const {
    return std::any_of(bs.begin(), bs.end(), [&](T b) { return just_pressed(b); });
  }
  // Consumes a just-press so that later readers in the frame do not see it; true when there was one.
  bool clear_just_pressed(T b) { return erase(just_pressed_, b); }
  bool clear_just_released(T b) { return erase(just_released_, b); }
  // Forgets the frame's transitions; held buttons stay held.
  void clear() {
    just_pressed_.clear();
    just_released_.clear();
  }
  // Forgets everything, without reporting releases.
  void reset_all() {
    pressed_.clear();
    clear();
  }
  const std::vector<T>& get_pressed() const { return pressed_; }
  const std::vector<T>& get_just_pressed() const { return just_pressed_; }
  const std::vector<T>& get_just_released() const { return just_released_; }

 private:
  static bool contains(const std::vector<T>& v, T b) { return std::find(v.begin(), v.end(), b) != v.end(); }
  static bool erase(std::vector<T>& v, T b) {
    auto it = std::find(v.begin(), v.end(), b);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
  }
  std::vector<T> pressed_, just_pressed_, just_released_;
};

// A key went down or up. `text` is the text the press produced, when it produced any; a press that
// only composes text (an input method) has key_code Unidentified.
struct KeyboardInput {
  KeyCode key_code = KeyCode::Unidentified;
  std::optional<std::string> text;
  bool pressed = false;
  bool repeat = false;
  ecs::Entity window{};
  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

struct MouseButtonInput {
  MouseButton button = MouseButton::Left;
  bool pressed = false;
  ecs::Entity window{};
  friend bool operator==(const MouseButtonInput&, const MouseButtonInput&) = default;
};

// Relative pointer motion in physical pixels (also while the cursor is locked).
struct MouseMotion {
  Vec2 delta;
};

enum class MouseScrollUnit : std::uint8_t { Line, Pixel };

// Scroll amount: positive y scrolls up (away from the user), positive x to the right.
struct MouseWheel {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  float x = 0, y = 0;
  ecs::Entity window{};
};

// Sums of the frame's pointer motion and scrolling. Scrolling in both units within one frame is summed
// in lines, a line counting kPixelsPerLine pixels.
struct AccumulatedMouseMotion {
  Vec2 delta;
};
struct AccumulatedMouseScroll {
  static constexpr float kPixelsPerLine = 16.0f;
  MouseScrollUnit unit = MouseScrollUnit::Line;
  Vec2 delta;
};

struct GamepadConnection {
  ecs::Entity gamepad{};
  bool connected = false;
  std::string name;
};
struct GamepadButtonChanged {
  ecs::Entity gamepad{};
  GamepadButton button = GamepadButton::South;
  bool pressed = false;
};
// Axis values lie in -1..1 for sticks and 0..1 for triggers.
struct GamepadAxisChanged {
  ecs::Entity gamepad{};
  GamepadAxis axis = GamepadAxis::LeftStickX;
  float value = 0;
};

// Component of a connected game controller's entity.
struct Gamepad {
  std::string name;
};

// The first game controller: its entity (while connected) and its state.
struct Gamepads {
  std::optional<ecs::Entity> first;
  std::string name;
  std::array<float, 6> axes{};
  float axis(GamepadAxis a) const { return axes[static_cast<std::size_t>(a)]; }
};

struct InputPlugin : NamedPlugin<InputPlugin> {
  static constexpr std::string_view kName = "engine::input::InputPlugin";
  void build(App& app) override;
};

// Names for logs and settings ("KeyA", "ArrowUp").
std::string_view key_code_name(KeyCode k);

}  // namespace engine::inline input
