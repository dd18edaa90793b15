/*
 * Keeps the core held behind a loading screen until a new level's models, meshes and textures are
 * ready. Each frame `loading_screen_update` compares the scene's level key with the one in
 * `LoadingScreenState`, then counts, hides or leaves the screen. `count_frame` matches a census of
 * the scene against the answer from the shared GPU readiness record and says when `open_gate` may
 * end the hold. `loading_holds_core` gives the result to the caller that has to wait, from the
 * same state and the scene's current key.
 */
#include "app/interface/loading/loading.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

#include "app/frame/brightness_calibration.hpp"
#include "app/world/camera/camera.hpp"
#include "app/interface/frontend/frontend.hpp"
#include "app/world/input/input.hpp"
#include "app/assets/model_mips/model_mips.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "engine/input/input.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/window/window.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::loading {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::loading";
constexpr double kTextRefreshSeconds = 0.125;
constexpr float kBarMaxWidth = 560.0f;
constexpr std::uint64_t kBackgroundUploadBytes = 32u << 20;

std::string key_text(const std::array<std::uint8_t, 2>& key) { return fmt::format("({}, {})", key[0], key[1]); }

std::string quoted_list(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  quoted.reserve(items.size());
  for (const std::string& s : items) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    quoted.push_back(q + "\"");
  }
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

std::optional<ecs::Entity> main_camera(ecs::World& world) {
  std::optional<ecs::Entity> found;
  engine::render::detail::for_each<ecs::Entity, ecs::With<camera::MainCamera>>(world, [&](ecs::Entity e) {
    if (!found) found = e;
  });
  return found;
}

void set_text(ecs::World& world, std::optional<ecs::Entity> entity, const std::string& text) {
  if (!entity || !world.is_alive(*entity)) return;
  if (auto* t = world.get_mut<engine::Text>(*entity); t && t->text != text) t->text = text;
}

// Runs on each frame that has no screen to show, so it must bear repeating: with no root it still
// switches the GPU readiness record off. The text and the bar hang below the root, so their
// handles are dropped with it.
void hide(ecs::World& world, LoadingScreenState& state) {
  if (auto* shared = world.get_resource<SharedGpuReadiness>()) deactivate_gpu_readiness(*shared->record);
  if (state.root && world.is_alive(*state.root)) world.despawn(*state.root);
  state.root.reset();
  state.status_text.reset();
  state.bar_fill.reset();
}

void ensure_spawned(ecs::World& world, LoadingScreenState& state) {
  // A root that is already set is kept, so the screen shown while the core loads can be carried
  // over into the level's hold without a gap.
  if (state.root) return;
  const LoadingSpawned s = spawn_loading_screen(world);
  state.root = s.root;
  state.status_text = s.status_text;
  state.bar_fill = s.bar_fill;
}

std::string stream_text(const ecs::World& world) {
  std::string out;
  if (const auto* stream = world.get_resource<v2a_env::SceneStream>())
    out += fmt::format(" stream near_pending={} pending={} shown={}", stream->near_pending, stream->pending,
                       stream->shown);
  if (const auto* mips = world.get_resource<model_mips::AsyncSceneryMips>())
    out += fmt::format(" mips_pending={}", mips->pending.size());
  return out;
}

// Counts a frame of the hold; true when the gate is to open (with `continued` set when Enter opened it).
struct CountResult {
  bool open = false, continued = false;
  bool unsettled = false;  // opened after kSettleSeconds with one-time GPU work still going on
  Census census;
  GpuAnswer gpu;
};

// While the level goes on loading behind an open gate, uploads are capped so that frame times stay even;
// otherwise they are not. The budget is written only when it changes, and not at all without one.
void set_upload_budget(ecs::World& world, const LoadingScreenState& state) {
  const auto* budget = world.get_resource<engine::RenderAssetUploadBudget>();
  if (!budget) return;
  const auto* stream = world.get_resource<v2a_env::SceneStream>();
  const auto* mips = world.get_resource<model_mips::AsyncSceneryMips>();
  // While the screen shows there are no frames of play to keep even, so uploads run without a cap.
  // With the gate open and 3 pieces pending the cap is 32 MiB (33,554,432 bytes); once the stream
  // and the mips have nothing pending it is lifted.
  const bool background = !state.showing && ((stream && stream->pending > 0) || (mips && !mips->pending.empty()));
  const auto want = background ? engine::RenderAssetUploadBudget::bytes(kBackgroundUploadBytes)
                               : engine::RenderAssetUploadBudget::unlimited();
  if (*budget != want) world.resource_mut<engine::RenderAssetUploadBudget>() = want;
}

