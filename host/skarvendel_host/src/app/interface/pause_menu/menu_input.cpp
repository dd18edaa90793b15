// The pause menu's input system: who draws the game menu, the core's menu state and option values
// mirrored, the canvas fit, the page's rows, keyboard, mouse and pad turned into focus moves and
// actions, the actions carried out, and the frame's input swallowed while the menu is open.
#include "app/interface/pause_menu/menu_input.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/frame/brightness_calibration.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/interface/pause_menu/bindings.hpp"
#include "app/interface/pause_menu/catalogue.hpp"
#include "app/interface/pause_menu/saved_settings.hpp"
#include "app/interface/pause_menu/operations.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/frame/core/core_start.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::pause_menu {

namespace {

using engine::KeyCode;

constexpr double kStatusSeconds = 4.0, kStickRepeat = 0.18;
constexpr std::int16_t kStickBand = 19000;
// Raw controller bits (SDL order).
constexpr std::uint32_t kPadA = 1u << 0, kPadB = 1u << 1, kPadStart = 1u << 6, kPadLb = 1u << 9, kPadRb = 1u << 10,
                        kPadUp = 1u << 11, kPadDown = 1u << 12, kPadLeft = 1u << 13, kPadRight = 1u << 14;

template <class T>
void drop_confirmed(Queued<T>& q, const T& core, double now) {
  if (q.active && (q.value == core || now >= q.deadline)) q.active = false;
}

void refresh_from_core(PauseMenuState& s, std::int32_t music, std::int32_t sound, double now) {
  s.music_percent = static_cast<std::uint32_t>(music);
  s.sound_percent = static_cast<std::uint32_t>(sound);
  drop_confirmed(s.queued_music, music, now);
  drop_confirmed(s.queued_sound, sound, now);
  std::int32_t option = 0, fitted = 0;
  s.ui_scale_known = HostGetUiScale(&option, &fitted);
  if (s.ui_scale_known) {
    s.ui_scale_quarters = option;
    s.effective_ui_scale_quarters = fitted;
    drop_confirmed(s.queued_ui_scale, option, now);
  }
  std::uint8_t on = 0;
  std::int32_t width = 0;
  if (HostGetHoverOutlines(&on, &width))
    s.outline = {width, static_cast<std::uint8_t>(on ? 1 : 0)};
  else
    s.outline.enabled = 2;
  if (s.queued_outline.enabled != 2 &&
      ((s.queued_outline.width == s.outline.width && s.queued_outline.enabled == s.outline.enabled) ||
       now >= s.queued_outline.deadline))
    s.queued_outline.enabled = 2;
  std::uint8_t fps = 0;
  s.fps = HostGetShowFps(&fps) ? static_cast<std::uint8_t>(fps ? 1 : 0) : 2;
  if (s.fps != 2) drop_confirmed(s.queued_fps, s.fps == 1, now);
}

// The primary window, or none.
engine::Window* primary_window(ecs::World& w) {
  engine::Window* out = nullptr;
  int count = 0;
  engine::render::detail::for_each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(w, [&](ecs::Entity e) {
    out = w.get_mut<engine::Window>(e);
    ++count;
  });
  return count == 1 ? out : nullptr;
}

std::array<float, 2> core_screen_size(const HostOptions* o) {
  if (!o || o->ui_width <= 0 || o->ui_height <= 0) return {640, 480};
  return {static_cast<float>(o->ui_width), static_cast<float>(o->ui_height)};
}

bool held_key(const engine::ButtonInput<KeyCode>* keys, KeyCode k) { return keys && keys->pressed(k); }

void run_menu_action(PauseMenuState& s, const PauseMenuAction& a, double now) {
  switch (a.kind) {
    case ActionKind::Request: {
      const bool accepted = HostRequestMenuAction(static_cast<std::uint32_t>(a.request));
      s.status.text = !accepted                            ? "This action is unavailable."
                      : a.request == MenuRequestKind::Save ? "Saving game..."
                                                           : "";
      s.status.deadline = now + kStatusSeconds;
      break;
    }
    case ActionKind::OpenOptions:
      s.page = PauseMenuPage::from_tab(1);
      s.focus = 0;
      break;
    case ActionKind::GoTo:
      s.page = a.page;
      s.focus = 0;
      break;
    case ActionKind::Back:
      if (s.page.kind == PauseMenuPage::Kind::Home) {
        HostRequestMenuAction(static_cast<std::uint32_t>(MenuRequestKind::ResumeGame));
      } else {
        s.page = {};
        s.focus = 0;
        s.status.text.clear();
      }
      break;
    case ActionKind::Confirm:
      s.page = PauseMenuPage::confirm(a.request);
      s.focus = 1;
      break;
    default: break;
  }
}

// One press of the menu's keys or of the pad: a focus move, a step, Back, a tab switch or an activation.
struct MenuPress {
  int vertical = 0, horizontal = 0, tab = 0;
  bool back = false, activate = false;
  // The index of the frame's key event after the one that gave this press.
  std::uint32_t key_index = 0;
  bool empty() const { return vertical == 0 && horizontal == 0 && tab == 0 && !back && !activate; }
};

// The frame's key-down events (of the first 16) that the menu uses, in the order they came.
std::vector<MenuPress> key_presses(const HostInputRecord& rec) {
  struct Mapping {
    KeyCode key;
    MenuPress press;
  };
  static const Mapping kKeys[] = {
      {KeyCode::ArrowDown, {.vertical = 1}},
      {KeyCode::ArrowUp, {.vertical = -1}},
      {KeyCode::ArrowRight, {.horizontal = 1}},
      {KeyCode::ArrowLeft, {.horizontal = -1}},
      {KeyCode::Tab, {.tab = 1}},
      {KeyCode::Escape, {.back = true}},
      {KeyCode::Enter, {.activate = true}},
      {KeyCode::Space, {.activate = true}},
  };
  std::vector<MenuPress> out;
  const std::uint32_t n = std::min<std::uint32_t>(rec.keyCount, 16);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (rec.keys[i].pressed == 0) continue;
    for (const Mapping& m : kKeys) {
      const auto code = keys::keycode_to_sdl(m.key);
      if (code && rec.keys[i].key == static_cast<std::int32_t>(*code)) {
        out.push_back(m.press);
        out.back().key_index = i + 1;
        break;
      }
    }
  }
  return out;
}

