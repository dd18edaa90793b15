#include "app/host/host_plugin.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/world/audio/audio.hpp"
#include "app/interface/brightness/brightness.hpp"
#include "app/world/camera/camera.hpp"
#include "app/look/character_material/character_material.hpp"
#include "app/world/art/entity_art.hpp"
#include "app/interface/hd2d/hd2d.hpp"
#include "app/interface/hd_hero/hd_hero.hpp"
#include "app/assets/model_lod/model_lod.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/first_person/lower_body.hpp"
#include "app/world/first_person_viewmodel/viewmodel.hpp"
#include "app/interface/fps/fps.hpp"
#include "app/interface/frontend/frontend.hpp"
#include "app/world/input/input.hpp"
#include "app/world/level/level.hpp"
#include "app/world/lights/lights.hpp"
#include "app/look/look_view/look_view.hpp"
#include "app/host/look_services.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/assets/model_mips/model_mips.hpp"
#include "app/world/texture_pool/texture_pool.hpp"
#include "app/interface/pause_menu/pause_menu.hpp"
#include "app/interface/pause_menu/saved_settings.hpp"
#include "app/world/portal/portal_plugin.hpp"
#include "app/world/first_person_feedback/feedback.hpp"
#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"
#include "app/tools/detail_budget/detail_budget.hpp"
#include "app/world/flail/flail_plugin.hpp"
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "app/look/occlusion_fade/cutout_material.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "app/tools/probe/probe.hpp"
#include "app/look/town_art_switch/town_art_switch.hpp"
#include "app/tools/profile/profile.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/tracing/raytrace/raytrace_plugin.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/look/render_scale/render_scale.hpp"
#include "app/tools/script/script.hpp"
#include "app/frame/time_travel/core_mirror.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/view_2d/view_2d.hpp"
#include "app/look/town_well/town_well.hpp"
#include "app/interface/voice_badge/voice_badge.hpp"
#include "app/look/water/water_plugin.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/grass_colonies.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "app/look/v2a_terrain/relief_scene.hpp"
#include "app/look/v2a_env_upkeep/v2a_env_upkeep.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "app/crowd/v2a_impostor/impostor_app.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/interface/v2a_ui/v2a_ui.hpp"
#include "app/world/world_extras/class_models.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "app/frame/core/core_readers.hpp"
#include "app/host/program/core_args.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "app/frame/env_switch.hpp"
#include "files/utf8.hpp"
#include "app/frame/log.hpp"
#include "app/frame/survivors_ui_bridge/survivors_ui_bridge.hpp"

namespace skarvendel_host::app {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app";

void copy_scene(SceneState& scene, const HostFrameView& view, const HostTickResult& result) {
  copy_frame_to_scene(scene, view);
  scene.in_game = result.running;
  scene.core_loading = result.awaitingWorld;
}

// Logs a record's defects once per kind: when they first show or another kind shows, not on every frame
// they persist. The kind is the text without its numbers, so a count that changes every frame is one kind.
void report_problems(std::string& last, std::string_view record, const core::RecordProblems& problems) {
  const std::string text = fmt::format("{}", fmt::join(problems, "; "));
  std::string kind;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit)
      kind += text[i];
    else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9')
      kind += '#';
  }
  if (kind == last) return;
  last = kind;
  if (!text.empty()) module_logger(kModule)->warn("malformed {}: {}", record, text);
}

// The host's side of the graphics capability report, from the primary window and the render adapter;
// handed to the core when it changes.
void hand_over_graphics_report(ecs::World& world, core::GraphicsFacts& last, bool& handed) {
  core::GraphicsFacts facts;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        facts.window_width = static_cast<std::uint32_t>(std::max(0.0f, w.resolution.width()));
        facts.window_height = static_cast<std::uint32_t>(std::max(0.0f, w.resolution.height()));
        facts.drawable_width = w.resolution.physical_width;
        facts.drawable_height = w.resolution.physical_height;
        facts.fullscreen = w.mode != engine::WindowMode::Windowed;
        facts.vsync = engine::waits_for_vsync(w.present_mode);
      });
  if (const auto* adapter = world.get_resource<engine::RenderAdapterInfo>()) {
    facts.gpu_name = adapter->name;
    facts.gpu_driver = adapter->driver;
    facts.gpu_vendor_id = adapter->vendor_id;
    facts.gpu_api = adapter->backend == gpu::Backend::Vulkan ? "vulkan" : "null";
  }
  if (handed && facts == last) return;
  core::set_core_graphics_report(core::graphics_report_text(facts));
  last = std::move(facts);
  handed = true;
}

