/*
 * Builds the rows of a menu page from a snapshot of the game's and host's values, and carries out
 * the action a row holds. build_option_rows reads CatalogueInputs and writes nothing but the rows;
 * run_option_action later gets the chosen row's action back and applies it through OptionTargets.
 * Window, look, ray tracing and render-scale settings are changed directly there, while core
 * values go out through Host calls. Accepted volume, UI scale, outline and FPS requests are also
 * queued in PauseMenuState, where shown_values prefers them, so the menu does not flick back to
 * the old value before the core has caught up.
 */
#include "app/interface/pause_menu/catalogue.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/frame/look/look_presets.hpp"
#include "app/interface/pause_menu/operations.hpp"
#include "app/frame/env_switch.hpp"

namespace skarvendel_host::app::pause_menu {

namespace {

using Kind = PauseMenuPage::Kind;

// The longest time a queued value hides the core's. The menu drops it sooner once the core reports
// the same value; after the deadline the core's own value shows again, so a request that had no
// effect does not stay on screen.
constexpr double kQueueSeconds = 1.0;

PauseMenuAction act(ActionKind kind) { return PauseMenuAction{kind}; }
PauseMenuAction request(MenuRequestKind k) { return PauseMenuAction{ActionKind::Request, k}; }
// Sends nothing itself: the action opens the confirm page, where confirm_rows puts the same
// request behind the "Yes" row.
PauseMenuAction confirm(MenuRequestKind k) { return PauseMenuAction{ActionKind::Confirm, k}; }

std::string on_off(bool on) { return on ? "On" : "Off"; }

// The rectangle is not set here; a row without one of its own cannot be placed or hit correctly,
// so rows pushed directly need it assigned first.
PauseMenuRow row(std::string_view key, std::string label, RowKind kind, std::string value, PauseMenuAction action,
                 bool enabled) {
  PauseMenuRow r;
  r.key = key;
  r.label = std::move(label);
  r.kind = kind;
  r.value_text = std::move(value);
  r.action = action;
  r.enabled = enabled;
  return r;
}
// A given value replaces the On/Off text but not the checked state, as with "Run" and "Walk" or
// "Unsupported".
PauseMenuRow toggle(std::string_view key, std::string label, bool on, ActionKind action, bool enabled = true,
                    std::optional<std::string> value = std::nullopt) {
  PauseMenuRow r = row(key, std::move(label), RowKind::Toggle, value ? *value : on_off(on), act(action), enabled);
  r.checked = on;
  return r;
}
// The fraction must be the inverse of the mapping run_option_action uses for the same action, or
// the fill would jump away from the pointer during a drag. Outline width, for one, shows (width -
// 2) / 10 and is set from fraction * 10 + 2. Change both ends of a range together.
PauseMenuRow slider(std::string_view key, std::string label, float fraction, std::string value, ActionKind action,
                    bool enabled = true) {
  PauseMenuRow r = row(key, std::move(label), RowKind::Slider, std::move(value), act(action), enabled);
  r.fraction = fraction;
  return r;
}
PauseMenuRow choice(std::string_view key, std::string label, std::string value, ActionKind action, bool enabled) {
  return row(key, std::move(label), RowKind::Choice, std::move(value), act(action), enabled);
}

// Load, exit and quit go through the confirm page; resume and save are requested at once. Save and
// load follow the core's flags.
void home_rows(std::vector<PauseMenuRow>& rows, std::uint32_t flags) {
  struct Entry {
    std::string_view key, label;
    PauseMenuAction action;
    bool enabled;
  };
  const Entry entries[] = {
      {"resume", "Resume game", request(MenuRequestKind::ResumeGame), true},
      {"options", "Options", act(ActionKind::OpenOptions), true},
      {"save", "Save game", request(MenuRequestKind::Save), (flags & HostGameFlagCanSave) != 0},
      {"load", "Load game", confirm(MenuRequestKind::Load), (flags & HostGameFlagCanLoad) != 0},
      {"exit_main", "Exit to main menu", confirm(MenuRequestKind::ExitToMainMenu), true},
      {"quit", "Quit game", confirm(MenuRequestKind::Quit), true},
  };
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    PauseMenuRow r =
        row(entries[i].key, std::string(entries[i].label), RowKind::Button, "", entries[i].action, entries[i].enabled);
    // Buttons are 78 high with a gap of 16: the sixth starts at 275 + 5 * 94 = 745 and ends at
    // 823.
    const float y = 275 + 94 * static_cast<float>(i);
    r.rect = {335, y, 865, y + 78};
    rows.push_back(std::move(r));
  }
}

// The order matters: the menu opens this page with the focus on index 1, so a hasty Enter lands on
// "Return" and not on "Yes".
void confirm_rows(std::vector<PauseMenuRow>& rows, MenuRequestKind kind) {
  PauseMenuRow yes = row("confirm", "Yes, continue", RowKind::Button, "", request(kind), true);
  yes.rect = {335, 510, 865, 588};
  PauseMenuRow no = row("cancel", "Return", RowKind::Button, "", act(ActionKind::Back), true);
  no.rect = {335, 610, 865, 688};
  rows.push_back(std::move(yes));
  rows.push_back(std::move(no));
}

// Town and dungeon keep separate fog settings. The Fog action in run_option_action picks by the
// same level type, so the row shows the flag that it flips.
bool fog_flag(const look::LookSettings& look, std::uint8_t level_type) {
  return level_type == 0 ? look.town.fog.enabled : look.dungeon.fog.enabled;
}

void graphics_rows(RowPage& page, const CatalogueInputs& in) {
  const ShownValues& v = in.shown;
  const bool has_window = in.window.has_value();
  const bool windowed = has_window && in.window->mode == engine::WindowMode::Windowed;
  push_option_row(page, choice("window_mode", "Display mode", windowed ? "Windowed" : "Borderless",
                               ActionKind::WindowMode, has_window));
  push_option_row(page,
                  choice("resolution", "Window resolution",
                         has_window ? fmt::format("{} \u00d7 {}", in.window->physical_width, in.window->physical_height)
                                    : "Unavailable",
                         ActionKind::Resolution, windowed));
  push_option_row(page, choice("render_scale", "3D resolution", in.render_scale_text.value_or("Native"),
                               ActionKind::RenderScale, in.render_scale_text.has_value()));
  // The scale counts in quarters from 4 (1x) to 16 (4x), hence the division by 12: 10 quarters, or
  // 2.5x, fills half the slider.
  const std::int32_t option = v.ui_scale_known ? v.ui_option : 4;
  std::string ui_label = "UI scale";
  // The label tells when the scale in effect is smaller than the one chosen.
  if (v.ui_scale_known && v.ui_fitted < v.ui_option)
    ui_label = fmt::format("UI scale \u00b7 fits {}x", quarters_text(v.ui_fitted));
  push_option_row(page, slider("ui_scale", std::move(ui_label), static_cast<float>(option - 4) / 12.0f,
                               quarters_text(option) + "x", ActionKind::UiScale, v.ui_scale_known));
  const bool outline_known = v.outline.enabled != 2;
  // Without an answer from the core (enabled is 2) the row reads On but is disabled, and the width
  // row is disabled with it.
  const bool outline_on = !outline_known || v.outline.enabled != 0;
  push_option_row(page,
                  toggle("hover_outlines", "Hover outlines", outline_on, ActionKind::HoverOutlines, outline_known));
  // Width is also in quarters, from 2 to 12: the fallback 4 is one pixel and fills (4 - 2) / 10 =
  // 0.2 of the slider.
  const std::int32_t width = outline_known ? v.outline.width : 4;
  push_option_row(page, slider("outline_width", "Outline width", static_cast<float>(width - 2) / 10.0f,
                               quarters_text(width) + " px", ActionKind::OutlineWidth, outline_known && outline_on));
  push_option_row(page, toggle("fps", "Show FPS", v.fps != 0, ActionKind::ShowFps, v.fps != 2));
  const bool vsync = !has_window || engine::waits_for_vsync(in.window->present);
  push_option_row(page, toggle("vsync", "Vertical sync", vsync, ActionKind::Vsync, has_window));
  // While ray tracing is active the row names TAA instead of the chosen mode and cannot be
  // stepped; the choice itself stays in the look settings.
  const std::string aa =
      in.look.rt_active ? "TAA \u00b7 ray tracing" : std::string(look::display_name(in.look.antialiasing));
  push_option_row(page, choice("aa", "Anti-aliasing", aa, ActionKind::AntiAliasing, !in.look.rt_active));
  // The fill is relative to the top intensity 0.6 but the text gives the intensity itself: 0.3
  // fills half the slider and reads 30%, and a full slider reads 60%.
  const float bloom = in.look.bloom.intensity;
  push_option_row(page, slider("bloom", "Bloom strength", std::clamp(bloom / 0.6f, 0.0f, 1.0f),
                               fmt::format("{:.0f}%", bloom * 100), ActionKind::Bloom));
  push_option_row(page, toggle("fog", "Distance fog", fog_flag(in.look, in.level_type), ActionKind::Fog));
  push_option_row(
      page, row("brightness", "Brightness", RowKind::Button, "Calibrate\u2026", act(ActionKind::Brightness), true));
  push_option_row(page, toggle("raytracing", "Ray tracing", in.rt.enabled, ActionKind::RayTracing, in.rt_supported,
                               in.rt_supported ? std::nullopt : std::optional<std::string>("Unsupported")));
  // The remainder keeps the index within 0 to 3, the same four values the RtQuality action steps
  // through.
  push_option_row(page,
                  choice("rt_quality", "Ray tracing quality", std::string(raytrace::kQualityNames[in.rt.quality % 4]),
                         ActionKind::RtQuality, in.rt_supported && in.rt.enabled));
}

// The slider ranges are 60 to 110 degrees for the view, 1 to 20 for sensitivity and 0.8 to 6.0 for
// distance; a view of 85 gives (85 - 60) / 50 = 0.5.
void camera_rows(RowPage& page, const CatalogueInputs& in) {
  const CameraOptions& o = in.camera;
  const std::string mode = in.camera_mode == 1 ? "First person" : in.camera_mode == 2 ? "Third person" : "Isometric";
  push_option_row(page, choice("camera_mode", "Camera mode", mode, ActionKind::CameraMode, true));
  push_option_row(page, slider("camera_fov", "Field of view", (o.fieldOfView - 60) / 50,
                               fmt::format("{:.0f}\u00b0", o.fieldOfView), ActionKind::CameraFov));
  push_option_row(page, toggle("camera_body", "First-person body", (o.flags & CameraOptionFlagFullBody) != 0,
                               ActionKind::CameraBody));
  push_option_row(page, toggle("camera_weapon", "First-person hands / weapon", (o.flags & CameraOptionFlagWeapon) != 0,
                               ActionKind::CameraWeapon));
  push_option_row(page,
                  toggle("camera_bob", "Head bob", (o.flags & CameraOptionFlagHeadBob) != 0, ActionKind::CameraBob));
  push_option_row(page, slider("camera_sensitivity", "Look sensitivity", (o.mouseSensitivity - 1) / 19,
                               fmt::format("{:.0f}", o.mouseSensitivity), ActionKind::CameraSensitivity));
  push_option_row(page, toggle("camera_invert", "Invert look Y", (o.flags & CameraOptionFlagInvertY) != 0,
                               ActionKind::CameraInvert));
  push_option_row(page, choice("camera_style", "Chase style", o.style == 1 ? "Orbit" : "Over shoulder",
                               ActionKind::CameraStyle, true));
  push_option_row(page, slider("camera_distance", "Chase distance", (o.distance - 0.8f) / 5.2f,
                               fmt::format("{:.1f}", o.distance), ActionKind::CameraDistance));
}

void audio_rows(RowPage& page, const CatalogueInputs& in) {
  push_option_row(page, slider("music", "Music volume", static_cast<float>(in.shown.music) / 100.0f,
                               fmt::format("{}%", in.shown.music), ActionKind::MusicVolume));
  push_option_row(page, slider("sound", "Sound effects", static_cast<float>(in.shown.sound) / 100.0f,
                               fmt::format("{}%", in.shown.sound), ActionKind::SoundVolume));
}

// The core's flags decide both state and access: running and the town portal can be switched
// outside multiplayer only, and the movement mode needs running to be both enabled and allowed at
// the moment.
void gameplay_rows(RowPage& page, const CatalogueInputs& in) {
  const std::uint32_t f = in.flags;
  const bool multiplayer = (f & HostGameFlagMultiplayer) != 0;
  push_option_row(page, toggle("run_enabled", "Enable running", (f & HostGameFlagRunEnabled) != 0,
                               ActionKind::RunEnabled, !multiplayer));
  const bool running = (f & HostGameFlagRunning) != 0;
  push_option_row(
      page, toggle("run_mode", "Movement mode", running, ActionKind::RunMode,
                   (f & HostGameFlagRunEnabled) != 0 && (f & HostGameFlagRunAllowed) != 0, running ? "Run" : "Walk"));
  push_option_row(page, toggle("free_town_portal", "Free town portal", (f & HostGameFlagCathedralPortal) != 0,
                               ActionKind::FreeTownPortal, !multiplayer));
  push_option_row(page, toggle("classic_motion", "Classic motion", in.classic_motion, ActionKind::ClassicMotion));
}

// The queued value while one is queued, else the core's.
template <class T, class U>
T shown_of(const Queued<T>& q, U core) {
  // The cast brings the core's value to the queued type; the volume percentages are unsigned in
  // the state but queued as signed.
  return q.active ? q.value : static_cast<T>(core);
}

// Replaces a value already queued and restarts its second. Call it after the core has accepted the
// request; a refused value would otherwise be shown as if it were set.
template <class T>
void queue(Queued<T>& q, T value, double now) {
  q = {true, value, now + kQueueSeconds};
}

// The core takes the camera options as one block, so the present block is read first, one field
// changed and the whole written back; the other fields keep their values.
void change_camera_options(const auto& change) {
  CameraOptions o{};
  HostGetCameraOptions(&o);
  change(o);
  HostSetCameraOptions(&o);
}

}  // namespace

