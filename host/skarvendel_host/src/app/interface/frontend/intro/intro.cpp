/*
 * Runs the introduction in two steps per frame that share IntroState. advance_intro decides
 * whether it plays, moves the clock, takes the input and handles the voice-over; run_intro later
 * turns playing and elapsed into overlay nodes or removes them. The state starts armed, moves to
 * playing at the first main menu, and disarms at that moment, so a later return to the menu does
 * not replay it. Both steps respect the modal guard, which suspends the introduction without
 * ending it.
 */
#include "app/interface/frontend/intro/intro.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/world/audio/audio.hpp"
#include "app/interface/frontend/assets.hpp"
#include "app/interface/frontend/bridge_services.hpp"
#include "app/interface/frontend/canvas_services.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/interface/frontend/menu_input.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "app/frame/core/core_start.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::frontend::intro {

namespace {

using engine::KeyCode;
using engine::MouseButton;

// The negated test also sends NaN to 0. Both ends are handled before the cast because converting
// an out-of-range double to an integer is undefined.
std::uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The entities are gathered first and despawned afterwards, so the world does not change while it
// is being iterated.
void despawn_voices(ecs::World& w) {
  std::vector<ecs::Entity> voices;
  engine::render::detail::for_each<ecs::Entity, ecs::With<IntroVoice>>(w, [&](ecs::Entity e) { voices.push_back(e); });
  for (ecs::Entity e : voices) w.despawn(e);
}

// Does nothing harmful when repeated: a missing or dead root is skipped, and all three ids are
// cleared together so none outlives the overlay it belonged to.
void despawn_overlay(ecs::World& w, IntroState& s) {
  if (s.root && w.is_alive(*s.root)) w.despawn(*s.root);
  s.root = s.portrait = s.logo = std::nullopt;
}

bool sheet_ready(const engine::AssetServer* server, const std::optional<SpriteAnimation>& sheet) {
  return sheet && server && sheet_pages_loaded(*server, *sheet);
}

// Without an audio resource music counts as on at full gain. Mute or music switched off gives 0,
// and the gain is clamped to 0 through 1.
float voice_volume(const HostOptions& o, const app::audio::GameAudio* audio) {
  const bool music_on = !audio || audio->music_on != 0;
  if (o.mute || !music_on) return 0.0f;
  return std::clamp(audio ? audio->music_gain : 1.0f, 0.0f, 1.0f);
}

}  // namespace

float capture_elapsed(float fps, std::uint32_t frame) {
  const std::uint32_t n = saturating_u32(std::floor(static_cast<double>(kIntroSeconds) * fps));
  const std::uint32_t last = n ? n - 1 : 0;
  return (static_cast<float>(std::min(last, frame)) + 0.125f) / fps;
}

// Bits without a navigation meaning are dropped and several can combine: bits 0 and 11 together
// give kNavConfirm | kNavUp. advance_intro passes in all the buttons currently held.
std::uint32_t intro_nav_bits(std::uint32_t pad) {
  std::uint32_t f = 0;
  if (pad & (1u << 0)) f |= kNavConfirm;
  if (pad & (1u << 1)) f |= kNavBack;
  if (pad & (1u << 11)) f |= kNavUp;
  if (pad & (1u << 12)) f |= kNavDown;
  if (pad & (1u << 6)) f |= kNavStart;
  return f;
}