// What the input systems gathered goes to the core before its tick; the one-shot fields then start over.
void hand_over_input(input::PendingInput& in) {
  HostSubmitInputChecked(&in.record);
  HostSubmitLook(&in.look);
  if (in.zoom_pending) HostSetCameraZoom(in.zoom_distance, in.zoom_mode);
  HostSetViewProjection(in.view_projection_present ? in.view_projection : nullptr);
  in.clear_one_shot();
}

std::string origin_text(const std::optional<RollingOrigin>& o) {
  return o ? fmt::format("({},{})", o->x, o->z) : std::string("none");
}

// The Survivors rolling sector map: its origin (when the map is active) and its seed.
void follow_rolling_origin(SceneState& scene, const std::optional<survivors_ui_bridge::SurvivorsUiSnapshot>& snapshot) {
  std::optional<RollingOrigin> origin;
  std::uint32_t seed = 0;
  if (snapshot && snapshot->rolling_world) {
    origin = RollingOrigin{snapshot->world_origin.first, snapshot->world_origin.second};
    seed = snapshot->world_seed;
  }
  static const bool trace = env_switch_on("SKARVENDEL_TRACE_ROLLING");
  if (trace && origin != scene.rolling_origin)
    module_logger(kModule)->info(
        "rolling-rebase old={} new={} tick={} act_seconds={} total_seconds={} level_revision={}",
        origin_text(scene.rolling_origin), origin_text(origin), scene.tick, snapshot ? snapshot->act_seconds : 0,
        snapshot ? snapshot->total_seconds : 0, scene.level_revision);
  scene.rolling_origin = origin;
  scene.sector_seed = seed;
  scene.survivors_run = snapshot && snapshot->in_run ? 1 : 0;
}

