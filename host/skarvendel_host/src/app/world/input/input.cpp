/*
 * Gathers mouse, keyboard, gamepad and XR state into the `PendingInput` record that is handed to
 * the core. `capture_pointer` first decides whether the mouse steers the view; `gather` then fills
 * the record, and the hover and view-projection systems add what depends on the camera. Autoplay
 * runs last in that chain, so its values replace the gathered ones. After the update, open menus
 * free the cursor and the crosshair follows. The record outlives the frame: held buttons persist,
 * while presses, releases, keys, text and wheel pile up until one of the `PendingInput` clearing
 * methods removes them.
 */
#include "app/world/input/input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "app/frame/brightness_calibration.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/input/autoplay.hpp"
#include "app/frame/core_frame.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/outline.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/input/pick_tests.hpp"
#include "app/world/input/pointer_hover.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/world/level/level.hpp"
#include "app/world/occlusion_fade_shown.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/script_state.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::input {

namespace {

using engine::ButtonInput;
using engine::KeyCode;
using engine::MouseButton;
using keys::kAltBits;
using keys::kControlBits;
using keys::keycode_to_sdl;
using keys::kSuperBits;
using keys::sdl_modifiers;

// What the systems of this module decide from the host's other state.
struct Situation {
  bool driven_elsewhere = false;  // the autoplay driver or a script feeds the core
  bool script_active = false;
  bool xr_active = false;
  bool view_3d = true;
  bool in_game = false;
  std::uint8_t view_mode = 0;  // 1 first person, 2 third person
  bool panel_takes_pointer = false;
  bool menu_open = false;  // the pause menu or the brightness calibration
  // The core's store screens, automap, quest log, help and chat history, which the arrow keys already drive.
  bool arrows_taken = false;
  bool automap_shown = false;  // the core's automap, which the wheel zooms (with Ctrl)
  // True when the 3D view itself, not a panel or the classic screen, should receive input. An open
  // pause menu does not make it false; callers test `menu_open` as well where that matters.
  bool play_view() const { return view_3d && in_game && !panel_takes_pointer; }
};

// Folds the optional resources into plain flags. A missing resource counts as inactive, so callers
// need no null checks of their own.
Situation situation(const HostOptions& options, const script::ScriptRunState* script, const xr::XrInput* xr,
                    const render_mode::RenderModeSetting* mode, const SceneState* scene, const GameUi* ui,
                    const pause_menu::PauseMenuShown* pause, const brightness::BrightnessCalibrationState* brightness) {
  Situation s;
  s.script_active = script && script->active;
  s.driven_elsewhere = options.autoplay || s.script_active;
  s.xr_active = xr && xr->running;
  s.view_3d = render_mode::is_3d(mode);
  s.in_game = scene && scene->in_game == 1;
  s.view_mode = scene ? scene->camera_mode : 0;
  // Panels listed in `kPanelWithoutPointer` leave the pointer to the view; a bit outside that mask
  // takes it.
  s.panel_takes_pointer = ui && (ui->panel_flags & ~kPanelWithoutPointer) != 0;
  s.menu_open = (pause && pause->active) || (brightness && brightness->open);
  s.automap_shown = ui && (ui->panel_flags & HostUiFlagAutomap) != 0;
  s.arrows_taken = ui && (ui->panel_flags & (HostUiFlagStore | HostUiFlagAutomap | HostUiFlagQuestLog | HostUiFlagHelp |
                                             HostUiFlagChatLog)) != 0;
  return s;
}

bool alt_held(const ButtonInput<KeyCode>& keys) { return keys.any_pressed({KeyCode::AltLeft, KeyCode::AltRight}); }

constexpr std::array<std::pair<MouseButton, std::uint32_t>, 3> kMouseBits{
    {{MouseButton::Left, kButtonLeft}, {MouseButton::Right, kButtonRight}, {MouseButton::Middle, kButtonMiddle}}};

// Converting an out-of-range or NaN double to an integer is undefined in C++, so the limits are
// tested first: 3e9 gives 2147483647 and NaN gives 0.
std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

float key_value(const ButtonInput<KeyCode>& keys, KeyCode k) { return keys.pressed(k) ? 1.0f : 0.0f; }

// Keys the host keeps to itself while a Control key is held.
constexpr std::array kControlShortcuts{
    KeyCode::Equal, KeyCode::KeyD, KeyCode::KeyE, KeyCode::KeyG,  KeyCode::KeyH,      KeyCode::KeyI,
    KeyCode::KeyJ,  KeyCode::KeyK, KeyCode::KeyL, KeyCode::KeyM,  KeyCode::KeyO,      KeyCode::KeyP,
    KeyCode::KeyR,  KeyCode::KeyT, KeyCode::KeyU, KeyCode::Minus, KeyCode::ArrowLeft, KeyCode::ArrowRight};
// The keys that move the view in mouse-look.
constexpr std::array kMouseLookKeys{KeyCode::KeyA, KeyCode::KeyD, KeyCode::KeyQ, KeyCode::KeyS, KeyCode::KeyW};

template <std::size_t N>
bool one_of(KeyCode k, const std::array<KeyCode, N>& keys) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// Text the core may take: no control characters (below U+0020, U+007F..U+009F).
bool printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

void toggle_fullscreen(engine::Window& window) {
  // Whatever mode is not windowed goes back to windowed, so a second press leaves full screen.
  window.mode = window.mode == engine::WindowMode::Windowed ? engine::WindowMode::BorderlessFullscreen
                                                            : engine::WindowMode::Windowed;
}

void set_camera_control(camera::CameraControl& control, bool on) {
  if (control.look_enabled != on) control.look_enabled = on;
}

// Builds the wanted options and stores them only when they differ, so an unchanged cursor is not
// marked as changed each frame. No value for `visible` leaves the visibility as it was.
void set_cursor(ecs::Mut<engine::CursorOptions>& cursor, engine::CursorGrabMode grab, std::optional<bool> visible) {
  engine::CursorOptions next = cursor.get();
  next.grab_mode = grab;
  if (visible) next.visible = *visible;
  cursor.set_if_neq(next);
}

}  // namespace

