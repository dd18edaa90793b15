/*
 * Starts the game core while the app is being built, then advances it once per engine update and
 * hands its frame to the rest of the host. CoreFrame only borrows the core's memory and is good
 * until the next tick, while SceneState and CoreFrameRecord hold copies that outlast it. The
 * driver's set is ordered before EntitySystems, so the presenters there work on the frame of the
 * same update. If the core cannot start, the build leaves a CoreStartFailure and registers neither
 * the driver nor the screenshot system.
 */
#include "app/host_plugin.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "app/audio/audio.hpp"
#include "app/camera/camera.hpp"
#include "app/model_mips/model_mips.hpp"
#include "app/scene_state.hpp"
#include "app/ui_overlay/ui_overlay.hpp"
#include "app/v2a_models/model_source.hpp"
#include "core_args.hpp"
#include "engine/window/window.hpp"
#include "log.hpp"

namespace skarvendel_host::app {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app";

// Entities and lights replace the previous lists completely. hero_position changes only when an
// entity carries the local hero flag, so without one the last known position stays.
void copy_scene(SceneState& scene, const HostFrameView& view, const HostTickResult& result) {
  const HostFrame& f = *view.frame;
  scene.tick = f.tick;
  scene.level_type = f.levelType;
  scene.level_number = f.levelNumber;
  scene.in_game = result.running;
  scene.camera_mode = f.cameraMode;
  scene.anchor = {f.anchorX, f.anchorHeight, f.anchorZ};
  scene.entities.assign(view.entities.begin(), view.entities.end());
  scene.lights.assign(view.lights.begin(), view.lights.end());
  for (const HostEntity& e : view.entities)
    if (e.flags & HostEntityFlagLocalHero) scene.hero_position = {e.x, e.height, e.z};
}

// "--screenshot PATH": counts rendered frames and queues the one screenshot on the chosen frame.
void run_screenshot_option(ecs::Commands commands, ecs::Res<HostOptions> options,
                           ecs::OptRes<camera::OffscreenTarget> target, ecs::Local<std::uint32_t> frames) {
  if (!options->screenshot) return;
  // The count starts at 1 on the first run of this system, so a screenshot_frame of 1 means that
  // run. It advances only when a screenshot was asked for.
  const std::uint32_t frame = ++*frames;
  if (frame != options->screenshot_frame) return;
  module_logger(kModule)->info("saving screenshot to {}", *options->screenshot);
  camera::queue_screenshot_save(commands, target ? target->image : std::nullopt, *options->screenshot);
}

}  // namespace

std::int32_t host_clock_step(HostClock& clock, double frame_ms) {
  // A NaN, infinite or negative time counts as zero; otherwise it could end up in the carry and
  // spoil later steps.
  if (!std::isfinite(frame_ms) || frame_ms < 0) frame_ms = 0;
  double total = frame_ms + clock.carry_ms;
  // The excess is dropped, not caught up later: after a stall of 250 ms the core gets 100 and the
  // carry restarts at 0. A total of exactly 100 takes the normal path with the same result.
  if (total > kMaxTickMs) {
    clock.carry_ms = 0;
    return static_cast<std::int32_t>(kMaxTickMs);
  }
  const double whole = std::floor(total);
  clock.carry_ms = total - whole;
  return static_cast<std::int32_t>(whole);
}

void drive_core_frame(ecs::World& world) {
  // Last frame's record points into the core's memory, which the next tick reuses.
  auto& published = world.resource_mut<CoreFrame>();
  // Cleared ahead of the early returns, so once the core has ended later systems find no view
  // instead of an old one.
  published.view.reset();
  if (!world.contains_non_send<EmbeddedCore>()) return;
  auto& driver = world.resource_mut<CoreDriver>();
  if (driver.ended) return;
  const double frame_ms = world.resource<engine::Time>().delta_secs_f64() * 1000.0;
  const std::int32_t step = host_clock_step(driver.clock, frame_ms);
  HostTickResult result{};
  HostTick(step, &result);
  ++driver.ticks;

  auto& record = world.resource_mut<CoreFrameRecord>();
  // Each tick runs the core up to its next presented frame, unless the game ended on the way.
  record.presented = result.ended == 0;
  // Emptied even when no valid record follows, so that events of an earlier tick are not taken for
  // new ones.
  record.sound_events.clear();
  if (auto view = view_core_frame(HostGetFrame())) {
    world.resource_mut<CoreFrame>().view = view;
    // Created with the first valid record. When a later record is not valid, the previous scene
    // stays as it was.
    if (!world.contains_resource<SceneState>()) world.insert_resource(SceneState{});
    copy_scene(world.resource_mut<SceneState>(), *view, result);
    record.sound_events.assign(view->sound_events.begin(), view->sound_events.end());
    // On the tick that ends the game nothing new was presented, so the generation and frame_tick
    // keep their values while current_tick below still moves on.
    if (record.presented) {
      ++record.presentation_generation;
      record.frame_tick = view->frame->tick;
    }
    record.current_tick = view->frame->tick;
  }
  if (result.ended) {
    // Keeps HostTick from being called again and the exit message from being sent twice if further
    // updates run.
    driver.ended = true;
    module_logger(kModule)->info("the game core has ended; closing the host");
    world.write_message(engine::AppExit::success());
  }
}

std::string start_failure_text(const std::string& error) {
  return "Skarvendel could not start.\n\n" + error +
         "\n\nIf the game data is missing: in the Quenna launcher, choose the folder with VHORDAT.MPQ under Vhorak "
         "game data, then press Play again. Started on its own, Skarvendel takes that folder as `-- --data-dir "
         "<folder>`.";
}

void SkarvendelHostPlugin::build(engine::App& app) {
  auto log = module_logger(kModule);
  // These resources go in before the core is started, so they exist even when the start fails.
  app.insert_resource(options);
  app.init_resource<CoreFrameRecord>();
  app.init_resource<CoreFrame>();
  app.init_resource<CoreDriver>();
  app.add_plugins(audio::AudioPlugin{}, camera::CameraPlugin{}, ui_overlay::UiOverlayPlugin{}, model_mips::ModelMipsPlugin{});
  v2a_models::add_converted_model_source(app, options);

  const std::string assets = find_core_assets_dir(program_dir);
  const auto args = build_core_args(options, assets);
  log->info("game core arguments: {}", fmt::join(args, " "));
  auto core = core::start_game_core(args, options.ui_width, options.ui_height);
  if (!core) {
    // One message, in the log and (with a window) in the message box.
    const std::string text = start_failure_text(core.error().message);
    log->error("{}", text);
    if (!options.offscreen) engine::show_message_box(engine::MessageBoxLevel::Error, "Skarvendel", text);
    app.insert_resource(CoreStartFailure{core.error()});
    return;
  }
  // drive_core_frame looks for this handle and does nothing without it.
  app.insert_non_send_resource(std::move(*core));

  app.configure_sets(engine::Update, ecs::set<CoreDriverSystems>().before<EntitySystems>());
  app.configure_sets(engine::Update, ecs::set<EntitySystems>());
  app.add_systems(engine::Update, ecs::system(&drive_core_frame).in_set<CoreDriverSystems>());
  app.add_systems(engine::Last, &run_screenshot_option);
}

}  // namespace skarvendel_host::app