// Appends the milliseconds since `start` to one of the core's stage timings, which exist only with the
// performance reports.
void add_core_timing(ecs::World& world, std::vector<double> raytrace::CoreTimings::*list,
                     std::chrono::steady_clock::time_point start) {
  if (auto* timings = world.get_resource_mut<raytrace::CoreTimings>())
    (timings->*list)
        .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

// Right after the tick: the frame record, and in the HD 2D mode the HD frame and the hero poses.
void dispatch_post_tick(ecs::World& world, CoreDriver& driver, const HostTickResult& result, std::uint8_t mode,
                        bool held) {
  auto& record = world.resource_mut<CoreFrameRecord>();
  // Each tick runs the core up to its next presented frame, unless the game ended on the way; a held
  // frame presents nothing new.
  record.presented = !held && result.ended == 0;
  if (const AudioLevels* levels = HostGetAudioLevels()) {
    const auto* current = world.get_resource<audio::GameAudio>();
    if (!current || current->revision != levels->revision) world.insert_resource(audio::game_audio_from(*levels));
  }
  core::RecordProblems problems;
  auto view = core::view_core_frame(HostGetFrame(), &problems);
  report_problems(driver.frame_problems, "frame record", problems);
  if (!view) return;
  view->tick = time_travel::timeline_tick(world, view->tick);
  world.resource_mut<CoreFrame>().view = view;
  if (!held) {
    // The runtime step: the core's state written into the runtime's mirror (and, in scripted runs, kept
    // as a checkpoint).
    const auto checkpoint_start = std::chrono::steady_clock::now();
    time_travel::mirror_core_tick(world, *view, result);
    if (world.get_non_send_resource<time_travel::CoreMirror>())
      add_core_timing(world, &raytrace::CoreTimings::checkpoint, checkpoint_start);
  }
  if (!world.contains_resource<SceneState>()) world.insert_resource(SceneState{});
  auto& scene = world.resource_mut<SceneState>();
  copy_scene(scene, *view, result);
  ::CameraOptions camera{};
  HostGetCameraOptions(&camera);
  scene.camera_options = {camera.fieldOfView, camera.mouseSensitivity, camera.distance, camera.style, camera.flags};
  scene.pending_sounds.insert(scene.pending_sounds.end(), view->sound_events.begin(), view->sound_events.end());
  if (auto* upload = world.get_resource_mut<level::LevelUpload>())
    level::take_level_part(*upload, *view, world.get_resource_mut<level::LevelBuildStats>());
  v2a_ui::record_core_hero_status(world, scene.tick);
  if (record.presented) {
    ++record.presentation_generation;
    record.frame_tick = view->tick;
  }
  record.current_tick = view->tick;

  if (auto* extras = world.get_resource_mut<world_extras::WorldExtras>()) {
    if (mode == render_mode::kRender3d) {
      if (const PlacementSnapshot* placements = HostGetPlacements())
        world_extras::refresh_world_extras(*extras, *placements);
    } else if (mode == render_mode::kRenderHd2d) {
      if (const PlacementSnapshot* placements = HostGetPlacements())
        world_extras::refresh_object_models(*extras, *placements);
    }
  }

  if (auto* kept = world.get_resource_mut<world_extras::ClassModelPaths>()) {
    std::uint32_t count = 0;
    const HostClassModel* models = HostGetClassModels(&count);
    world_extras::update_class_model_paths(*kept, std::span(models, models != nullptr ? count : 0));
  }

  if (mode == render_mode::kRender3d) {
    if (auto* art = world.get_resource_mut<art::EntityArt>()) {
      core::RecordProblems atlas_problems;
      if (auto atlas = core::view_sprite_atlas(HostGetSpriteAtlasFrame(), &atlas_problems)) {
        std::uint32_t hd_count = 0;
        const HostHdSpriteFrame* hd = HostGetHdSpriteFrames(&hd_count);
        atlas->hd_frames = core::view_hd_sprite_frames(hd, hd_count, &atlas_problems);
        art::update_entity_art(*art, *atlas);
      }
      report_problems(driver.atlas_problems, "sprite atlas frame", atlas_problems);
    }
  }

  if (mode == render_mode::kRenderHd2d) {
    core::RecordProblems hd_problems;
    world.resource_mut<CoreFrame>().hd = core::view_core_hd_frame(HostGetHdFrame(), &hd_problems);
    core::refresh_pose_table(world.resource_mut<CorePoseTable>().poses,
                             core::view_atlas_poses(HostGetSpriteAtlasFrame(), &hd_problems));
    report_problems(driver.hd_problems, "HD frame", hd_problems);
  }
}

// The lobby invite the core leaves for the clipboard.
void copy_core_message_to_clipboard(ecs::World& world) {
  if (!world.contains_non_send<EmbeddedCore>()) return;
  const auto message = core::take_core_message();
  if (!message) return;
  auto log = module_logger(kModule);
  if (engine::set_clipboard_text(*message))
    log->info("copied the lobby invite link to the clipboard");
  else
    log->warn("could not copy the lobby invite link: the system clipboard did not take it");
}

// "--screenshot PATH": counts rendered frames and queues the one screenshot on the chosen frame.
void run_screenshot_option(ecs::Commands commands, ecs::Res<HostOptions> options,
                           ecs::OptRes<camera::OffscreenTarget> target, ecs::Local<std::uint32_t> frames) {
  if (!options->screenshot) return;
  const std::uint32_t frame = ++*frames;
  if (frame != options->screenshot_frame) return;
  module_logger(kModule)->info("saving screenshot to {}", *options->screenshot);
  camera::queue_screenshot_save(commands, target ? target->image : std::nullopt, *options->screenshot);
}

// The one root of the 3D world, under which the level and placement meshes hang.
// The pause menu's "Calibrate…" opens the brightness calibration screen.
void hand_brightness_request(ecs::OptResMut<pause_menu::PauseMenuState> menu,
                             ecs::OptResMut<brightness::BrightnessCalibrationState> calibration) {
  if (!menu || !calibration || !(*menu)->brightness_request) return;
  menu->get_mut().brightness_request = false;
  calibration->get_mut().open_requested = true;
}

void spawn_world_root(ecs::Commands commands) {
  commands.spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited, engine::Name("World root"));
}

}  // namespace