// Drops what must reach the core only once. Held buttons, pointer, hover, pad state and look stay,
// since they describe a condition and not an event.
void PendingInput::clear_one_shot() {
  zoom_pending = 0;
  record.buttonsPressed = 0;
  record.buttonsReleased = 0;
  record.keyCount = 0;
  std::memset(record.text, 0, sizeof record.text);
  record.wheelX = 0;
  record.wheelY = 0;
  record.options &= ~(kOptionToggleRun | kOptionToggleView | kOptionCycleView);
}

// Keeps only what would do harm if lost: button releases, the view and run toggles, and key
// releases. Presses, text and wheel movement are dropped, so nothing typed during the hold acts
// afterwards.
void PendingInput::keep_through_hold() {
  const HostInputRecord was = record;
  reset_record();
  record.buttonsReleased = was.buttonsReleased;
  record.options = was.options & (kOptionToggleRun | kOptionToggleView | kOptionCycleView);
  const std::uint32_t count = std::min<std::uint32_t>(was.keyCount, kMaxKeyEntries);
  for (std::uint32_t i = 0; i < count; ++i) {
    const HostKeyEntry& e = was.keys[i];
    // The span is rebuilt on each pass because the list grows. One release per key is kept: press
    // A, release A, release A leaves a single release.
    const auto kept = std::span(record.keys, record.keyCount);
    if (e.pressed || std::any_of(kept.begin(), kept.end(), [&](const HostKeyEntry& k) { return k.key == e.key; }))
      continue;
    record.keys[record.keyCount++] = e;
  }
}

// Forgets held buttons too, unlike `clear_one_shot`; only the pointer position and the focus flag
// survive.
void PendingInput::clear_frame() {
  const std::int32_t x = record.pointerX, y = record.pointerY;
  const std::uint32_t focused = record.options & kOptionFocused;
  reset_record();
  record.pointerX = x;
  record.pointerY = y;
  record.options = focused;
  look = LookInput{};
  zoom_pending = 0;
}

// Appends whole UTF-8 characters and returns the new length in bytes. The first character that
// does not fit ends the copy, so text is cut between characters.
std::size_t append_text_input(char (&field)[64], std::string_view text) {
  // A field without a NUL counts as 64 bytes long; it is cut to 63 below.
  std::size_t used = std::find(std::begin(field), std::end(field), '\0') - std::begin(field);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    // A sequence cut short at the end of `text` is copied as far as it goes, without reading past
    // the end.
    n = std::min(n, text.size() - i);
    // One byte stays free for the NUL: with 61 used, a two-byte character still fits (63), a
    // three-byte one does not (64).
    if (used + n >= sizeof field) break;
    std::memcpy(field + used, text.data() + i, n);
    used += n;
    i += n;
  }
  used = std::min(used, kTextBytes);
  field[used] = '\0';
  return used;
}

PointerMapping pointer_mapping(engine::Vec2 window, std::int32_t ui_width, std::int32_t ui_height,
                               bool integer_scaling) {
  const render_mode::LayerArea at = render_mode::layer_area(window, ui_width, ui_height, integer_scaling);
  return {at.offset, at.area};
}

std::pair<std::int32_t, std::int32_t> map_pointer(engine::Vec2 cursor, const PointerMapping& m, std::int32_t ui_width,
                                                  std::int32_t ui_height) {
  // With an offset of 100, an area of 1280 and 640 interface pixels, a cursor at 740 maps to 320.
  // Positions in the border beside the layer land on its nearest edge.
  const auto axis = [](float c, float offset, float area, std::int32_t ui) {
    const double v = std::floor((static_cast<double>(c) - offset) / std::max(static_cast<double>(area), 1.0) * ui);
    const std::int32_t p = saturating_i32(v);
    // The lower bound is applied last, so an interface size of 0 gives 0 and not -1.
    return std::max(0, std::min(p, ui - 1));
  };
  return {axis(cursor.x, m.offset.x, m.area.x, ui_width), axis(cursor.y, m.offset.y, m.area.y, ui_height)};
}

// The threshold is about 0.183 of full travel: 0.18 becomes 0, while 0.19 passes unchanged. There
// is no rescaling beyond the zone.
float dead_zone(float value) { return std::fabs(value) * 32767.0f < 6000.0f ? 0.0f : value; }