void advance_intro(ecs::World& w) {
  auto* state = w.get_resource_mut<IntroState>();
  auto* front = w.get_resource_mut<FrontendState>();
  if (!state || !front) return;
  IntroState& s = *state;
  static const HostOptions kNoOptions{};
  const auto* options_res = w.get_resource<HostOptions>();
  const HostOptions& options = options_res ? *options_res : kNoOptions;
  const auto* xr = w.get_resource<xr::XrInput>();
  // In VR the introduction is given up for good: armed is cleared too, so it does not start once
  // VR stops running.
  if (options.vr || (xr && xr->running)) {
    s.playing = s.armed = s.input_held = false;
    front->intro_active = false;
    despawn_voices(w);
    return;
  }
  // A modal dialog only suspends: playing and elapsed stay as they are and the animation resumes
  // where it stopped. The voice-over is removed, and because voice_started stays set it does not
  // come back. Input counts as held even if no introduction is playing.
  if (const auto* guard = w.get_resource<FrontendModalGuard>(); guard && guard->active) {
    s.input_held = true;
    front->intro_active = false;
    despawn_voices(w);
    return;
  }
  s.input_held = false;
  const auto* assets = w.get_resource<FrontendAssets>();
  const auto* server = w.get_resource<engine::AssetServer>();
  const std::optional<SpriteAnimation>* queen = assets ? &assets->queen_idle : nullptr;
  const bool has_queen = queen && queen->has_value();
  // Both sheets have to be loaded, so the portrait does not start moving while the logo's pages
  // are still on their way. A true value also implies that assets is not null, which the
  // voice-over code below relies on.
  const bool ready = has_queen && sheet_ready(server, *queen) && sheet_ready(server, assets->logo_idle);

  auto* pending = w.get_resource_mut<input::PendingInput>();
  // Without a pending-input resource the rest works on an empty local record, so no further null
  // checks are needed.
  input::PendingInput scratch;
  input::PendingInput& in = pending ? *pending : scratch;
  // The old buttons are saved before being overwritten, and this happens whether or not the
  // introduction plays. A button already held when it starts is therefore not taken as a skip.
  const std::uint32_t previous_pad = s.last_pad_buttons;
  s.last_pad_buttons = in.record.padButtons;

  const auto* scene = w.get_resource<SceneState>();
  if ((scene && scene->in_game != 0) || !has_queen) {
    s.playing = s.armed = false;
  } else {
    // The core is asked for its screen only while it exists and the introduction is still waiting.
    // Starting falls straight through to the playing branch, so the very first frame already takes
    // the input.
    if (w.contains_non_send<core::CoreHandle>() && s.armed) {
      const auto snap = read_frontend_snapshot();
      if (snap && snap->stage == FrontendScreenMainMenu) {
        s.playing = true;
        s.elapsed = s.waited = 0;
        s.armed = false;
        s.voice_started = false;
      }
    }
    if (s.playing) {
      s.input_held = true;
      const HostInputRecord& r = in.record;
      // The record is emptied further down, so the navigation bits must be taken from it here; r
      // refers to the same record.
      front->pad_flags = intro_nav_bits(r.padButtons);
      const auto* keys = w.get_resource<engine::ButtonInput<KeyCode>>();
      const auto* mouse = w.get_resource<engine::ButtonInput<MouseButton>>();
      // Only new presses skip. For the pad, previous 0b01 and current 0b11 leave 0b10 after
      // masking, which is the newly pressed button.
      const bool skip =
          menu_key_pressed(KeyCode::Escape, keys, r) || menu_key_pressed(KeyCode::Enter, keys, r) ||
          menu_key_pressed(KeyCode::Space, keys, r) ||
          (mouse && (mouse->just_pressed(MouseButton::Left) || mouse->just_pressed(MouseButton::Right))) ||
          (r.padButtons & ~previous_pad) != 0 || r.buttonsPressed != 0;
      const auto* clock = w.get_resource<engine::Time>();
      const float delta = clock ? clock->delta_secs() : 0.0f;
      // Loading time goes into waited and not into elapsed, so slow art does not shorten the
      // animation.
      if (ready) {
        // A capture frame takes effect only in an offscreen, scripted run. The time is then set
        // and not advanced, so the picture stays on that frame.
        if (s.capture_frame && options.offscreen && options.script)
          s.elapsed = capture_elapsed((*queen)->manifest.fps, *s.capture_frame);
        else
          s.elapsed += delta;
      } else {
        s.waited += delta;
      }
      if (skip || s.waited > kIntroArtWait || s.elapsed >= kIntroSeconds) s.playing = false;
      // The record is cleared even in the frame that ends the introduction, so the press that
      // skipped it is not left there for the systems that follow.
      clear_input_record(in, true);
    }
  }
  front->intro_active = s.playing;
  front->intro_frame = has_queen ? std::min<std::uint32_t>(sheet_frame_index((*queen)->manifest, s.elapsed), 1199) : 0;

  const auto* audio = w.get_resource<app::audio::GameAudio>();
  // The voice-over waits for the art so that sound and animation begin together. voice_started is
  // set even when muted or without a clip, so unmuting halfway does not start it late.
  if (s.playing && ready && !s.voice_started) {
    const bool music_on = !audio || audio->music_on != 0;
    if (assets->intro_voice && !options.mute && music_on) {
      engine::PlaybackSettings play;
      play.mode = engine::PlaybackMode::Despawn;
      play.volume = engine::Volume::linear(voice_volume(options, audio));
      w.spawn(IntroVoice{}, engine::AudioPlayer{*assets->intro_voice}, std::move(play), ecs::Name{"Intro voice-over"});
    }
    s.voice_started = true;
  }
  if (!s.playing) {
    despawn_voices(w);
  } else {
    // Volume is followed every frame, so muting silences the running voice-over without stopping
    // it. The sink is written only when the value differs.
    const float volume = voice_volume(options, audio);
    engine::render::detail::for_each<ecs::Mut<engine::AudioSink>, ecs::With<IntroVoice>>(
        w, [&](ecs::Mut<engine::AudioSink> sink) {
          if (sink.get().volume().to_linear() != volume) sink.get_mut().set_volume(engine::Volume::linear(volume));
        });
  }
}