void debug_hotkeys(ecs::World& world) {
  auto& state = world.resource_mut<DebugHotkeyState>();
  static const input::PendingInput kNoInput{};
  const auto* pending = world.get_resource<input::PendingInput>();
  if (!keys::control_chord_pressed(world.get_resource<engine::ButtonInput<engine::KeyCode>>(),
                                   pending ? pending->record : kNoInput.record, engine::KeyCode::KeyO, state.held))
    return;
  auto* rig = world.get_resource_mut<camera::CameraRig>();
  if (!rig) return;
  rig->free_orbit = !rig->free_orbit;
  module_logger(kModule)->info("free orbit {}", rig->free_orbit ? "on" : "off");
}

std::int32_t host_clock_step(HostClock& clock, double frame_ms) {
  if (!std::isfinite(frame_ms) || frame_ms < 0) frame_ms = 0;
  double total = frame_ms + clock.carry_ms;
  if (total > kMaxTickMs) {
    clock.carry_ms = 0;
    return static_cast<std::int32_t>(kMaxTickMs);
  }
  const double whole = std::floor(total);
  clock.carry_ms = total - whole;
  return static_cast<std::int32_t>(whole);
}

namespace {

constexpr std::uint64_t kCoreCheckpointTicks = 400;

// The armed tick stop against the core's tick; a stop that cannot be met ends the run with status 1.
bool check_tick_target(ecs::World& world, std::uint32_t tick) {
  auto* target = world.get_resource_mut<script::ScriptTickTarget>();
  if (!target || !target->armed) return true;
  auto checked = script::check_script_tick_target(*target, tick, world.get_resource_mut<time_travel::CoreTimeline>());
  if (checked) return true;
  module_logger(kModule)->error("script: tick target failed: {}", checked.error());
  target->failure = checked.error();
  target->armed = false;
  world.write_message(engine::AppExit::error(1));
  return false;
}

}  // namespace

std::optional<std::int32_t> exact_stop_step(std::uint32_t left, std::int32_t tick_ms, std::int32_t backlog_ms) {
  // The core runs every tick whose time has come: given t ms it runs floor((backlog + t) / tick) + 1 ticks
  // (none while backlog + t < 0), at most `left` for t < left x tick - backlog.
  const std::int64_t most = std::int64_t{left} * tick_ms - backlog_ms - 1;
  if (most < 0) return std::nullopt;
  return static_cast<std::int32_t>(std::min<std::int64_t>(most, std::numeric_limits<std::int32_t>::max()));
}

namespace {

// The ticks left to an exact stop (a script's armed stop, the end of a timeline's steps, the next tick of a
// running state hash), when there is one.
std::optional<std::uint32_t> ticks_to_exact_stop(ecs::World& world, std::uint32_t tick) {
  std::optional<std::uint32_t> left;
  const auto take = [&](std::uint32_t stop) {
    const std::uint32_t n = stop > tick ? stop - tick : 1;
    left = left ? std::min(*left, n) : n;
  };
  if (const auto* target = world.get_resource<script::ScriptTickTarget>(); target && target->armed)
    take(target->target);
  if (const auto* timeline = world.get_resource<time_travel::CoreTimeline>(); timeline && timeline->step_until)
    take(*timeline->step_until);
  if (const auto hashed = script::hashed_tick_limit(world)) take(*hashed);
  return left;
}

// A frame in which the timeline holds the core: no tick, the input is discarded (the pointer stays where
// it is, so that the hover is right on the frame the core goes on) and the last frame record (unchanged,
// since the core did not run) is published again without its sound events.
void hold_core_frame(ecs::World& world, input::PendingInput& input) {
  input.clear_frame();
  auto& record = world.resource_mut<CoreFrameRecord>();
  record.presented = false;
  auto& view = world.resource_mut<CoreFrame>().view;
  view = core::view_core_frame(HostGetFrame(), nullptr);
  if (view) view->tick = time_travel::timeline_tick(world, view->tick);
}

}  // namespace