// The pad's new presses of this frame as one press (the stick is added by the caller).
MenuPress pad_press(std::uint32_t fresh, std::uint32_t key_count) {
  MenuPress p;
  p.vertical = (fresh & kPadDown) ? 1 : (fresh & kPadUp) ? -1 : 0;
  p.horizontal = (fresh & kPadRight) ? 1 : (fresh & kPadLeft) ? -1 : 0;
  p.back = (fresh & (kPadB | kPadStart)) != 0;
  if (fresh & (kPadLb | kPadRb)) p.tab = (fresh & kPadLb) && !(fresh & kPadRb) ? -1 : 1;
  p.activate = (fresh & kPadA) != 0;
  p.key_index = std::min<std::uint32_t>(key_count, 16);
  return p;
}

// Moves the focus to the next enabled row in the direction, wrapping; it stays when none is enabled.
void move_focus(PauseMenuState& s, int vertical) {
  if (s.rows.empty()) {
    s.focus = 0;
    return;
  }
  if (vertical == 0) return;
  const int n = static_cast<int>(s.rows.size());
  int i = static_cast<int>(s.focus);
  for (int tried = 0; tried < n; ++tried) {
    i = wrap(i + vertical, n);
    if (s.rows[static_cast<std::size_t>(i)].enabled) {
      s.focus = static_cast<std::size_t>(i);
      return;
    }
  }
}

// The action of one press, first match wins: Back; a tab switch (no action); the focused row's action on
// activation or a step (a step on a button gives none). `direction` gets the step's direction.
std::optional<PauseMenuAction> press_action(PauseMenuState& s, const MenuPress& press, int& direction) {
  if (press.back) return PauseMenuAction{ActionKind::Back};
  if (press.tab != 0) {
    if (s.page.is_options_tab()) {
      s.page = next_option_tab(s.page, press.tab);
      s.focus = 0;
    }
    return std::nullopt;
  }
  const PauseMenuRow* focused = s.focus < s.rows.size() ? &s.rows[s.focus] : nullptr;
  if (!(press.activate || press.horizontal != 0) || !focused || !focused->enabled) return std::nullopt;
  if (!press.activate && focused->kind == RowKind::Button) return std::nullopt;
  direction = press.horizontal != 0 ? press.horizontal : 1;
  return focused->action;
}

// The page's rows again (with fresh bindings on the Controller page), the focus kept on one of them.
void refresh_rows(ecs::World& w, PauseMenuState& s) {
  if (s.page.kind == PauseMenuPage::Kind::Controller) reload_bindings(s);
  s.rows = build_page_rows(w, s);
  s.focus = s.rows.empty() ? 0 : std::min(s.focus, s.rows.size() - 1);
}