// The range is symmetric: -1 gives -32767, not -32768, and 0.5 rounds to 16384.
std::int16_t stick_axis(float value) {
  if (std::isnan(value)) return 0;
  const float v = std::round(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// NaN has to be caught first, because it fails the comparison below and would reach the integer
// conversion.
std::int16_t trigger_axis(float value) {
  if (std::isnan(value)) return 0;
  if (value > 1.0f) return 32767;
  return static_cast<std::int16_t>(std::round(std::max(-1.0f, value) * 32767.0f));
}

namespace {

void capture_pointer(
    ecs::ResMut<PointerCapture> capture, ecs::Res<HostOptions> options, ecs::OptRes<script::ScriptRunState> script,
    ecs::OptRes<xr::XrInput> xr, ecs::OptRes<render_mode::RenderModeSetting> mode, ecs::OptRes<SceneState> scene,
    ecs::OptRes<GameUi> ui, ecs::OptRes<pause_menu::PauseMenuShown> pause,
    ecs::OptRes<brightness::BrightnessCalibrationState> brightness, ecs::Res<ButtonInput<KeyCode>> keys,
    ecs::Res<ButtonInput<MouseButton>> mouse, ecs::ResMut<camera::CameraControl> control,
    ecs::Query<const engine::Window&, ecs::Mut<engine::CursorOptions>, ecs::With<engine::PrimaryWindow>> windows) {
  const Situation s =
      situation(*options, script.get(), xr.get(), mode.get(), scene.get(), ui.get(), pause.get(), brightness.get());
  // Worked on as a copy and compared at the end, so the resource is marked as changed only when a
  // field really differs.
  PointerCapture c = *capture;
  const bool wanted = !options->autoplay && !s.script_active && !s.xr_active && s.view_3d && s.in_game &&
                      (s.view_mode == 1 || s.view_mode == 2);
  // Entering or leaving a mouse-look view forgets an earlier release, so a newly entered view
  // captures at once without asking for a click.
  if (wanted != c.wanted) c.released = false;
  c.wanted = wanted;
  // Holds for the one frame of the capturing click; `gather_pointer` reads it to keep that click
  // from the core.
  c.engaged_by_click = false;

  auto window = windows.single();
  // Without exactly one primary window there is no cursor to lock, so mouse-look is switched off
  // and only the state is stored.
  if (!window) {
    if (control->look_enabled) set_camera_control(control.get_mut(), false);
    if (!(c.released == capture->released && c.wanted == capture->wanted &&
          c.engaged_by_click == capture->engaged_by_click))
      capture.get_mut() = c;
    return;
  }
  auto [win, cursor] = *window;
  // These conditions suspend the capture without setting `released`: when Alt comes up or the
  // panel closes, mouse-look resumes by itself.
  const bool ui_has_pointer = alt_held(*keys) || !s.view_3d || !s.in_game || s.panel_takes_pointer || s.menu_open;
  // Losing focus or pressing Escape is lasting: the pointer stays free until a left click in the
  // view takes it back.
  if (!win.focused || keys->just_pressed(KeyCode::Escape)) c.released = true;
  bool captured = wanted && !ui_has_pointer && win.focused && !c.released;
  if (c.released && wanted && !ui_has_pointer && win.focused && mouse->just_pressed(MouseButton::Left)) {
    c.released = false;
    c.engaged_by_click = true;
    captured = true;
  }
  if (!(c.released == capture->released && c.wanted == capture->wanted &&
        c.engaged_by_click == capture->engaged_by_click))
    capture.get_mut() = c;
  if (control->look_enabled != captured) set_camera_control(control.get_mut(), captured);
  // Visibility is set only while mouse-look is wanted; otherwise this system leaves it to whoever
  // last set it.
  set_cursor(cursor, captured ? engine::CursorGrabMode::Locked : engine::CursorGrabMode::None,
             wanted ? std::optional<bool>(!captured) : std::nullopt);
}

// Repeats the menu check late in the frame, since `capture_pointer` ran before a menu that opened
// during Update. It leaves `PointerCapture` alone, so closing the menu does not by itself demand a
// click.
void release_for_menus(ecs::OptRes<pause_menu::PauseMenuShown> pause,
                       ecs::OptRes<brightness::BrightnessCalibrationState> brightness,
                       ecs::ResMut<camera::CameraControl> control,
                       ecs::Query<ecs::Mut<engine::CursorOptions>, ecs::With<engine::PrimaryWindow>> windows) {
  const bool open = (pause && pause->active) || (brightness && brightness->open);
  if (!open) return;
  if (control->look_enabled) set_camera_control(control.get_mut(), false);
  for (auto cursor : windows) set_cursor(cursor, engine::CursorGrabMode::None, true);
}

// The pointer, buttons, wheel, pad, look and XR half of the gathering.
void gather_pointer(PendingInput& in, const Situation& s, bool pinned, const HostOptions& options,
                    const render_mode::ClassicScaling* scaling, const PointerCapture& capture,
                    const engine::Window* window, const ButtonInput<MouseButton>& mouse,
                    const engine::AccumulatedMouseScroll& scroll, const ButtonInput<KeyCode>& keys,
                    const engine::Gamepads& pads, const ButtonInput<engine::GamepadButton>& pad_buttons,
                    const camera::CameraRig* rig, const xr::XrInput* xr) {
  HostInputRecord& r = in.record;
  // The look and the focus flag are rebuilt from nothing each frame; otherwise the view would go
  // on steering after the capture ended.
  in.look = LookInput{};
  r.options &= ~kOptionFocused;
  // With a script or autoplay at work the pointer in the record is theirs, and in XR it comes from
  // the controller, so the window's cursor must not overwrite it.
  if (!s.driven_elsewhere && !s.xr_active && window) {
    if (window->focused) r.options |= kOptionFocused;
    // A cursor outside the window leaves the last position standing.
    if (const auto& phys = window->physical_cursor_position;
        phys && phys->x >= 0 && phys->y >= 0 && phys->x < static_cast<float>(window->resolution.physical_width) &&
        phys->y < static_cast<float>(window->resolution.physical_height)) {
      const engine::Vec2 size{window->resolution.width(), window->resolution.height()};
      const bool integer = scaling && scaling->fit == 0;
      const auto mapping = pointer_mapping(size, options.ui_width, options.ui_height, integer);
      std::tie(r.pointerX, r.pointerY) =
          map_pointer(*window->cursor_position(), mapping, options.ui_width, options.ui_height);
    }
  }
  // While the mouse turns the view, the core sees the pointer resting in the middle of the
  // interface.
  if (pinned) {
    r.pointerX = options.ui_width / 2;
    r.pointerY = options.ui_height / 2;
  }

  for (const auto& [button, bit] : kMouseBits) {
    // The click that captured the pointer is not a command to the hero, so its press is withheld.
    if (mouse.just_pressed(button) && !s.xr_active && !capture.engaged_by_click) {
      r.buttonsHeld |= bit;
      r.buttonsPressed |= bit;
    }
    if (mouse.just_released(button) && !s.xr_active) {
      // Releases pass even when the press was withheld, so no button can remain held in the
      // record.
      r.buttonsReleased |= bit;
      r.buttonsHeld &= ~bit;
    }
  }

  // In the play view the wheel belongs to the camera, unless the automap is up.
  if (!s.play_view() || s.automap_shown) {
    // Pixel scrolling counts 40 pixels as one notch: a delta of 100 gives 2.5, which rounds to 3.
    const float per = scroll.unit == engine::MouseScrollUnit::Pixel ? 1.0f / 40.0f : 1.0f;
    // Movement adds up until the record is cleared. The sum is made in double, so it saturates
    // instead of overflowing.
    r.wheelX = saturating_i32(static_cast<double>(r.wheelX) + saturating_i32(std::round(scroll.delta.x * per)));
    r.wheelY = saturating_i32(static_cast<double>(r.wheelY) + saturating_i32(std::round(scroll.delta.y * per)));
  }

  // The left stick with the arrow keys, in SDL's signs (down positive).
  float stick[4] = {};
  float triggers[2] = {};
  std::uint32_t buttons = 0;
  if (pads.first) {
    using A = engine::GamepadAxis;
    stick[0] = dead_zone(pads.axis(A::LeftStickX));
    stick[1] = dead_zone(-pads.axis(A::LeftStickY));
    stick[2] = dead_zone(pads.axis(A::RightStickX));
    stick[3] = dead_zone(-pads.axis(A::RightStickY));
    triggers[0] = pads.axis(A::LeftZ);
    triggers[1] = pads.axis(A::RightZ);
    // Each pressed button sets the bit at its enumerator value, so the order of that enumeration
    // is part of what the core receives.
    for (std::uint8_t b = 0; b <= static_cast<std::uint8_t>(engine::GamepadButton::DPadRight); ++b)
      if (pad_buttons.pressed(static_cast<engine::GamepadButton>(b))) buttons |= 1u << b;
  }
  // Not while a core screen takes the arrow keys (a store's selection, the automap's scrolling, the quest
  // log, help and the chat history): the stick would walk the hero, or step the selection again.
  if (!s.arrows_taken) {
    // Opposite arrows cancel out. Arrows add to the pad's stick, and the clamp below keeps a stick
    // at 0.6 plus an arrow at 1 rather than 1.6.
    stick[0] += key_value(keys, KeyCode::ArrowRight) - key_value(keys, KeyCode::ArrowLeft);
    stick[1] += key_value(keys, KeyCode::ArrowDown) - key_value(keys, KeyCode::ArrowUp);
  }
  for (float& v : stick) v = std::clamp(v, -1.0f, 1.0f);

  if (pinned && rig && (rig->first_person || rig->third_person)) {
    // Only a turn of the wheel reports a zoom. The distance is the one the rig already holds, so
    // the camera has to be updated before this runs.
    if (rig->third_person && scroll.delta.y != 0) {
      in.zoom_pending = 1;
      in.zoom_distance = rig->chase_distance;
      in.zoom_mode = rig->over_shoulder ? 0 : 1;
    }
    // The stick counts down as positive, hence the minus sign for forward.
    float forward = key_value(keys, KeyCode::KeyW) - key_value(keys, KeyCode::KeyS) - stick[1];
    float right = key_value(keys, KeyCode::KeyD) - key_value(keys, KeyCode::KeyA) + stick[0];
    const float len2 = forward * forward + right * right;
    // Shortens only vectors longer than 1: W and D together give 0.707 each, so diagonals are no
    // faster, while a half-pushed stick stays half.
    if (len2 > 1.0f) {
      const float len = std::sqrt(len2);
      forward /= len;
      right /= len;
    }
    in.look.flags = kLookDrives | kLookMouse | (rig->third_person && !rig->over_shoulder ? kLookThirdPerson : 0u);
    in.look.yaw = rig->heading;
    in.look.pitch = rig->look_pitch;
    in.look.roll = rig->heading;
    in.look.axisX = forward;
    in.look.axisY = right;
    // The sticks have become look axes; sending them as pad axes too would move the hero twice.
    // Buttons and triggers still go through.
    std::fill(std::begin(stick), std::end(stick), 0.0f);
  } else if (s.script_active && !s.xr_active && s.play_view() && !s.menu_open && rig &&
             (rig->first_person || rig->third_person)) {
    // A script looks with the rig's view (set by its "view" command) but walks and acts through its own
    // keys and clicks: no pointer capture, no movement axes.
    in.look.flags = kLookDrives;
    in.look.yaw = rig->heading;
    in.look.pitch = rig->look_pitch;
    in.look.roll = rig->heading;
  }

  // Pad values are zeroed, not merely skipped, because the record would otherwise keep those from
  // before XR started.
  if (s.xr_active) {
    r.padButtons = 0;
    std::fill(std::begin(r.padAxes), std::end(r.padAxes), std::int16_t{0});
    // The pointer follows the controller only while it points at an interface; the look is filled
    // only in the open play view.
    if (xr->on_interface) {
      r.pointerX = saturating_i32(xr->interface_point[0]);
      r.pointerY = saturating_i32(xr->interface_point[1]);
    } else if (s.play_view() && !s.menu_open) {
      // clang-format off
      in.look = {kLookDrives | kLookMouse | kLookAlways, xr->head_look[0], xr->head_look[1], xr->head_look[2],
                 xr->head_look[3], xr->head_look[4]};
      // clang-format on
    }
    return;
  }
  r.padButtons = buttons;
  for (int i = 0; i < 4; ++i) r.padAxes[i] = stick_axis(stick[i]);
  // Without a pad the triggers are written as 0, so unplugging one cannot leave a trigger pulled.
  r.padAxes[4] = pads.first ? trigger_axis(triggers[0]) : 0;
  r.padAxes[5] = pads.first ? trigger_axis(triggers[1]) : 0;
}

// The keyboard and text half: the frame's key events in arrival order.
void gather_keys(HostInputRecord& r, const Situation& s, bool pinned, std::uint16_t modifiers,
                 const std::vector<engine::KeyboardInput>& events, engine::Window* window) {
  // Each event passes through the host's own uses first, and what one of them claims does not
  // reach the core. The order matters: the view keys, then mouse-look, Control and Alt, then the
  // rest.
  const bool control = (modifiers & kControlBits) != 0;
  const bool alt = (modifiers & kAltBits) != 0;
  const bool super = (modifiers & kSuperBits) != 0;
  for (const engine::KeyboardInput& e : events) {
    const KeyCode k = e.key_code;
    // Releases and repeats are swallowed along with the press, so the core does not see the end of
    // a key whose start it never got.
    if (s.play_view() && (k == KeyCode::KeyT || k == KeyCode::KeyF) && !control && !alt && !super) {
      if (e.pressed && !e.repeat) r.options |= k == KeyCode::KeyT ? kOptionCycleView : kOptionToggleView;
      continue;
    }
    // `gather_pointer` has already read these as movement axes; passing them on would also trigger
    // whatever the core binds to them.
    if (pinned && one_of(k, kMouseLookKeys)) continue;
    if (control && one_of(k, kControlShortcuts)) continue;
    if (alt && (k == KeyCode::Enter || k == KeyCode::NumpadEnter)) {
      // `window` is null unless `gather` found an Alt+Enter press among the same events.
      if (e.pressed && !e.repeat && window) toggle_fullscreen(*window);
      continue;
    }
    // A full list drops the key event, but its text is still added below.
    if (auto sdl = keycode_to_sdl(k); sdl && r.keyCount < kMaxKeyEntries)
      r.keys[r.keyCount++] =
          HostKeyEntry{static_cast<std::int32_t>(*sdl), modifiers, static_cast<std::uint8_t>(e.pressed ? 1 : 0),
                       static_cast<std::uint8_t>(e.repeat ? 1 : 0)};
    if (e.pressed && e.text && printable(*e.text)) append_text_input(r.text, *e.text);
  }
}

void gather(ecs::ResMut<PendingInput> pending, ecs::Res<HostOptions> options,
            ecs::OptRes<script::ScriptRunState> script, ecs::OptRes<xr::XrInput> xr,
            ecs::OptRes<render_mode::RenderModeSetting> mode, ecs::OptRes<render_mode::ClassicScaling> scaling,
            ecs::OptRes<SceneState> scene, ecs::OptRes<GameUi> ui, ecs::OptRes<pause_menu::PauseMenuShown> pause,
            ecs::OptRes<brightness::BrightnessCalibrationState> brightness, ecs::Res<PointerCapture> capture,
            ecs::Res<camera::CameraControl> control, ecs::OptRes<camera::CameraRig> rig,
            ecs::Res<ButtonInput<KeyCode>> keys, ecs::Res<ButtonInput<MouseButton>> mouse,
            ecs::Res<engine::AccumulatedMouseScroll> scroll, ecs::Res<engine::Gamepads> pads,
            ecs::Res<ButtonInput<engine::GamepadButton>> pad_buttons,
            ecs::MessageReader<engine::KeyboardInput> key_events,
            ecs::Query<ecs::Mut<engine::Window>, ecs::With<engine::PrimaryWindow>> windows) {
  const Situation s =
      situation(*options, script.get(), xr.get(), mode.get(), scene.get(), ui.get(), pause.get(), brightness.get());
  // The conditions are checked again although `capture_pointer` has set `look_enabled`, because
  // that ran earlier in the frame and a menu or script may have started since.
  const bool pinned = !s.driven_elsewhere && !s.xr_active && control->look_enabled && s.play_view() && !s.menu_open;
  auto window = windows.single();
  PendingInput& in = pending.get_mut();
  const engine::Window* win = window ? &window->get() : nullptr;
  // Must come before the writable access below, as `win` is the read-only view of the same window.
  gather_pointer(in, s, pinned, *options, scaling.get(), *capture, win, *mouse, *scroll, *keys, *pads, *pad_buttons,
                 rig.get(), xr.get());
  const auto events = key_events.read();
  // Only an Alt+Enter changes the window; the other frames leave it unmarked.
  const bool alt_enter = std::any_of(events.begin(), events.end(), [&](const engine::KeyboardInput& e) {
    return (e.key_code == KeyCode::Enter || e.key_code == KeyCode::NumpadEnter) && e.pressed && !e.repeat &&
           alt_held(*keys);
  });
  engine::Window* writable = window && alt_enter ? &window->get_mut() : nullptr;
  gather_keys(in.record, s, pinned, sdl_modifiers(*keys), events, writable);
}

// The host's hover in the 3D view: the ray from the main camera through the pointer, met against the
// entity quads and the level mesh, then the ground.
// Whether an item's sprite is opaque where the ray met its mesh: the texture coordinate at the hit, looked
// up in the mesh's base colour texture; none when the mesh, its coordinates or the image are missing.
std::optional<bool> item_sprite_opaque(ecs::World& world, ecs::Entity e, const engine::RayMeshHit& hit) {
  const auto* mesh3d = world.get<engine::Mesh3d>(e);
  const auto* material3d = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(e);
  const auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
  const auto* materials = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  const auto* images = world.get_resource<engine::Assets<engine::Image>>();
  // No answer is different from "transparent": the picking is told that the sprite could not be
  // tested, not that the ray passed through it.
  if (!mesh3d || !material3d || !meshes || !materials || !images) return std::nullopt;
  const engine::Mesh* mesh = meshes->get(mesh3d->handle);
  const engine::StandardMaterial* material = materials->get(material3d->handle);
  if (!mesh || !material || !material->base_color_texture) return std::nullopt;
  const engine::Image* image = images->get(*material->base_color_texture);
  if (!image) return std::nullopt;
  return texture_opaque_at(*mesh, *image, hit);
}

// Whether a mesh takes part in the hover ray cast: never an outline; else a core entity's mesh or level
// geometry, that is the level's mesh (which hides what lies behind it) and architecture the fade may take
// away, on the mesh or one of its nearest ancestors.
bool pick_mesh_filter(const ecs::World& world, ecs::Entity e) {
  if (world.get<entities::outline::SpriteOutline>(e) || world.get<entities::outline::ModelOutline>(e)) return false;
  const EntityTest markers[] = {[&](ecs::Entity m) {
    return world.get<level::LevelMesh>(m) != nullptr || world.get<v2a_env::FadeArchitecture>(m) != nullptr;
  }};
  return pick_filter(world, e, markers);
}

void update_pointer_hover(ecs::World& world) {
  const auto* options = world.get_resource<HostOptions>();
  auto* pending = world.get_resource_mut<PendingInput>();
  // Returns before touching the record, because autoplay keeps its own hover there from tick to
  // tick.
  if (!options || !pending || options->autoplay) return;
  HostInputRecord& r = pending->record;
  // Starts from "no hover", so each early return below leaves the core without a host hover
  // instead of last frame's.
  r.hoverTileX = r.hoverTileY = -1;
  r.hoverTarget = 0;
  r.options |= kOptionNoHover;
  const auto* scene = world.get_resource<SceneState>();
  if (!scene || scene->in_game != 1 || !render_mode::is_3d(world.get_resource<render_mode::RenderModeSetting>()))
    return;

  std::optional<std::pair<engine::Affine3, engine::Projection>> camera;
  engine::render::detail::for_each<const engine::GlobalTransform&, const engine::Projection&,
                                   ecs::With<camera::MainCamera>>(world, [&](auto item) {
    auto [transform, projection] = item;
    // Only the first matching camera is used.
    if (!camera) camera = std::pair{transform.affine, projection};
  });
  if (!camera) return;
  std::optional<engine::Vec2> size, cursor;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        if (size) return;
        size = engine::Vec2{w.resolution.width(), w.resolution.height()};
        cursor = w.cursor_position();
      });
  // The negated comparisons also catch NaN, so a window without a usable size falls back to the
  // size in the options.
  if (!size || !(size->x > 0) || !(size->y > 0))
    size = engine::Vec2{static_cast<float>(options->window_width), static_cast<float>(options->window_height)};

  const auto* script = world.get_resource<script::ScriptRunState>();
  const auto* control = world.get_resource<camera::CameraControl>();
  const auto* xr = world.get_resource<xr::XrInput>();
  std::optional<engine::Ray3d> ray;
  if (xr && xr->running) {
    // In XR the controller aims, unless an interface or the classic screen has the pointer.
    const Situation s = situation(*options, script, xr, world.get_resource<render_mode::RenderModeSetting>(), scene,
                                  world.get_resource<GameUi>(), world.get_resource<pause_menu::PauseMenuShown>(),
                                  world.get_resource<brightness::BrightnessCalibrationState>());
    // The hover stays empty here: the controller is busy with an interface, or it has no valid
    // aim.
    if (!s.play_view() || s.menu_open || xr->on_interface || !xr->aim_valid) return;
    const auto& a = xr->aim_ray;
    ray = engine::Ray3d::from({a[0], a[1], a[2]}, {a[3], a[4], a[5]});
  } else {
    // The pointer: the script's (interface pixels), the view's centre under mouse-look, else the cursor.
    const float ui_w = options->ui_width > 0 ? static_cast<float>(options->ui_width) : 640.0f;
    const float ui_h = options->ui_height > 0 ? static_cast<float>(options->ui_height) : 480.0f;
    engine::Vec2 pointer;
    const bool look = !(script && script->active) && control && control->look_enabled;
    // A script's pointer is in interface pixels and is scaled to the window: 320 of 640 becomes
    // 640 in a window 1280 wide.
    if (script && script->active)
      pointer = {static_cast<float>(r.pointerX) * size->x / ui_w, static_cast<float>(r.pointerY) * size->y / ui_h};
    else if (look)
      pointer = *size * 0.5f;
    else if (cursor && cursor->x >= 0 && cursor->y >= 0 && cursor->x < size->x && cursor->y < size->y)
      pointer = *cursor;
    else
      return;

    // Over an opaque part of the classic interface the core's own hover applies.
    if (const auto* frame = world.get_resource<CoreFrame>(); frame && frame->view) {
      const auto& v = *frame->view;
      auto opaque = [&](std::int32_t x, std::int32_t y) {
        if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= v.ui_width ||
            static_cast<std::uint32_t>(y) >= v.ui_height)
          return false;
        // Index of the alpha byte, four bytes to a pixel: in a 640-wide image, pixel (2, 1) has it
        // at 2571. The size check below guards against a buffer shorter than its stated
        // dimensions.
        const std::size_t at = (static_cast<std::size_t>(y) * v.ui_width + static_cast<std::size_t>(x)) * 4 + 3;
        return at < v.ui_pixels.size() && v.ui_pixels[at] >= 128;
      };
      // Both the pixel to the left and the one above must be opaque. At column 0 or row 0 one of
      // them lies outside, so the interface does not claim the pointer there.
      if (opaque(r.pointerX - 1, r.pointerY) && opaque(r.pointerX, r.pointerY - 1)) return;
    }
    ray = camera_ray(camera->first, projection_for_view(camera->second, *size), *size, pointer);
    const auto* rig = world.get_resource<camera::CameraRig>();
    // The chase camera stands behind the hero, so the ray is adapted to the rig's focus before
    // picking.
    if (ray && look && rig && rig->third_person) ray = third_person_ray(*ray, rig->focus);
  }
  if (!ray) return;
  // The core entity a mesh shows: a `GameEntity` on it or on one of its 15 nearest ancestors.
  auto owner = [&](ecs::Entity e) -> const entities::GameEntity* {
    const auto root = ancestor_with_game_entity(world, e);
    return root ? world.get<entities::GameEntity>(*root) : nullptr;
  };
  engine::MeshRayCastSettings settings;
  settings.visibility = engine::RayCastVisibility::VisibleInView;
  settings.filter = [&](ecs::Entity e) { return pick_mesh_filter(world, e); };
  // Not stopping at the first hit gives the picking the whole list, which it needs when a hit such
  // as a transparent part of a sprite is not accepted.
  settings.early_exit_test = [](ecs::Entity) { return false; };
  std::vector<PointerHit> hits;
  for (const auto& [e, hit] : engine::MeshRayCast(world).cast_ray(*ray, settings)) {
    const entities::GameEntity* link = owner(e);
    PointerHit h;
    // Id 0 stands for "no core entity", the same value the record uses for no target.
    h.entity = link ? link->id : 0;
    h.point = hit.point;
    h.normal = hit.normal;
    h.distance = hit.distance;
    // Of the meshes without an entity only the level's own blocks; architecture that may fade is
    // reported but does not block by this flag.
    if (!link) h.blocks = world.get<level::LevelMesh>(e) != nullptr;
    if (link && link->kind == 4) h.sprite_opaque = item_sprite_opaque(world, e, hit);
    hits.push_back(h);
  }
  HoverScene extras;
  // Only while the fade shows does the picking learn the hero's position, taken 0.75 above his
  // recorded height.
  if (const auto* fade = world.get_resource<occlusion_fade::OcclusionFadeShown>();
      fade && occlusion_fade_shows(fade->strength))
    if (const HostEntity* hero = local_hero_record(*scene))
      extras.faded_hero = engine::Vec3{hero->x, hero->height + 0.75f, hero->z};
  // Entities drawn as a GPU crowd are listed by core id, so that the picking can treat them apart
  // from those that were hit as meshes.
  std::vector<std::uint32_t> crowd;
  if (const auto* index = world.get_resource<entities::EntityIndex>())
    for (const auto& [id, root] : index->by_core_id)
      if (world.get<entities::GpuCrowdActive>(root)) crowd.push_back(id);
  extras.crowd = crowd;
  const PointerHover hover = pick_pointer_hover(*ray, hits, scene->entities, extras);
  r.hoverTarget = hover.entity;
  // A hit without a tile leaves both coordinates at -1 from the reset above.
  if (hover.has_tile()) {
    r.hoverTileX = hover.tile_x;
    r.hoverTileY = hover.tile_y;
  }
  // Either a tile or an entity is enough to let the host's hover count.
  if (hover.has_tile() || hover.entity != 0) r.options &= ~kOptionNoHover;
}
// The core places its overlays over the 3D view with the matrix from world points to interface pixels;
// none outside the 3D view of a game or without a camera.
void update_view_projection(ecs::World& world) {
  auto* pending = world.get_resource_mut<PendingInput>();
  const auto* options = world.get_resource<HostOptions>();
  if (!pending || !options) return;
  // Cleared before the checks, so a frame without a game or camera cannot pass on an old matrix.
  pending->view_projection_present = 0;
  std::fill(std::begin(pending->view_projection), std::end(pending->view_projection), 0.0f);
  const auto* scene = world.get_resource<SceneState>();
  if (!scene || scene->in_game != 1 || !render_mode::is_3d(world.get_resource<render_mode::RenderModeSetting>()))
    return;
  std::optional<std::pair<engine::Affine3, engine::Projection>> camera;
  engine::render::detail::for_each<const engine::GlobalTransform&, const engine::Projection&,
                                   ecs::With<camera::MainCamera>>(world, [&](auto item) {
    auto [transform, projection] = item;
    if (!camera) camera = std::pair{transform.affine, projection};
  });
  if (!camera) return;
  // The configured size serves until a window of at least 1 by 1 is found; a minimised window
  // would otherwise give a useless aspect ratio.
  engine::Vec2 size{static_cast<float>(options->window_width), static_cast<float>(options->window_height)};
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        if (w.resolution.width() >= 1 && w.resolution.height() >= 1)
          size = engine::Vec2{w.resolution.width(), w.resolution.height()};
      });
  const engine::Vec2 ui{options->ui_width > 0 ? static_cast<float>(options->ui_width) : 640.0f,
                        options->ui_height > 0 ? static_cast<float>(options->ui_height) : 480.0f};
  const auto m = view_projection(camera->first, projection_for_view(camera->second, size), ui);
  std::copy(m.begin(), m.end(), pending->view_projection);
  // Set last, once the matrix is complete.
  pending->view_projection_present = 1;
}
// The plus in the window's middle while the pointer is captured for mouse-look: four white bars round
// a 4-pixel gap.
void spawn_view_crosshair(ecs::World& world) {
  engine::Node root;
  root.position_type = engine::PositionType::Absolute;
  root.left = engine::Val::percent(50);
  root.top = engine::Val::percent(50);
  // Starts undisplayed as well as hidden; `update_view_crosshair` keeps the two in step from then
  // on.
  root.display = engine::Display::None;
  const ecs::Entity r = world.spawn(std::move(root), ViewCrosshair{}, engine::GlobalZIndex{95},
                                    engine::Visibility::Hidden, engine::Name("3D aim reticle"));
  // Left, top, width and height from the centre: the horizontal bars cover -6 to -2 and 2 to 6,
  // the vertical ones the same in y.
  constexpr float kBars[4][4] = {{-6, -1, 4, 2}, {2, -1, 4, 2}, {-1, -6, 2, 4}, {-1, 2, 2, 4}};
  for (const auto& b : kBars) {
    engine::Node bar;
    bar.position_type = engine::PositionType::Absolute;
    bar.left = engine::Val::px(b[0]);
    bar.top = engine::Val::px(b[1]);
    bar.width = engine::Val::px(b[2]);
    bar.height = engine::Val::px(b[3]);
    const ecs::Entity e =
        world.spawn(std::move(bar), engine::BackgroundColor{engine::Color::linear_rgba(1, 1, 1, 0.8f)});
    // As children the bars are placed relative to the root in the window's middle, and they
    // inherit its visibility.
    world.insert(e, engine::ChildOf{r});
  }
}