void run_intro(ecs::World& w) {
  auto* state = w.get_resource_mut<IntroState>();
  const auto* front = w.get_resource<FrontendState>();
  if (!state || !front) return;
  IntroState& s = *state;
  const auto* guard = w.get_resource<FrontendModalGuard>();
  if (!(s.playing && front->active && !(guard && guard->active))) {
    despawn_overlay(w, s);
    return;
  }
  const auto* assets = w.get_resource<FrontendAssets>();
  if (!assets || !assets->queen_idle || !front->camp_camera) return;
  // NaN matches nothing, itself included, so a NaN in the stored size always leads to a fresh
  // layout.
  const auto same = [](float a, float b) { return !std::isnan(a) && !std::isnan(b) && a == b; };
  // Node positions and the hint's font size are fixed in pixels at spawn, so a new viewport size
  // means building the overlay again.
  if (!same(s.layout_size[0], front->viewport[0]) || !same(s.layout_size[1], front->viewport[1])) {
    despawn_overlay(w, s);
    s.layout_size = front->viewport;
  }
  const auto [page, rect] = sprite_sheet_frame(*assets->queen_idle, s.elapsed);
  const CanvasTransform canvas = frontend_canvas(front->viewport);
  const auto* server = w.get_resource<engine::AssetServer>();
  const bool logo_sheet = assets->logo_idle && server && sheet_pages_loaded(*server, *assets->logo_idle);
  if (s.root && w.is_alive(*s.root)) {
    // An existing overlay is kept, and only the portrait's page, source rectangle and node are
    // replaced.
    if (s.portrait && w.is_alive(*s.portrait))
      w.insert(*s.portrait, engine::ImageNode{page, engine::Color::white(), rect}, canvas_node(canvas, kIntroPortrait));
  } else {
    // The root is sized in percent and not by the canvas, so the opaque backdrop also covers the
    // margins around the canvas.
    const ecs::Entity root =
        w.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                             .left = engine::Val::px(0),
                             .top = engine::Val::px(0),
                             .width = engine::Val::percent(100),
                             .height = engine::Val::percent(100)},
                engine::BackgroundColor{engine::Color::srgba(0.005f, 0.003f, 0.004f, 1.0f)}, engine::GlobalZIndex{400},
                engine::UiTargetCamera{*front->camp_camera}, engine::Pickable{engine::Pickable::IGNORE},
                ecs::Name{"Skarvendel - skippable introduction"});
    s.root = root;
    s.portrait = w.spawn(canvas_node(canvas, kIntroPortrait), engine::ImageNode{page, engine::Color::white(), rect},
                         engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
    s.logo = std::nullopt;
    // The animated sheet is preferred, then the still image, and with neither the logo is left out
    // for now.
    if (logo_sheet) {
      const auto [logo_page, logo_rect] = sprite_sheet_frame(*assets->logo_idle, s.elapsed);
      s.logo = w.spawn(canvas_node(canvas, kIntroLogo), engine::ImageNode{logo_page, engine::Color::white(), logo_rect},
                       engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
    } else if (assets->logo) {
      s.logo = w.spawn(canvas_node(canvas, kIntroLogo), engine::ImageNode{*assets->logo},
                       engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
    }
    spawn_aligned_text(w, root, canvas, kIntroHint, "ESC / ENTER / CLICK TO SKIP",
                       TextStyle{assets->formal_font, 16, engine::Color::srgba(0.9f, 0.85f, 0.72f, 1.0f)}, 1);
  }
  // Once the sheet is loaded, its current frame replaces whatever the logo node shows, including a
  // still image it was built with.
  if (logo_sheet) {
    const auto [logo_page, logo_rect] = sprite_sheet_frame(*assets->logo_idle, s.elapsed);
    if (s.logo && w.is_alive(*s.logo)) {
      w.insert(*s.logo, engine::ImageNode{logo_page, engine::Color::white(), logo_rect},
               canvas_node(canvas, kIntroLogo));
    } else if (s.root && w.is_alive(*s.root)) {
      // Without a still logo the overlay was built with none; the sheet's logo joins it once it has loaded.
      s.logo = w.spawn(canvas_node(canvas, kIntroLogo), engine::ImageNode{logo_page, engine::Color::white(), logo_rect},
                       engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{*s.root});
    }
  }
}

}  // namespace skarvendel_host::app::frontend::intro