// The first row whose rectangle holds the canvas point (edges included).
bool hovered_row(const PauseMenuState& s, float cx, float cy, std::size_t& index) {
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const CanvasRect& r = s.rows[i].rect;
    if (cx >= r[0] && cx <= r[2] && cy >= r[1] && cy <= r[3]) {
      index = i;
      return true;
    }
  }
  return false;
}

// How long the note after a change of a kept choice stays.
constexpr double kChoiceNoteSeconds = 3.0;

bool ray_tracing_supported(ecs::World& w) {
  const auto* support = w.get_resource<raytrace::RtSupport>();
  return support && support->supported;
}

// The choices the host settings keep for the next start.
bool is_kept_graphics_choice(ActionKind kind) {
  switch (kind) {
    case ActionKind::AntiAliasing:
    case ActionKind::Bloom:
    case ActionKind::Fog:
    case ActionKind::ClassicMotion:
    case ActionKind::RenderScale:
    case ActionKind::RayTracing:
    case ActionKind::RtQuality: return true;
    default: return false;
  }
}

}  // namespace

std::vector<PauseMenuRow> build_page_rows(ecs::World& w, PauseMenuState& s) {
  CatalogueInputs in;
  in.page = s.page;
  in.flags = s.native_flags;
  in.shown = shown_values(s);
  if (const auto* look = w.get_resource<look::LookSettings>()) in.look = *look;
  if (const auto* rt = w.get_resource<raytrace::RtConfig>()) in.rt = *rt;
  in.rt_supported = ray_tracing_supported(w);
  if (const engine::Window* win = primary_window(w))
    in.window =
        WindowFacts{win->mode, win->resolution.physical_width, win->resolution.physical_height, win->present_mode};
  if (const auto* scene = w.get_resource<SceneState>()) {
    in.camera_mode = scene->camera_mode;
    in.level_type = scene->level_type;
    const app::CameraOptions& o = scene->camera_options;
    in.camera = ::CameraOptions{o.fov_degrees, o.look_sensitivity, o.zoom, o.view_mode, o.flags};
  }
  in.classic_motion = classic_motion_enabled();
  in.render_scale_text = render_scale::render_scale_value_text(w.get_resource<render_scale::RenderScaleSettings>(),
                                                               w.get_resource<render_scale::RenderScaleState>());
  std::vector<PauseMenuRow> rows = build_option_rows(in);
  append_controller_rows(s, rows);
  return rows;
}