CountResult count_frame(ecs::World& world, LoadingScreenState& state, double now) {
  CountResult r;
  r.census = take_census(world);
  Census& c = r.census;
  // `near_pending` goes into the total alone, which holds the two counts apart while it lasts: 10
  // of 10 with 2 pending becomes 10 of 12.
  if (const auto* stream = world.get_resource<v2a_env::SceneStream>()) c.models_total += stream->near_pending;
  const auto* mips = world.get_resource<model_mips::AsyncSceneryMips>();
  const bool mips_idle = !mips || mips->pending.empty();
  auto& shared = world.resource<SharedGpuReadiness>();
  r.gpu = exchange_gpu_readiness(*shared.record, c);
  if (r.gpu.sets_changed) state.stable_frames = 0;

  bool continue_mode = false;
  if (!c.failures.empty()) {
    // With a failure the count stays at 0, so the gate does not open by itself; Enter is offered
    // at once instead of after `kContinueAfterSeconds`.
    state.stable_frames = 0;
    continue_mode = true;
  } else {
    if (mips_idle && c.models_ready == c.models_total && r.gpu.complete) {
      if (state.stable_frames == 0) state.ready_since = now;
      // Held at 255, since a wrap to 0 would look like a new start and reset `ready_since`.
      state.stable_frames = static_cast<std::uint8_t>(std::min(state.stable_frames + 1, 255));
    } else {
      state.stable_frames = 0;
    }
    continue_mode = now - state.start_time >= kContinueAfterSeconds;
  }
  // Settled frames count while the assets are ready as well; one frame with GPU work going on or
  // an asset missing starts them over.
  if (state.stable_frames == 0 || !r.gpu.settled)
    state.settled_frames = 0;
  else
    state.settled_frames = static_cast<std::uint8_t>(std::min(state.settled_frames + 1, 255));
  if (continue_mode) {
    const auto& keys = world.resource<engine::ButtonInput<engine::KeyCode>>();
    // Enter is read in continue mode alone, and just the press counts, so a key held from before
    // does not open the gate.
    r.continued = keys.just_pressed(engine::KeyCode::Enter) || keys.just_pressed(engine::KeyCode::NumpadEnter);
  }
  // The view's first frames behind the screen make its pipelines, draw its shadow maps and read its
  // textures out; the gate opens once they are done, so that this work is not on the first frames played.
  const bool settled = state.settled_frames > 2;
  // Above 2 means the third ready frame in a row at the earliest. The way round by time keeps GPU
  // work that never settles from holding the level for good: `kSettleSeconds` after `ready_since`
  // the gate opens with `unsettled` set.
  const bool waited = state.stable_frames > 2 && now - state.ready_since >= kSettleSeconds;
  r.unsettled = !settled && waited;
  r.open = (state.stable_frames > 2 && (settled || waited)) || r.continued;
  // Returns before the progress part, which would spawn the screen that `open_gate` is about to
  // remove.
  if (r.open) return r;

  // Progress.
  ensure_spawned(world, state);
  const std::uint64_t meshes_total = c.meshes.size(), textures_total = c.textures.size();
  std::string text = fmt::format("Loading 3D artwork\n\n{}/{} models ready\n{}/{} meshes loaded\n{}/{} textures loaded",
                                 c.models_ready, c.models_total, r.gpu.meshes_ready, meshes_total, r.gpu.textures_ready,
                                 textures_total);
  if (!c.failures.empty())
    text += fmt::format("\n\nCould not load: {}\nPress Enter to continue with available artwork.", c.failures.front());
  else if (continue_mode)
    text += "\n\nStill loading. Press Enter to continue loading in the background.";
  // Changed counts wait until `kTextRefreshSeconds` have passed: a text set at 10.0 s lets the
  // next through at 10.125 s. The first text, a switch of the continue mode and failures do not
  // wait.
  const bool hold_back = now < state.next_text_refresh && !state.last_text.empty() &&
                         continue_mode == state.last_continue_mode && c.failures.empty();
  if (text != state.last_text && !hold_back) {
    set_text(world, state.status_text, text);
    state.last_text = text;
    state.next_text_refresh = now + kTextRefreshSeconds;
    state.last_continue_mode = continue_mode;
  }
  if (state.bar_fill && world.is_alive(*state.bar_fill)) {
    // Models, meshes and textures weigh the same, item by item: 3 of 4, 10 of 20 and 27 of 56 make
    // 40 of 80, a bar of 50 percent. With nothing to count the bar stays at 0 instead of dividing
    // by 0.
    const std::uint64_t ready = c.models_ready + r.gpu.meshes_ready + r.gpu.textures_ready;
    const std::uint64_t total = c.models_total + meshes_total + textures_total;
    const float p = total == 0 ? 0.0f : static_cast<float>(ready) * 100.0f / static_cast<float>(total);
    if (auto* node = world.get_mut<engine::Node>(*state.bar_fill); node && node->width != engine::Val::percent(p))
      node->width = engine::Val::percent(p);
  }
  return r;
}