void drive_core_frame(ecs::World& world) {
  // Last frame's views point into the core's memory, which the next tick reuses.
  auto& published = world.resource_mut<CoreFrame>();
  published.view.reset();
  published.hd.reset();
  auto& input = world.resource_mut<input::PendingInput>();
  auto* core = world.get_non_send_resource<EmbeddedCore>();
  auto& driver = world.resource_mut<CoreDriver>();
  if (core == nullptr || driver.ended) {
    input.reset_record();
    return;
  }
  const auto* scene_before = world.get_resource<SceneState>();
  if (!check_tick_target(world, scene_before ? scene_before->tick : 0)) return;
  if (const auto* timeline = world.get_resource<time_travel::CoreTimeline>();
      timeline && time_travel::timeline_paused(*timeline)) {
    hold_core_frame(world, input);
    return;
  }
  // While the loading screen holds the level, a single-player game waits and its input is dropped but for
  // releases and the host's one-shot requests, which wait for its next tick; a multiplayer game goes on
  // with that input alone.
  bool held = false;
  if (loading::loading_holds_core(world)) {
    input.keep_through_hold();
    HostGameStatus status{};
    HostGetGameStatus(&status, sizeof status);
    held = (status.flags & HostGameFlagMultiplayer) == 0;
  }
  HostTickResult result = driver.last_result;
  hand_over_graphics_report(world, driver.graphics_facts, driver.graphics_report_handed);
  if (!held) {
    time_travel::replay_or_keep_input(world, scene_before ? scene_before->tick : 0, input.record, input.look);
    hand_over_input(input);
    // Real time: the engine's game clock counts a long frame as a quarter second at most.
    const double frame_ms =
        std::chrono::duration<double, std::milli>(world.resource<engine::RealTime>().delta()).count();
    std::int32_t step = host_clock_step(driver.clock, frame_ms);
    // On the way to an exact stop the core gets no more time than the ticks left to it: a long frame's time,
    // or time the core is owed already, would let it run ticks without drawing, past the tick asked for.
    if (const auto left = ticks_to_exact_stop(world, scene_before ? scene_before->tick : 0)) {
      const std::int32_t tick_ms = std::max<std::int32_t>(HostTickMs(), 1);
      std::optional<std::int32_t> most = exact_stop_step(*left, tick_ms, HostTickBacklogMs());
      if (!most) {
        HostDropTickBacklog();
        most = exact_stop_step(*left, tick_ms, HostTickBacklogMs());
      }
      step = std::clamp(step, 0, most.value_or(0));
    }
    const auto tick_start = std::chrono::steady_clock::now();
    HostTick(step, &result);
    add_core_timing(world, &raytrace::CoreTimings::tick, tick_start);
    driver.last_result = result;
    ++driver.ticks;
  }

  std::uint32_t mode = 0;
  HostGetRenderMode(&mode);
  const render_mode::RenderMode setting{render_mode::mode_from_core(mode)};
  // The core's own change: the core has it already, so the sync step need not send it back.
  if (!(world.resource<render_mode::RenderMode>() == setting)) {
    world.resource_mut<render_mode::RenderMode>() = setting;
    if (auto* sync = world.get_resource_mut<render_mode::RenderModeSync>()) sync->handled = setting.mode;
  }
  const auto snapshot_start = std::chrono::steady_clock::now();
  const auto survivors = survivors_ui_bridge::copy_core_snapshot_for_survivors(*core);
  add_core_timing(world, &raytrace::CoreTimings::snapshot, snapshot_start);

  dispatch_post_tick(world, driver, result, setting.mode, held);
  if (auto* scene = world.get_resource_mut<SceneState>()) {
    // Asked again after the tick: a tick that brought a new level closes the gate from the next frame on,
    // and what runs after the driver this frame (scripts) must see that already.
    scene->input_dropped = loading::loading_holds_core(world) ? 1 : 0;
    follow_rolling_origin(*scene, survivors);
    const auto* ui = world.get_resource<survivors_ui::SurvivorsUiState>();
    if (ui && ui->in_run != scene->survivors_run)
      world.resource_mut<survivors_ui::SurvivorsUiState>().in_run = scene->survivors_run;
  }
  if (const HostUiStatus* ui = HostGetUiStatus()) {
    if (!world.contains_resource<GameUi>()) world.insert_resource(GameUi{});
    if (world.resource<GameUi>().panel_flags != ui->flags) world.resource_mut<GameUi>().panel_flags = ui->flags;
  }
  if (const auto* scene = world.get_resource<SceneState>()) {
    if (auto* timeline = world.get_resource_mut<time_travel::CoreTimeline>())
      time_travel::after_core_tick(*timeline, scene->tick);
    check_tick_target(world, scene->tick);
  }

  if (result.ended) {
    driver.ended = true;
    const std::int32_t status = HostGameExitStatus();
    if (status == 0) {
      module_logger(kModule)->info("the game core has ended; closing the host");
      world.write_message(engine::AppExit::success());
      return;
    }
    // An error that ended the game after its first frame: named in the log and, with a window, in the
    // window layer's message box; the host exits with the game's status.
    const char* reason = HostGameEndError();
    const std::string text = reason != nullptr && *reason != 0 ? files::lossy_utf8(reason)
                                                               : fmt::format("the game ended with status {}", status);
    module_logger(kModule)->error("the game stopped: {}", text);
    const auto* options = world.get_resource<HostOptions>();
    if (options && !options->offscreen)
      engine::show_message_box(engine::MessageBoxLevel::Error, "Skarvendel", "Skarvendel stopped.\n\n" + text);
    world.write_message(engine::AppExit::error(static_cast<std::uint8_t>(std::clamp(status, 1, 255))));
  }
}