void update_view_crosshair(ecs::World& world) {
  const auto* control = world.get_resource<camera::CameraControl>();
  const auto* xr = world.get_resource<xr::XrInput>();
  const bool shown = control && control->look_enabled && !(xr && xr->running);
  const engine::Visibility wanted = shown ? engine::Visibility::Inherited : engine::Visibility::Hidden;
  // The roots are collected first and written afterwards, so no component is changed while the
  // query runs.
  std::vector<ecs::Entity> roots;
  engine::render::detail::for_each<ecs::Entity, ecs::With<ViewCrosshair>>(world,
                                                                          [&](ecs::Entity e) { roots.push_back(e); });
  // The interface layout leaves out nodes that do not display, so the root's display follows its visibility.
  const engine::Display display = shown ? engine::Display::Flex : engine::Display::None;
  for (const ecs::Entity e : roots) {
    // Written only on a real change, so the interface is not marked as changed in frames where
    // nothing happened.
    if (const auto* v = world.get<engine::Visibility>(e); v && *v != wanted)
      *world.get_mut<engine::Visibility>(e) = wanted;
    if (const auto* n = world.get<engine::Node>(e); n && n->display != display)
      world.get_mut<engine::Node>(e)->display = display;
  }
}

}  // namespace

void InputPlugin::build(engine::App& app) {
  app.init_resource<PointerCapture>();
  // Runs after the input has been processed and before Update, so `gather` acts on this frame's
  // decision and on its `engaged_by_click`.
  app.add_systems(engine::PreUpdate,
                  ecs::system(&capture_pointer, "skarvendel_host::app::input::update_pointer_capture")
                      .after<engine::InputProcessing>());
  app.add_systems(engine::Startup,
                  ecs::system(&spawn_view_crosshair, "skarvendel_host::app::input::spawn_view_crosshair"));
  // Menus first: the crosshair then reads the `look_enabled` they just cleared and vanishes in the
  // same frame.
  app.add_systems(
      engine::PostUpdate,
      ecs::chain(ecs::system(&release_for_menus, "skarvendel_host::app::input::release_pointer_for_menus"),
                 ecs::system(&update_view_crosshair, "skarvendel_host::app::input::update_view_crosshair")));
  // The chain fixes the order: the hover needs the gathered pointer, and autoplay must write after
  // both. It follows the camera rig because heading, pitch and chase distance are copied from it;
  // running earlier would send the core last frame's view.
  app.add_systems(
      engine::Update,
      ecs::chain(ecs::system(&gather, "skarvendel_host::app::input::gather_host_input"),
                 ecs::system(&update_pointer_hover, "skarvendel_host::app::input::update_pointer_hover"),
                 ecs::system(&update_view_projection, "skarvendel_host::app::input::update_view_projection"),
                 ecs::system(&run_autoplay, "skarvendel_host::app::input::run_autoplay"))
          .in_set<InputSystems>()
          .after(&camera::update_camera_rig));
}

}  // namespace skarvendel_host::app::input