void open_gate(ecs::World& world, LoadingScreenState& state, const CountResult& r, double now) {
  auto log = module_logger(kModule);
  state.showing = false;
  if (load_timing_enabled() && state.gate_started) {
    const double seconds = std::chrono::duration<double>(LoadClock::now() - *state.gate_started).count();
    log->info("load-timing: level {} gate opened after {:.2f}s", key_text(state.level_key), seconds);
    // `gate_started` stays set, so the trace goes on for `kTimingWindowSeconds` past the opening;
    // until now its end lay at the largest double.
    state.timing_until = now + kTimingWindowSeconds;
  }
  if (r.continued) log->warn("3D loading continued before every asset was ready: {}", quoted_list(r.census.failures));
  if (r.unsettled && !r.continued)
    log->info("3D loading: the view's first frames' GPU work went on for {:.0f} s; the level opens with it",
              kSettleSeconds);
  std::uint64_t gpu_bytes = 0, saved = 0, duplicates = 0;
  if (const auto* pool = world.get_resource<model_mips::ModelTextureStats>()) {
    gpu_bytes = pool->bytes_on_gpu;
    saved = pool->bytes_saved;
    duplicates = pool->duplicates;
  }
  // Shifting by 20 turns bytes into whole MiB and rounds down: 157,286,399 bytes print as 149.
  log->info(
      "3D loading finished: {}/{} models, {}/{} meshes, {}/{} textures; model textures {} MiB on GPU ({} MiB saved: {} "
      "duplicates shared, size limits)",
      r.census.models_ready, r.census.models_total, r.gpu.meshes_ready, r.census.meshes.size(), r.gpu.textures_ready,
      r.census.textures.size(), gpu_bytes >> 20, saved >> 20, duplicates);
  world.resource_mut<input::PendingInput>().keep_through_hold();
  hide(world, state);
}

}  // namespace

LoadingSpawned spawn_loading_screen(ecs::World& world) {
  engine::Node root;
  root.position_type = engine::PositionType::Absolute;
  root.left = engine::Val::px(0);
  root.top = engine::Val::px(0);
  root.width = engine::Val::percent(100);
  root.height = engine::Val::percent(100);
  root.flex_direction = engine::FlexDirection::Column;
  root.justify_content = engine::JustifyContent::Center;
  root.align_items = engine::AlignItems::Center;
  root.row_gap = engine::Val::px(24);
  const ecs::Entity r =
      world.spawn(std::move(root), engine::BackgroundColor{engine::Color::srgb(0.015f, 0.012f, 0.009f)},
                  engine::GlobalZIndex{10000}, engine::Name("3D asset loading screen"));
  if (auto camera = main_camera(world)) world.insert(r, engine::UiTargetCamera{*camera});

  engine::TextFont font;
  font.font_size = engine::FontSize::px(22);
  const ecs::Entity text = world.spawn(engine::Node{}, engine::Text("Preparing 3D artwork\u2026"), std::move(font),
                                       engine::TextColor{engine::Color::srgb(0.85f, 0.76f, 0.57f)},
                                       engine::TextLayout{engine::JustifyText::Center});
  world.insert(text, engine::ChildOf{r});

  // 55 % of the window's width, at most 560 pixels.
  engine::Node track;
  track.width = engine::Val::percent(55);
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        const float width = w.resolution.width();
        // The size is chosen once, at the spawn. A window 1920 wide would give 1056 and gets 560
        // pixels; one 1000 wide keeps the 55 percent, 550 pixels. A width of 0 keeps the
        // percentage too.
        if (width > 0 && width * 0.55f > kBarMaxWidth) track.width = engine::Val::px(kBarMaxWidth);
      });
  track.height = engine::Val::px(5);
  const ecs::Entity bar =
      world.spawn(std::move(track), engine::BackgroundColor{engine::Color::srgb(0.12f, 0.10f, 0.07f)});
  world.insert(bar, engine::ChildOf{r});
  engine::Node fill;
  fill.width = engine::Val::percent(0);
  fill.height = engine::Val::percent(100);
  const ecs::Entity f = world.spawn(std::move(fill), engine::BackgroundColor{engine::Color::srgb(0.68f, 0.51f, 0.25f)});
  world.insert(f, engine::ChildOf{bar});
  return {r, text, f};
}