void shut_down_core(ecs::Commands commands, ecs::MessageReader<engine::AppExit> exits) {
  if (exits.is_empty()) return;
  exits.read();
  commands.queue([](ecs::World& world) {
    if (world.remove_non_send_resource<EmbeddedCore>()) module_logger(kModule)->info("game core shut down");
  });
}

std::string start_failure_text(const std::string& error) {
  std::string text = "Skarvendel could not start.\n\n" + error;
  // The core names a data folder without the game's archives with this caption; other reasons (a bad
  // table cell, the save folder, an unknown option) are not mended by choosing another data folder.
  if (error.starts_with("Data File Error:"))
    text +=
        "\n\nIf the game data is missing: in the Quenna launcher, choose the folder with VHORDAT.MPQ under Vhorak "
        "game data, then press Play again. Started on its own, Skarvendel takes that folder as `-- --data-dir "
        "<folder>`.";
  return text;
}

namespace {

// The model-mip plugin with the material kinds whose slots can hold converted model textures: the standard
// material of the models, their characters' edge-light material and their fading architecture twins.
model_mips::ModelMipsPlugin model_mips_plugin() {
  model_mips::ModelMipsPlugin plugin;
  plugin.material_kinds = {&model_mips::add_material_repointing<engine::StandardMaterial>,
                           &model_mips::add_material_repointing<character_material::RimMaterial>,
                           &model_mips::add_material_repointing<occlusion_fade::OcclusionFadeMaterial>};
  return plugin;
}

}  // namespace