void handle_pause_menu_input(ecs::World& w) {
  auto* state = w.get_resource_mut<PauseMenuState>();
  if (!state) return;
  PauseMenuState& s = *state;
  auto publish = [&] {
    const bool multiplayer = (s.native_flags & HostGameFlagMultiplayer) != 0;
    if (auto* shown = w.get_resource_mut<PauseMenuShown>();
        shown && (shown->active != s.active || shown->multiplayer != multiplayer)) {
      shown->active = s.active;
      shown->multiplayer = multiplayer;
    }
  };
  // 1. Calibration screen open: nothing this frame. No core: the menu is not shown.
  if (const auto* b = w.get_resource<brightness::BrightnessCalibrationState>(); b && b->open) return;
  if (!w.contains_non_send<core::CoreHandle>()) {
    s.active = false;
    return publish();
  }
  const auto* options = w.get_resource<HostOptions>();
  const double now = w.contains_resource<engine::RealTime>() ? w.resource<engine::RealTime>().elapsed_secs_f64() : 0.0;

  // 2. Who draws the game menu: the core while the host runs in VR.
  const auto* xr = w.get_resource<xr::XrInput>();
  const bool vr = (options && options->vr) || (xr && xr->running);
  auto& sent = w.resource_mut<HostMenuHandOver>();
  const std::uint8_t want = vr ? 0 : 1;
  if (sent.sent != want) {
    HostSetHostMenu(!vr);
    sent.sent = want;
  }
  if (vr) {
    s.active = false;
    s.await_activation_release = false;
    return publish();
  }

  // 3. The core's menu state and volumes.
  HostGameStatus status{};
  std::uint32_t flags = 0;
  std::int32_t music = 0, sound = 0;
  if (HostGetGameStatus(&status, sizeof status) && status.version == 1) {
    flags = status.flags;
    music = std::clamp(status.musicVolume, 0, 100);
    sound = std::clamp(status.soundVolume, 0, 100);
  }
  const bool open = (flags & HostGameFlagLevel) && (flags & HostGameFlagMenuOpen);

  auto* pending = w.get_resource_mut<input::PendingInput>();
  static const input::PendingInput kNoInput{};
  const HostInputRecord& rec = pending ? pending->record : kNoInput.record;
  const std::uint32_t raw = rec.padButtons;

  // 4. The core pad mask of this frame.
  s.pad_held = pad_mask(raw, rec.padAxes[4], rec.padAxes[5]);

  // 5. Just opened.
  if (open && !s.active) {
    s.page = {};
    s.focus = 0;
    s.status.text.clear();
    s.previous_pad_buttons = raw;
    s.drag.reset();
  }

  // 6. Closed: reset, and keep swallowing input until the keys that closed it are released.
  const bool was_active = s.active;
  s.active = open;
  s.native_flags = flags;
  publish();
  if (!open) {
    s.previous_pad_buttons = raw;
    s.drag.reset();
    s.queued_music.active = s.queued_sound.active = s.queued_ui_scale.active = s.queued_fps.active = false;
    s.queued_outline.enabled = 2;
    s.capture.phase = kCaptureNone;
    if (was_active || s.await_activation_release) {
      const auto* keys = w.get_resource<engine::ButtonInput<KeyCode>>();
      s.await_activation_release = (raw & (kPadA | kPadB | kPadStart)) != 0 || (rec.buttonsHeld & 3) != 0 ||
                                   held_key(keys, KeyCode::Escape) || held_key(keys, KeyCode::Enter) ||
                                   held_key(keys, KeyCode::Space);
      if (pending) pending->clear_frame();
    }
    return;
  }

  // 7. The values the core owns.
  refresh_from_core(s, music, sound, now);

  // 8. The canvas fit.
  const engine::Window* window = primary_window(w);
  const std::array<float, 2> screen = core_screen_size(options);
  const std::array<float, 2> size =
      window ? std::array<float, 2>{window->resolution.width(), window->resolution.height()} : screen;
  const CanvasFit fit = fit_canvas(size);
  s.canvas_size = fit.size;
  s.panel_origin = fit.origin;
  s.panel_scale = fit.scale;

  // 9. The page's rows (with the Controller page's bindings reloaded).
  refresh_rows(w, s);

  // 10. The pointer in canvas units; focus follows it when it moves.
  const float px = static_cast<float>(rec.pointerX) * fit.size[0] / screen[0];
  const float py = static_cast<float>(rec.pointerY) * fit.size[1] / screen[1];
  const float cx = (px - fit.origin[0]) / fit.scale, cy = (py - fit.origin[1]) / fit.scale;
  s.hovered = hovered_row(s, cx, cy, s.hover_index);
  const float dx = cx - s.last_pointer[0], dy = cy - s.last_pointer[1];
  if (dx * dx + dy * dy > 1) {
    s.last_pointer = {cx, cy};
    if (s.hovered && s.rows[s.hover_index].enabled) s.focus = s.hover_index;
  }

  // 11. A running capture takes the frame.
  if (s.capture.phase != kCaptureNone) {
    capture_step(s, rec, now);
    if (pending) pending->clear_frame();
    return;
  }

  // 12-16. Each key pressed this frame, in the order it came, then the pad's new presses and the stick:
  // each moves the focus and may run its action on the rows that the presses before it left.
  auto run_action = [&](const PauseMenuAction& action, int direction, std::optional<float> fraction) {
    OptionTargets targets{s,
                          now,
                          w.get_resource_mut<look::LookSettings>(),
                          w.get_resource_mut<raytrace::RtConfig>(),
                          ray_tracing_supported(w),
                          primary_window(w),
                          w.get_resource_mut<render_scale::RenderScaleSettings>(),
                          0,
                          0};
    if (const auto* scene = w.get_resource<SceneState>()) {
      targets.level_type = scene->level_type;
      targets.camera_mode = scene->camera_mode;
    }
    if (run_option_action(targets, action, direction, fraction)) {
      if (is_kept_graphics_choice(action.kind)) s.graphics_changed = true;
      if (action.kind == ActionKind::RenderScale || action.kind == ActionKind::RayTracing ||
          action.kind == ActionKind::RtQuality)
        s.status = {"Applies now and at the next start", now + kChoiceNoteSeconds};
    } else if (!run_pad_action(s, action, direction, now)) {
      run_menu_action(s, action, now);
    }
  };
  const std::uint32_t fresh = raw & ~s.previous_pad_buttons;
  s.previous_pad_buttons = raw;
  std::vector<MenuPress> presses = key_presses(rec);
  MenuPress pad = pad_press(fresh, rec.keyCount);
  if (now >= s.next_repeat) {
    const std::int16_t sx = rec.padAxes[0], sy = rec.padAxes[1];
    if (sy < -kStickBand || sy > kStickBand) {
      pad.vertical = sy > 0 ? 1 : -1;
      s.next_repeat = now + kStickRepeat;
    } else if (sx < -kStickBand || sx > kStickBand) {
      pad.horizontal = sx > 0 ? 1 : -1;
      s.next_repeat = now + kStickRepeat;
    }
  }
  if (!pad.empty()) presses.push_back(pad);
  if (s.rows.empty()) s.focus = 0;
  for (const MenuPress& press : presses) {
    move_focus(s, press.vertical);
    int direction = 1;
    if (const auto action = press_action(s, press, direction)) run_action(*action, direction, std::nullopt);
    refresh_rows(w, s);
    // A press that started a binding capture hands the frame's later keys to the capture.
    if (s.capture.phase != kCaptureNone) {
      HostInputRecord rest = rec;
      rest.keyCount = 0;
      for (std::uint32_t k = press.key_index; k < std::min<std::uint32_t>(rec.keyCount, 16); ++k)
        rest.keys[rest.keyCount++] = rec.keys[k];
      if (rest.keyCount > 0) capture_step(s, rest, now);
      break;
    }
  }
  if (!presses.empty()) s.hovered = hovered_row(s, cx, cy, s.hover_index);

  // The mouse: tabs, rows, and a slider dragged while the button is held.
  const bool left_pressed = (rec.buttonsPressed & input::kButtonLeft) != 0;
  const bool left_held = (rec.buttonsHeld & input::kButtonLeft) != 0;
  auto drag_fraction = [&] { return std::clamp((cx - 650) / 320, 0.0f, 1.0f); };
  // A left click that neither a tab nor a row takes goes on to the core with its release: the core takes it
  // on the main panel's menu button alone, which closes the menu as it opened it.
  bool hand_on = false;
  if (s.capture.phase == kCaptureNone) {
    if (left_pressed) {
      hand_on = true;
      const auto tab = s.page.is_options_tab() ? tab_at_point(cx, cy) : std::nullopt;
      if (tab) {
        hand_on = false;
        run_action(PauseMenuAction{ActionKind::GoTo, MenuRequestKind::ResumeGame, *tab}, 1, std::nullopt);
      } else if (s.hovered && s.rows[s.hover_index].enabled) {
        hand_on = false;
        const PauseMenuRow& row = s.rows[s.hover_index];
        const PauseMenuAction action = row.action;
        s.focus = s.hover_index;
        std::optional<float> fraction;
        if (row.kind == RowKind::Slider) {
          s.drag = action;
          fraction = drag_fraction();
        }
        run_action(action, cx >= 650 ? 1 : -1, fraction);
      }
    } else if (left_held && s.drag) {
      run_action(*s.drag, 1, drag_fraction());
    }
  }
  if (!left_held) s.drag.reset();

  // 17-20. The status deadline, the swallowed input, and the rows (with fresh bindings) of the updated state.
  if (s.status.deadline > 0 && now > s.status.deadline) {
    s.status.text.clear();
    s.status.deadline = 0;
  }
  // The kept choices are written once a drag lets go of them.
  if (s.graphics_changed && !s.drag) {
    s.graphics_changed = false;
    if (const auto failure = save_graphics(w))
      s.status = {"Not kept for the next start: " + *failure, now + kChoiceNoteSeconds};
  }
  const bool left_released = (rec.buttonsReleased & input::kButtonLeft) != 0;
  const bool release_on = (s.click_handed_on || hand_on) && left_released;
  s.click_handed_on = (s.click_handed_on || hand_on) && !left_released;
  if (pending) {
    const HostInputRecord taken = pending->record;
    pending->clear_frame();
    if (hand_on) {
      pending->record.buttonsPressed |= input::kButtonLeft;
      pending->record.buttonsHeld |= taken.buttonsHeld & input::kButtonLeft;
    }
    if (release_on) pending->record.buttonsReleased |= input::kButtonLeft;
  }
  refresh_rows(w, s);
}

}  // namespace skarvendel_host::app::pause_menu