std::int32_t round_half_away(double v) { return static_cast<std::int32_t>(std::round(v)); }

ShownValues shown_values(const PauseMenuState& s) {
  ShownValues v;
  v.music = shown_of(s.queued_music, s.music_percent);
  v.sound = shown_of(s.queued_sound, s.sound_percent);
  v.ui_scale_known = s.ui_scale_known;
  v.ui_option = shown_of(s.queued_ui_scale, s.ui_scale_quarters);
  v.ui_fitted = s.effective_ui_scale_quarters;
  // The outline queue has no active flag: enabled 2 means nothing is queued. A queued outline
  // counts only while the core answers too; otherwise the unknown state is kept and the rows stay
  // disabled.
  v.outline = s.queued_outline.enabled != 2 && s.outline.enabled != 2
                  ? OutlineState{s.queued_outline.width, s.queued_outline.enabled}
                  : s.outline;
  // The same rule for FPS: no answer (2) wins over a queued value.
  v.fps = s.queued_fps.active && s.fps != 2 ? static_cast<std::uint8_t>(s.queued_fps.value ? 1 : 0) : s.fps;
  return v;
}

// Home and Confirm return early because they have no separate Back row. The Controller page gets
// nothing but Back here; append_controller_rows adds the rest.
std::vector<PauseMenuRow> build_option_rows(const CatalogueInputs& in) {
  std::vector<PauseMenuRow> rows;
  switch (in.page.kind) {
    case Kind::Home: home_rows(rows, in.flags); return rows;
    case Kind::Confirm: confirm_rows(rows, in.page.request); return rows;
    case Kind::Graphics: {
      RowPage page{278, 40, rows};
      graphics_rows(page, in);
      break;
    }
    case Kind::Camera: {
      RowPage page{285, 61, rows};
      camera_rows(page, in);
      break;
    }
    case Kind::Audio: {
      RowPage page{285, 61, rows};
      audio_rows(page, in);
      break;
    }
    case Kind::Gameplay: {
      RowPage page{285, 61, rows};
      gameplay_rows(page, in);
      break;
    }
    case Kind::Controller: break;
  }
  PauseMenuRow back = row("back", "Back", RowKind::Button, "", act(ActionKind::Back), true);
  back.rect = {405, 860, 795, 926};
  rows.push_back(std::move(back));
  return rows;
}