void SkarvendelHostPlugin::build(engine::App& app) {
  auto log = module_logger(kModule);
  if (!look) {
    auto resolved = look::resolve_look_settings(options);
    if (!resolved) {
      const std::string text = fmt::format("look settings: {}", resolved.error());
      log->error("{}", text);
      app.insert_resource(CoreStartFailure{Error{text}});
      return;
    }
    look = std::move(*resolved);
  }
  app.insert_resource(options);
  app.add_plugins(look_view::LookPlugin{*look});
  // Ctrl+K, Ctrl+T and Ctrl+O read the key events the script adds this frame.
  app.configure_sets(engine::Update, ecs::set<script::ScriptSystems>().before(&look_view::look_hotkeys));
  app.configure_sets(engine::Update, ecs::set<script::ScriptSystems>().before(&raytrace::handle_rt_keys));
  app.init_resource<DebugHotkeyState>();
  app.add_systems(engine::Update, ecs::system(&debug_hotkeys, "skarvendel_host::app::debug_hotkeys")
                                      .after<input::InputSystems>()
                                      .after<script::ScriptSystems>());
  app.init_resource<CoreFrameRecord>();
  app.init_resource<SceneState>();
  app.init_resource<CoreFrame>();
  app.init_resource<CorePoseTable>();
  app.init_resource<CoreDriver>();
  app.init_resource<input::PendingInput>();
  app.init_resource<time_travel::CoreTimeline>();
  app.init_resource<time_travel::DebugPanel>();
  // "--rt-perf" sets both of the performance plugin's flags, "--profile" alone enables it.
  raytrace::RaytracePlugin rt;
  rt.perf_log = options.rt_perf;
  if (options.rt) {
    if (auto requested = raytrace::parse_rt_option(*options.rt)) {
      rt.requested = requested->enabled;
      rt.initial_quality = requested->quality;
    } else {
      log->warn("--rt {}: expected off, on, low, medium, high or ultra; ray tracing stays off", *options.rt);
    }
  }
  app.add_plugins(rt);
  app.add_plugins(render_mode::RenderModePlugin{}, lights::LightPlugin{});
  app.add_plugins(level::LevelPlugin{}, audio::AudioPlugin{}, script::ScriptPlugin{}, world_extras::WorldExtrasPlugin{},
                  fps::FpsPlugin{}, probe::ProbePlugin{}, loading::LoadingPlugin{}, camera::CameraPlugin{},
                  ui_overlay::UiOverlayPlugin{}, hd2d::Hd2dPlugin{}, hd_hero::HdHeroPlugin{}, model_mips_plugin(),
                  texture_pool::TexturePoolPlugin{}, voice_badge::VoiceBadgePlugin{});
  app.add_plugins(render_scale::RenderScalePlugin{});
  app.add_systems(engine::Startup, ecs::system(&spawn_world_root, "skarvendel_host::app::spawn_world_root"));
  if (options.profile) app.add_plugins(profile::ProfilePlugin{});
  v2a_models::add_model_map(app, options, program_dir / "assets");
  v2a_models::add_converted_model_source(app, options);
  v2a_impostor::add_impostor_manifests(app, options);
  // The post-tick dispatch keeps the core's hero class models; the world extras hand them to these sources.
  app.init_resource<world_extras::ClassModelPaths>();
  world_extras::add_class_model_sources(app);

  const std::string assets = find_core_assets_dir(program_dir);
  app.add_plugins(v2a_env::V2aEnvPlugin{assets.empty() ? std::nullopt : std::optional<std::filesystem::path>(assets)},
                  v2a_env_upkeep::V2aEnvUpkeepPlugin{}, v2a_env_art::V2aEnvArtPlugin{},
                  v2a_env::terrain::TerrainReliefPlugin{});
  // The town's grass colonies take the sites the level art chose.
  app.add_plugins(v2a_env_art::GrassPlugin{});
  // Water is built and animated after the level art asked for it, before a script reads its report.
  app.add_plugins(water::WaterPlugin{}, town_well::TownWellPlugin{});
  app.add_plugins(character_material::CharacterMaterialPlugin{});
  app.add_plugins(occlusion_fade::OcclusionFadePlugin{}, town_art_switch::TownArtPlugin{},
                  occluded_silhouette::OccludedSilhouettePlugin{});
  app.configure_sets(engine::Update,
                     ecs::set<water::WaterSystems>().after(v2a_env_art::EnvSet::Apply).before<script::ScriptSystems>());
  auto args = build_core_args(options, assets);
  // The core's Support text names the folder of the host's own settings (display.json, host.json) when the
  // run keeps them.
  if (const auto kept = pause_menu::host_settings_path(options, std::getenv("APPDATA")))
    args.insert(args.end(), {"--host-settings-dir", kept->parent_path().string()});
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
  app.insert_non_send_resource(std::move(*core));
  // A scripted run keeps core checkpoints for going back, 400 ticks (20 s of the core's 20 Hz) at most.
  if (auto mirror = time_travel::make_core_mirror(options.script.has_value(), kCoreCheckpointTicks))
    app.insert_non_send_resource(std::move(*mirror));
  log->info("HD pack folder: {}", core::core_hd_pack_dir().value_or("(none)"));

  // The core's tick comes before the camera rig, the entity presenters, the input chain and scripts.
  app.configure_sets(engine::Update, ecs::set<CoreDriverSystems>()
                                         .before<entities::EntitySystems>()
                                         .before<input::InputSystems>()
                                         .before<script::ScriptSystems>()
                                         .before(&camera::update_camera_rig)
                                         .after(&render_mode::sync_render_mode_with_core)
                                         .before(&render_mode::show_world_for_render_mode));
  app.configure_sets(engine::Update, ecs::set<level::LevelSystems>().before(&camera::update_camera_rig));
  app.add_systems(engine::Update,
                  ecs::system(&drive_core_frame, "skarvendel_host::app::drive_core_frame").in_set<CoreDriverSystems>());
  app.add_systems(engine::Update,
                  ecs::system(&copy_core_message_to_clipboard, "skarvendel_host::app::copy_core_message_to_clipboard")
                      .after<CoreDriverSystems>());
  app.add_systems(engine::Update,
                  ecs::system(&view_2d::refresh_view_2d_layout, "skarvendel_host::app::view_2d::refresh_view_2d_layout")
                      .after<CoreDriverSystems>()
                      .before<script::ScriptSystems>());
  app.add_systems(engine::Last, &run_screenshot_option);
  app.add_systems(engine::Last,
                  ecs::system(&shut_down_core, "skarvendel_host::app::shut_down_core").in_set<CoreShutdownSystems>());

  // Impostor cards come with the entity presenters, whose sets their chain is ordered against.
  v2a_impostor::runtime::add_impostor_runtime(
      app, options.v2a_dir ? std::optional<std::filesystem::path>(*options.v2a_dir) : std::nullopt);
  app.add_plugins(
      art::ArtPlugin{},
      entities::EntityPlugin{options.v2a_dir ? std::optional<std::filesystem::path>(*options.v2a_dir) : std::nullopt},
      first_person_viewmodel::FirstPersonViewmodelPlugin{}, first_person::FirstPersonBodyPlugin{},
      input::InputPlugin{});
  app.add_plugins(v2a_ui::V2aUiPlugin{});
  // The pause menu reacts after the frame's input, scripted commands and HUD.
  app.configure_sets(engine::Update, ecs::set<pause_menu::PauseMenuSystems>()
                                         .after<input::InputSystems>()
                                         .after<script::ScriptSystems>()
                                         .after<v2a_ui::V2aHudSystems>());
  app.add_plugins(pause_menu::PauseMenuPlugin{});
  // The calibration screen takes the frame's input after the pause menu, and the menu's request to open it.
  app.configure_sets(engine::Update, ecs::set<brightness::BrightnessSystems>().after<pause_menu::PauseMenuSystems>());
  app.add_systems(engine::Update, ecs::system(&hand_brightness_request, "skarvendel_host::app::hand_brightness_request")
                                      .after<pause_menu::PauseMenuSystems>()
                                      .before<brightness::BrightnessSystems>());
  app.add_plugins(brightness::BrightnessPlugin{});
  app.add_plugins(portal::PortalPlugin{}, flail::FlailPlugin{}, first_person_feedback::FirstPersonFeedbackPlugin{});
  app.add_plugins(atmosphere::AtmospherePlugin{});
  app.add_plugins(detail_budget::DetailBudgetPlugin{});  // after the modules it counts and the perf reports
  app.add_plugins(frontend::FrontendPlugin{}, survivors_ui::SurvivorsUiPlugin{});
  // The front end reads the input a script wrote in the same frame (the script's state report reads the
  // front end's state, so the order is given here, above both).
  app.configure_sets(engine::Update, ecs::set<frontend::FrontendSystems>().after<script::ScriptSystems>());
  // The GPU crowd only when asked for.
  if (crowd_gpu::gpu_crowd_enabled()) app.add_plugins(crowd_gpu::CrowdGpuPlugin{});
  // Last of the host's plugins: the environment models' levels of detail.
  model_lod::ModelLodPlugin lod;
  if (!assets.empty()) lod.assets_dir = std::filesystem::path(assets);
  app.add_plugins(std::move(lod));
}

}  // namespace skarvendel_host::app