void loading_screen_update(ecs::World& world) {
  const double now = world.resource<engine::RealTime>().elapsed_secs_f64();
  // The state is moved out so that the helpers can spawn and despawn while they hold a reference
  // to it. Until the last line puts it back the world holds a default one, so an early return in
  // between would lose the level key and the screen's entities.
  LoadingScreenState state = std::exchange(world.resource_mut<LoadingScreenState>(), {});
  const SceneState& scene = world.resource<SceneState>();
  enum class Next { Count, Hide, Budget } next = Next::Hide;

  if (scene.in_game) {
    const auto* brightness = world.get_resource<brightness::BrightnessCalibrationState>();
    const std::array<std::uint8_t, 2> key{scene.level_number, scene.level_type};
    if (brightness && brightness->open) {
      // Forgetting the key makes the level start a new hold once the calibration closes, and
      // `loading_holds_core` keeps the core held meanwhile.
      state.level_key_set = false;
      state.showing = false;
      state.stable_frames = 0;
      next = Next::Hide;
    } else {
      // A new key starts a hold, for example from (1, 0) to (2, 0), and so does coming back to the
      // same level, because the key is forgotten outside the game. The timing trace has no end
      // until the gate opens.
      if (!(state.level_key_set && state.level_key == key)) {
        state.level_key = key;
        state.level_key_set = true;
        state.showing = true;
        state.stable_frames = 0;
        state.start_time = now;
        state.gate_started = LoadClock::now();
        state.timing_until = std::numeric_limits<double>::max();
        state.last_text.clear();
      }
      next = state.showing ? Next::Count : Next::Hide;
    }
  } else {
    const auto* frontend = world.get_resource<frontend::FrontendState>();
    state.outside_visible = scene.core_loading != 0 || (frontend && frontend->launching != 0);
    state.level_key_set = false;
    state.showing = false;
    state.stable_frames = 0;
    if (state.outside_visible) {
      ensure_spawned(world, state);
      set_text(world, state.status_text,
               scene.core_loading != 0 ? "Synchronizing with host..." : "Entering the hunt...");
      state.last_text.clear();
      next = Next::Budget;
    }
  }

  if (next == Next::Count) {
    const CountResult r = count_frame(world, state, now);
    if (r.open) open_gate(world, state, r, now);
  } else if (next == Next::Hide) {
    hide(world, state);
  }
  // Comes after the gate has been decided, so the cap can hold from the very frame it opens.
  set_upload_budget(world, state);

  if (load_timing_enabled()) {
    const std::string summary = take_load_timing_summary();
    if (state.gate_started) {
      if (now > state.timing_until) {
        state.gate_started.reset();
        module_logger(kModule)->info("load-timing: level {} trace ended", key_text(state.level_key));
      } else {
        const double since = std::chrono::duration<double>(LoadClock::now() - *state.gate_started).count();
        const double dt = world.resource<engine::RealTime>().delta_secs() * 1000.0;
        module_logger(kModule)->info("load-timing +{:.2f}s dt={:.1f}ms gate={}{} {}", since, dt,
                                     state.showing ? "closed" : "open", stream_text(world), summary);
      }
    }
  }
  world.resource_mut<LoadingScreenState>() = std::move(state);
}

bool loading_holds_core(const ecs::World& world) {
  const auto* state = world.get_resource<LoadingScreenState>();
  const auto* scene = world.get_resource<SceneState>();
  if (!state || !scene || !scene->in_game) return false;
  const std::array<std::uint8_t, 2> key{scene->level_number, scene->level_type};
  // The key is compared here too, since the scene can change level before `loading_screen_update`
  // has seen it: with (1, 0) stored and (2, 0) in the scene the core is already held.
  return state->showing || !state->level_key_set || state->level_key != key;
}

void LoadingPlugin::build(engine::App& app) {
  SharedGpuReadiness shared;
  add_gpu_readiness(app, shared);
  add_load_timing_marks(app);
  app.insert_resource(shared);
  app.init_resource<LoadingScreenState>();
  app.add_observer(&mark_ready_world);
  // Runs before `UiPrepare`, so that a new text or bar width is in time for the same frame's UI.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&loading_screen_update, "skarvendel_host::app::loading::loading_screen_update")
                      .before<engine::UiPrepare>());
}

}  // namespace skarvendel_host::app::loading