// Returns true for an option's action even when its target is missing or refuses, so the caller
// does not offer it to the pad and menu handlers.
bool run_option_action(OptionTargets& t, const PauseMenuAction& action, int d, std::optional<float> f) {
  PauseMenuState& s = t.state;
  // Steps start from the shown values, queued ones included: two quick steps from volume 50 give
  // 55 and then 60, where the core's late value would give 55 twice.
  const ShownValues v = shown_values(s);
  switch (action.kind) {
    case ActionKind::WindowMode:
      if (t.window)
        t.window->mode = t.window->mode == engine::WindowMode::Windowed ? engine::WindowMode::BorderlessFullscreen
                                                                        : engine::WindowMode::Windowed;
      return true;
    // The window's mode is not checked here; the resolution row is enabled in windowed mode alone.
    case ActionKind::Resolution:
      if (t.window) {
        const auto [w, h] =
            cycle_window_resolution(t.window->resolution.physical_width, t.window->resolution.physical_height, d);
        t.window->resolution.physical_width = w;
        t.window->resolution.physical_height = h;
      }
      return true;
    case ActionKind::RenderScale:
      if (t.render_scale && t.render_scale->enabled)
        t.render_scale->choice = render_scale::step_render_scale(t.render_scale->choice, d);
      return true;
    case ActionKind::UiScale: {
      // A drag maps 0..1 to 4..16, so 0.5 gives 10; a step moves one quarter and stops at the
      // ends.
      const std::int32_t next = f ? round_half_away(*f * 12) + 4 : std::clamp(v.ui_option + d, 4, 16);
      // A held drag runs this on each frame; the comparison keeps it from sending the same scale
      // again while the pointer rests.
      if (next != v.ui_option && HostSetPendingUiScale(next)) queue(s.queued_ui_scale, next, t.now);
      return true;
    }
    case ActionKind::HoverOutlines: {
      const std::uint8_t on = v.outline.enabled != 0 ? 0 : 1;
      // One call carries both outline values, so the toggle sends the shown width along, and the
      // width action below sends the shown on state.
      if (HostSetPendingHoverOutlines(on, v.outline.width))
        s.queued_outline = {v.outline.width, on, t.now + kQueueSeconds};
      return true;
    }
    case ActionKind::OutlineWidth: {
      // A drag at 0.5 gives 5 + 2 = 7 quarters; steps stay within 2 to 12.
      const std::int32_t width = f ? round_half_away(*f * 10) + 2 : std::clamp(v.outline.width + d, 2, 12);
      const std::uint8_t on = v.outline.enabled != 0 ? 1 : 0;
      if (HostSetPendingHoverOutlines(on, width)) s.queued_outline = {width, on, t.now + kQueueSeconds};
      return true;
    }
    case ActionKind::ShowFps: {
      const bool next = v.fps == 0;
      if (HostSetPendingShowFps(next ? 1 : 0)) queue(s.queued_fps, next, t.now);
      return true;
    }
    case ActionKind::Vsync:
      if (t.window)
        t.window->present_mode = engine::waits_for_vsync(t.window->present_mode) ? engine::PresentMode::AutoNoVsync
                                                                                 : engine::PresentMode::AutoVsync;
      return true;
    case ActionKind::AntiAliasing:
      if (t.look) {
        // Msaa counts as 0, so a step right from it gives value 1, as from the first mode.
        const int m = t.look->antialiasing == look::AntiAliasing::Msaa ? 0 : static_cast<int>(t.look->antialiasing);
        t.look->antialiasing = static_cast<look::AntiAliasing>(wrap(d + m, 4));
      }
      return true;
    case ActionKind::Bloom:
      if (t.look)
        t.look->bloom.intensity =
            f ? *f * 0.6f : std::clamp(t.look->bloom.intensity + 0.025f * static_cast<float>(d), 0.0f, 0.6f);
      return true;
    case ActionKind::Fog:
      if (t.look) {
        // A reference, so that the flip reaches the settings of the current level type and leaves
        // the other one alone.
        bool& flag = t.level_type == 0 ? t.look->town.fog.enabled : t.look->dungeon.fog.enabled;
        flag = !flag;
      }
      return true;
    // Raises a flag in the menu state and opens nothing itself.
    case ActionKind::Brightness: s.brightness_request = true; return true;
    case ActionKind::RayTracing:
      if (t.rt && t.rt_supported) t.rt->enabled = !t.rt->enabled;
      return true;
    case ActionKind::RtQuality:
      if (t.rt) t.rt->quality = static_cast<std::uint8_t>(wrap(t.rt->quality + d, 4));
      return true;
    case ActionKind::CameraMode: HostSetCameraMode(static_cast<std::uint32_t>(wrap(t.camera_mode + d, 3))); return true;
    case ActionKind::CameraFov:
      change_camera_options([&](CameraOptions& o) {
        // A drag snaps to whole fives: 0.33 gives 76.5 degrees, 76.5 / 5 = 15.3 rounds to 15, and
        // 75 is set.
        o.fieldOfView =
            f ? static_cast<float>(round_half_away((*f * 50 + 60) / 5) * 5) : o.fieldOfView + 5 * static_cast<float>(d);
      });
      return true;
    case ActionKind::CameraBody:
      change_camera_options([](CameraOptions& o) { o.flags ^= CameraOptionFlagFullBody; });
      return true;
    case ActionKind::CameraWeapon:
      change_camera_options([](CameraOptions& o) { o.flags ^= CameraOptionFlagWeapon; });
      return true;
    case ActionKind::CameraBob:
      change_camera_options([](CameraOptions& o) { o.flags ^= CameraOptionFlagHeadBob; });
      return true;
    case ActionKind::CameraInvert:
      change_camera_options([](CameraOptions& o) { o.flags ^= CameraOptionFlagInvertY; });
      return true;
    case ActionKind::CameraSensitivity:
      change_camera_options([&](CameraOptions& o) {
        // Sensitivity is kept to whole numbers: a drag at 0.5 gives 10.5, which rounds away from
        // zero to 11.
        o.mouseSensitivity =
            static_cast<float>(f ? round_half_away(*f * 19 + 1) : round_half_away(o.mouseSensitivity + d));
      });
      return true;
    case ActionKind::CameraStyle:
      change_camera_options([](CameraOptions& o) { o.style = o.style == 1 ? 0 : 1; });
      return true;
    case ActionKind::CameraDistance:
      change_camera_options(
          [&](CameraOptions& o) { o.distance = f ? *f * 5.2f + 0.8f : o.distance + 0.1f * static_cast<float>(d); });
      return true;
    case ActionKind::MusicVolume:
    case ActionKind::SoundVolume: {
      // Both volumes share this code; the core's channel is 0 for music and 1 for sound. A step is
      // 5 percent, clamped, so 98 goes up to 100.
      const bool music = action.kind == ActionKind::MusicVolume;
      const std::int32_t shown = music ? v.music : v.sound;
      const std::int32_t next = f ? round_half_away(*f * 100) : std::clamp(shown + 5 * d, 0, 100);
      if (HostSetVolumePercent(music ? 0 : 1, next)) queue(music ? s.queued_music : s.queued_sound, next, t.now);
      return true;
    }
    case ActionKind::RunEnabled:
      // Asks for the opposite of the flag the core last reported. Gameplay options are not queued,
      // so the row changes when the flags do.
      HostSetPendingGameplayOption(0, (s.native_flags & HostGameFlagRunEnabled) == 0 ? 1 : 0);
      return true;
    case ActionKind::RunMode: HostToggleRun(); return true;
    case ActionKind::FreeTownPortal:
      HostSetPendingGameplayOption(2, (s.native_flags & HostGameFlagCathedralPortal) == 0 ? 1 : 0);
      return true;
    case ActionKind::ClassicMotion: set_classic_motion(!classic_motion_enabled()); return true;
    // False lets the caller try run_pad_action next and then the menu's own actions.
    default: return false;
  }
}

}  // namespace skarvendel_host::app::pause_menu
