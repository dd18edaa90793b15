/*
 * Turns each frame's input messages into resources that other systems can poll. The button systems
 * first end the previous frame's transitions, then replay this frame's messages in order, while
 * the mouse system recomputes its sums from scratch. The gamepad system also decides which
 * controller is being followed, and has to settle that before it filters button and axis messages.
 * Resources are reached through get_mut only when there is something to apply, so change detection
 * stays quiet in idle frames.
 */
#include "engine/input/input.hpp"

#include "ecs/system.hpp"

namespace engine::inline input {

namespace {

// Last frame's transitions end even when nothing happens this frame; that alone is no change.
template <class T>
void end_last_frame(ecs::ResMut<ButtonInput<T>>& state) {
  state.bypass_change_detection().clear();
}

// Messages are applied in order, so a press and release of one button within a frame leave it not
// pressed but both just pressed and just released. button_of returns nullopt for a message that
// should not count.
template <class T, class M>
void apply_buttons(ecs::ResMut<ButtonInput<T>>& state, const std::vector<const M*>& messages, auto button_of) {
  for (auto* m : messages) {
    auto b = button_of(*m);
    // Skipping comes before get_mut, so an ignored message does not mark the resource as changed.
    if (!b) continue;
    if (m->pressed)
      state.get_mut().press(*b);
    else
      state.get_mut().release(*b);
  }
}

void keyboard_input_system(ecs::ResMut<ButtonInput<KeyCode>> keys, ecs::MessageReader<KeyboardInput> reader) {
  end_last_frame(keys);
  apply_buttons(keys, reader.read_ptrs(), [](const KeyboardInput& m) -> std::optional<KeyCode> {
    // Every unknown key shares this one value, so tracking it would let the release of one key end
    // the press of another.
    if (m.key_code == KeyCode::Unidentified) return std::nullopt;
    return m.key_code;
  });
}

void mouse_button_input_system(ecs::ResMut<ButtonInput<MouseButton>> buttons,
                               ecs::MessageReader<MouseButtonInput> reader) {
  end_last_frame(buttons);
  apply_buttons(buttons, reader.read_ptrs(),
                [](const MouseButtonInput& m) -> std::optional<MouseButton> { return m.button; });
}

void accumulate_mouse_system(ecs::ResMut<AccumulatedMouseMotion> motion, ecs::ResMut<AccumulatedMouseScroll> scroll,
                             ecs::MessageReader<MouseMotion> motions, ecs::MessageReader<MouseWheel> wheels) {
  Vec2 d;
  for (auto* m : motions.read_ptrs()) d = d + m->delta;
  // The sum replaces the old value instead of adding to it. After a frame with motion, the next
  // idle frame writes zero once and later idle frames write nothing.
  if (!(motion->delta == d)) motion.get_mut().delta = d;

  const auto list = wheels.read_ptrs();
  AccumulatedMouseScroll s;
  if (!list.empty()) s.unit = list.front()->unit;
  // The unit must be settled before anything is summed, hence two passes. One differing message is
  // enough to switch to lines; a Pixel result means that all messages were in pixels.
  for (auto* w : list)
    if (w->unit != s.unit) s.unit = MouseScrollUnit::Line;
  for (auto* w : list) {
    float f = 1.0f;
    // With a 32 pixel and a 1 line message, y becomes 32 / 16 + 1 = 3 lines.
    if (s.unit == MouseScrollUnit::Line && w->unit == MouseScrollUnit::Pixel)
      f = 1.0f / AccumulatedMouseScroll::kPixelsPerLine;
    s.delta = s.delta + Vec2{w->x, w->y} * f;
  }
  if (!(scroll->delta == s.delta) || scroll->unit != s.unit) scroll.get_mut() = s;
}

void gamepad_system(ecs::ResMut<ButtonInput<GamepadButton>> buttons, ecs::ResMut<Gamepads> pads,
                    ecs::MessageReader<GamepadConnection> connections, ecs::MessageReader<GamepadButtonChanged> changes,
                    ecs::MessageReader<GamepadAxisChanged> axes) {
  // Before the disconnects: a pad unplugged with buttons held reports their release in this frame.
  end_last_frame(buttons);
  for (auto* c : connections.read_ptrs()) {
    auto& p = pads.get_mut();
    if (c->connected) {
      // A second controller is ignored while one is followed. After a disconnect the place is
      // filled by the next connection message.
      if (!p.first) {
        p.first = c->gamepad;
        p.name = c->name;
        p.axes = {};
      }
    } else if (p.first && p.first->bits == c->gamepad.bits) {
      p = Gamepads{};
      // The button state belongs to the followed pad alone, so everything held can be released at
      // once.
      buttons.get_mut().release_all();
    }
  }
  // Read after the connection loop, so that buttons and axes are matched against the pad that
  // holds the place now.
  const auto first = pads->first;
  std::vector<const GamepadButtonChanged*> mine;
  for (auto* m : changes.read_ptrs())
    if (first && m->gamepad.bits == first->bits) mine.push_back(m);
  apply_buttons(buttons, mine, [](const GamepadButtonChanged& m) -> std::optional<GamepadButton> { return m.button; });
  for (auto* a : axes.read_ptrs()) {
    if (!first || a->gamepad.bits != first->bits) continue;
    // The enumerator is the array index, so a new GamepadAxis needs a larger Gamepads::axes.
    // Values persist until the next message for that axis.
    auto& v = pads.get_mut().axes[static_cast<std::size_t>(a->axis)];
    v = a->value;
  }
}

}  // namespace

void InputPlugin::build(App& app) {
  app.add_message<KeyboardInput>()
      .add_message<MouseButtonInput>()
      .add_message<MouseMotion>()
      .add_message<MouseWheel>()
      .add_message<GamepadConnection>()
      .add_message<GamepadButtonChanged>()
      .add_message<GamepadAxisChanged>()
      .init_resource<ButtonInput<KeyCode>>()
      .init_resource<ButtonInput<MouseButton>>()
      .init_resource<ButtonInput<GamepadButton>>()
      .init_resource<AccumulatedMouseMotion>()
      .init_resource<AccumulatedMouseScroll>()
      .init_resource<Gamepads>();
  // The four systems write different resources, so none relies on another having run first.
  app.add_systems(PreUpdate,
                  systems(keyboard_input_system, mouse_button_input_system, accumulate_mouse_system, gamepad_system)
                      .in_set<InputProcessing>());
}

// The enum value indexes the table, so its entries must keep the exact order of KeyCode: KeyA is 1
// and finds kNames[1]. The returned view points to static storage.
std::string_view key_code_name(KeyCode k) {
  // clang-format off
  static constexpr std::string_view kNames[] = {
      "Unidentified",
      "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
      "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
      "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
      "Enter", "Escape", "Backspace", "Tab", "Space", "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash",
      "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash", "CapsLock", "IntlBackslash",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
      "PrintScreen", "ScrollLock", "Pause", "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
      "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp",
      "NumLock", "NumpadDivide", "NumpadMultiply", "NumpadSubtract", "NumpadAdd", "NumpadEnter",
      "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0",
      "NumpadDecimal", "NumpadEqual", "ContextMenu",
      "ControlLeft", "ShiftLeft", "AltLeft", "SuperLeft", "ControlRight", "ShiftRight", "AltRight", "SuperRight",
  };
  // clang-format on
  const auto i = static_cast<std::size_t>(k);
  // A value beyond the table, possible through a cast, gets the same name as an unknown key.
  return i < std::size(kNames) ? kNames[i] : "Unidentified";
}

}  // namespace engine::inline input
