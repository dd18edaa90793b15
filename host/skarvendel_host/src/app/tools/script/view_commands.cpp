// The script's view, capture and report commands: they change host resources (render mode, ray-tracing
// request, camera, debug panel, probe) and record what is seen (screenshots with their capture sidecar,
// the gameplay-state document, position lines in the log); none sends input to the core.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/interface/brightness/brightness.hpp"
#include "app/tools/script/brightness_services.hpp"
#include "app/tools/script/look_services.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/camera/capture_sidecar.hpp"
#include "app/frame/core_frame.hpp"
#include "app/crowd/crowd_gpu/takeover_switch.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/body_report.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/interface/pause_menu/snapshot.hpp"
#include "app/world/portal/portal_plugin.hpp"
#include "app/frame/look/look_file.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/tools/probe/probe.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/tools/script/gameplay_state.hpp"
#include "app/tools/script/runner_internal.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/look/water/scene_report.hpp"
#include "app/frame/core/pending_core_records.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "app/frame/log.hpp"
#include "app/frame/run_output.hpp"

namespace skarvendel_host::app::script {

namespace {

// Script angles come in degrees and the camera rig keeps radians: 90 * kDegree is about 1.5708.
constexpr float kDegree = 0.017453292f;
// A full circle in radians. The view command wraps its yaw into one turn with it and takes half of
// it as the offset between yaw and heading.
constexpr float kTurn = 6.2831855f;

std::string some(std::optional<int> v) { return v ? fmt::format("Some({})", *v) : std::string("None"); }

// Indents by two spaces and keeps non-ASCII text as UTF-8. The `replace` handler puts a
// replacement character where a string holds invalid UTF-8; the default handler would throw there
// and the document would be lost.
std::string json_text(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The primary window's size and the pointer over it, when a window exists.
struct WindowFacts {
  // Physical pixels, not the logical size a scaled desktop reports.
  std::optional<camera::Size> framebuffer;
  std::optional<engine::Vec2> pointer;
};
// Both fields stay empty when no entity carries Window and PrimaryWindow together. The sidecar
// then gets no framebuffer size and a null pointer.
WindowFacts window_facts(ecs::World& world) {
  WindowFacts facts;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        facts.framebuffer = camera::Size{w.resolution.physical_width, w.resolution.physical_height};
        facts.pointer = w.cursor_position();
      });
  return facts;
}

// Null without an attached core, so the host interface is not called then. The value-initialised
// struct makes a field the call leaves alone read as 0.
nlohmann::json hero_facts(bool core_attached) {
  if (!core_attached) return nullptr;
  HeroStatus hero{};
  HostGetHeroStatus(&hero);
  return {{"flags", hero.flags},     {"running", (hero.flags & HeroStatusFlagRunning) != 0},
          {"stamina", hero.stamina}, {"hp", hero.life},
          {"mana", hero.mana},       {"gold", hero.gold}};
}

// Joins the entries as they are, so a caller that wants quotes adds them itself: {"a", "b"} gives
// [a, b], and no entries give [].
std::string listed(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i];
  return out + "]";
}

// The frame times so far in milliseconds: how many, the median and the 95th percentile (nearest rank).
nlohmann::json frame_figures(std::vector<float> seconds) {
  // Must come first: with no samples the rank below would be 0 - 1 in an unsigned type, an index
  // far outside the vector.
  if (seconds.empty()) return nullptr;
  // Nearest rank as a zero-based index, ceil(q * n) - 1. With 10 samples the median is index 4
  // (the fifth smallest) and the 95th percentile is ceil(9.5) - 1 = 9, the largest.
  const auto rank = [&](double q) {
    const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(seconds.size()))) - 1;
    // Puts just the wanted element in its sorted place, which is cheaper than a full sort. It
    // reorders the vector, which is this function's own copy, and a second call may start from any
    // order.
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(at), seconds.end());
    return static_cast<double>(seconds[at]) * 1000.0;
  };
  return {{"count", seconds.size()}, {"median_ms", rank(0.5)}, {"p95_ms", rank(0.95)}};
}

// Rounds down rather than toward zero, so -0.5 belongs to tile -1 and not to tile 0. NaN and
// infinity give 0, because converting them to an integer is undefined.
std::int64_t floor_of(float v) { return std::isfinite(v) ? static_cast<std::int64_t>(std::floor(v)) : 0; }

}  // namespace

// Only queues the probe command; nothing is probed during this step. Without a ProbeState the
// command is dropped and the step still completes, as with the other resource commands here.
Outcome run(Frame& f, const command::Probe& c) {
  if (auto* probe = f.world.get_resource_mut<probe::ProbeState>()) {
    // A copy, since the script's own command is const and a list command still needs the runner's
    // output folder filled in.
    probe::ProbeCommand command = c.command;
    if (auto* list = std::get_if<probe::ListCommand>(&command)) list->output_root = f.runner.output_root;
    probe->pending.push_back(std::move(command));
  }
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Mode& c) {
  if (auto* mode = f.world.get_resource_mut<render_mode::RenderMode>()) mode->mode = c.mode;
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Rt& c) {
  // Logged before the resource is looked up, so the line shows what was asked for even when no
  // RtConfig exists.
  module_logger(kModule)->info("script: rt {} {}", c.on ? "Some(true)" : "Some(false)",
                               some(c.quality ? std::optional<int>(*c.quality) : std::nullopt));
  if (auto* rt = f.world.get_resource_mut<raytrace::RtConfig>()) {
    rt->enabled = c.on;
    // A command without a quality keeps the one set before.
    if (c.quality) rt->quality = *c.quality;
  }
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Budget& c) {
  module_logger(kModule)->info("script: budget {}", c.on ? "on" : "off");
  // The resource stores the opposite of the command: "on" clears `switched_off`. The
  // gameplay-state document reports the stored flag.
  if (auto* budget = f.world.get_resource_mut<entities::ModelBudget>()) budget->switched_off = !c.on;
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Crowd& c) {
  module_logger(kModule)->info("script: crowd {}", c.on ? "on" : "off");
  // Inverted like the model budget's flag: "off" sets `switched_off`, which the gameplay-state
  // document lists under "gpu_crowd".
  if (auto* manual = f.world.get_resource_mut<crowd_gpu::CrowdTakeoverSwitch>()) manual->switched_off = !c.on;
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::CameraSet& c) {
  if (auto* rig = f.world.get_resource_mut<camera::CameraRig>()) {
    // At least 2, whatever the script asks: 0.5 becomes 2 and 12 stays 12. A NaN also becomes 2,
    // since fmax returns its other argument.
    rig->distance = std::fmax(c.distance, 2.0f);
    // Without a yaw the rig keeps the direction it has.
    if (c.yaw) rig->yaw = *c.yaw * kDegree;
  }
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::View& c) {
  if (auto* rig = f.world.get_resource_mut<camera::CameraRig>()) {
    // fmod keeps the sign of its first argument, so a negative angle needs one more turn to land
    // in 0 to kTurn: 450 degrees becomes 90, and -90 becomes 270.
    float yaw = std::fmod(c.yaw * kDegree, kTurn);
    if (yaw < 0) yaw += kTurn;
    rig->yaw = yaw;
    // Clamped while still in degrees, then converted, so the rig does not look straight up or
    // down.
    rig->pitch = std::clamp(c.pitch, -85.0f, 85.0f) * kDegree;
    // The first- and third-person views look along their heading (the rig keeps yaw = heading + pi there).
    if (rig->first_person || rig->third_person) {
      // Undoes the half turn between yaw and heading: a yaw of 270 degrees is a heading of 90.
      // Yaw, heading and both pitches are set together here so that they agree in these views.
      rig->heading = camera::wrap_angle(yaw - kTurn / 2);
      rig->look_pitch = rig->pitch;
    }
  }
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Look& c) {
  if (auto* rig = f.world.get_resource_mut<camera::CameraRig>()) {
    // Off clears the fixed aim. On takes the command's x and y as ground coordinates, so y goes
    // into the vector's z, and the height comes from the scene's anchor, or is 0 without a scene.
    if (!c.on)
      rig->look_at.reset();
    else
      rig->look_at = engine::Vec3{c.x, f.scene ? f.scene->anchor.y : 0.0f, c.y};
  }
  return Outcome::Completed;
}

// "look KEY=VALUE" changes one look value through the look's overrides; a failure leaves the settings as
// they were. Without look settings the command completes without effect.
Outcome run(Frame& f, const command::LookName& c) {
  const auto* current = f.world.get_resource<look::LookSettings>();
  if (!current) return Outcome::Completed;
  // The setting is tried on a copy, and the resource is replaced only after it succeeded. A
  // refused one is logged and the script goes on.
  look::LookSettings changed = *current;
  if (auto error = apply_look_setting(changed, c.text)) {
    module_logger(kModule)->error("script: look {}: {}", c.text, *error);
    return Outcome::Completed;
  }
  module_logger(kModule)->info("script: look {}: {}", c.text, describe_look(changed));
  f.world.resource_mut<look::LookSettings>() = std::move(changed);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Panel&) {
  // A toggle, not a setting: a second panel command undoes the first.
  if (auto* panel = f.world.get_resource_mut<time_travel::DebugPanel>()) panel->shown = !panel->shown;
  return Outcome::Completed;
}

// The hero model menu comes with the host's front end, which this build does not have yet.
Outcome run(Frame&, const command::HeroModel&) {
  module_logger(kModule)->warn("script: heromodel: no hero model menu");
  return Outcome::Completed;
}

// Collects the facts and writes the sidecar at once, then queues the image save. Returning
// CompletedStop keeps later steps of the script from changing the camera or settings in the frame
// that is being captured.
Outcome run(Frame& f, const command::Screenshot& c) {
  // Used when no scene exists, so the sidecar is still written, from default values. Static,
  // because `scene` refers to it.
  static const SceneState kNoScene{};
  const SceneState& scene = f.scene ? *f.scene : kNoScene;
  module_logger(kModule)->info("script: screenshot {} tick={}", c.path, scene.tick);
  const WindowFacts window = window_facts(f.world);
  camera::CaptureFacts facts;
  facts.framebuffer = window.framebuffer;
  nlohmann::json hud = hero_facts(f.core_attached);
  // Without a core the section is still an object, holding the pointer alone.
  if (hud.is_null()) hud = nlohmann::json::object();
  hud["pointer"] = window.pointer ? nlohmann::json::array({window.pointer->x, window.pointer->y}) : nullptr;
  facts.native_hud = std::move(hud);
  const auto* draft = f.world.get_resource<survivors_ui::SurvivorsUiState>();
  facts.menu_layers = {
      {"frontend", nullptr},
      {"survivors_draft", draft ? survivors_ui::survivors_draft_json(*draft) : nlohmann::json(nullptr)}};
  // Water, portal and pause menu facts are filled only when their resource exists; otherwise the
  // field keeps its default.
  if (const auto* water = f.world.get_resource<water::WaterSceneStats>()) facts.water = water::water_report(*water);
  if (const auto* portals = f.world.get_resource<portal::PortalSceneStats>())
    facts.portals = portal::portal_report(*portals);
  if (const auto* menu = f.world.get_resource<pause_menu::PauseMenuState>())
    facts.pause_menu = nlohmann::json(pause_menu::pause_menu_snapshot(*menu));
  facts.first_person_body = first_person::lower_body_report(f.world);
  // The light modules that fill these lists are not part of this build.
  facts.spell_lights = facts.rendered_game_lights = facts.practical_lights = facts.rt_light_proxies =
      nlohmann::json::array();
  static const raytrace::RtConfig kNoRt{};
  const auto* rt = f.world.get_resource<raytrace::RtConfig>();
  camera::write_capture_sidecar(f.runner.output_root, c.path, scene, f.world.get_resource<camera::CameraRig>(),
                                f.world.get_resource<look::LookSettings>(), rt ? *rt : kNoRt, f.options, facts);
  // Without an offscreen target an empty image is passed on to the save.
  const auto* target = f.world.get_resource<camera::OffscreenTarget>();
  ecs::Commands commands(f.world, f.world.command_queue());
  camera::queue_screenshot_save(commands, target ? target->image : std::nullopt, c.path, f.runner.output_root);
  // Remembers the shot's full path and tick, but only for a path that resolves below the output
  // folder.
  if (auto* saved = f.world.get_resource_mut<SavedScreenshots>()) {
    if (auto below = output_path_below(f.runner.output_root, c.path))
      saved->shots.push_back({(f.runner.output_root / *below).string(), scene.tick});
  }
  return Outcome::CompletedStop;
}

Outcome run(Frame& f, const command::UiLayer& c) {
  auto log = module_logger(kModule);
  const auto* frame = f.world.get_resource<CoreFrame>();
  // The pixel buffer must hold exactly four bytes per pixel, so 640 x 480 needs 1,228,800. The
  // product is taken in size_t so that large sizes do not wrap at 32 bits. A mismatch is logged
  // and the script goes on.
  if (!frame || !frame->view || frame->view->ui_width == 0 || frame->view->ui_height == 0 ||
      frame->view->ui_pixels.size() != std::size_t{frame->view->ui_width} * frame->view->ui_height * 4) {
    log->error("script: uilayer {}: the core has drawn no interface layer", c.path);
    return Outcome::Completed;
  }
  const auto& v = *frame->view;
  engine::Image image;
  image.size = {v.ui_width, v.ui_height, 1};
  image.data = std::vector<std::uint8_t>(v.ui_pixels.begin(), v.ui_pixels.end());
  auto png = engine::encode_png(image);
  // An encoding error is carried in the same type as a write error, so one check below reports
  // either.
  auto written = png ? write_run_output(f.runner.output_root, c.path, std::span<const std::uint8_t>(*png))
                     : std::expected<void, std::string>(std::unexpected(png.error()));
  if (!written)
    log->error("script: uilayer {}: {}", c.path, written.error());
  else
    log->info("script: uilayer {} tick={}", c.path, f.scene ? f.scene->tick : 0);
  return Outcome::Completed;
}

// Builds one document from the scene and the host's resources. A missing resource becomes null
// instead of a missing key, so a reader finds the same keys in each document.
Outcome run(Frame& f, const command::GameplayState& c) {
  static const SceneState kNoScene{};
  const SceneState& scene = f.scene ? *f.scene : kNoScene;
  nlohmann::json d = gameplay_state_json(scene, f.core_attached, (f.ui_word & HostUiFlagInventory) != 0,
                                         (f.ui_word & HostUiFlagStore) != 0);
  const auto* calibration = f.world.get_resource<brightness::BrightnessCalibrationState>();
  d["brightness"] = calibration ? brightness_state_json(*calibration) : nlohmann::json(nullptr);
  const auto* front = f.world.get_resource<frontend::FrontendState>();
  d["frontend"] = front ? frontend::frontend_state_json(*front) : nlohmann::json(nullptr);
  const auto* draft = f.world.get_resource<survivors_ui::SurvivorsUiState>();
  d["survivors_draft"] = draft ? survivors_ui::survivors_draft_json(*draft) : nlohmann::json(nullptr);
  const auto* budget = f.world.get_resource<entities::ModelBudget>();
  d["model_budget"] = budget ? nlohmann::json{{"counted", budget->counted},
                                              {"detailed", budget->detailed},
                                              {"limit", budget->limit},
                                              {"on", budget->on},
                                              {"switched_off", budget->switched_off}}
                             : nlohmann::json(nullptr);
  // With the crowd's plugin: the core ids of the monsters handed to the crowd, in id order.
  const auto* takeover = f.world.get_resource<crowd_gpu::CrowdTakeoverSwitch>();
  if (takeover) {
    std::vector<std::uint32_t> active;
    // The index may still name an entity that has left the world, so `contains` is asked before
    // the component is fetched.
    if (const auto* index = f.world.get_resource<entities::EntityIndex>())
      for (const auto& [id, root] : index->by_core_id)
        if (f.world.contains(root) && f.world.get<entities::GpuCrowdActive>(root)) active.push_back(id);
    // Sorted so that the list does not depend on the index's iteration order and two documents can
    // be compared.
    std::ranges::sort(active);
    d["gpu_crowd"] = nlohmann::json{{"active", active}, {"switched_off", takeover->switched_off}};
  } else {
    // Null means there is no takeover switch; an empty "active" list means there is one but no
    // monster is handed over.
    d["gpu_crowd"] = nullptr;
  }
  // Passed by value: the figures reorder their samples, and the runner's own list must stay in the
  // order it was recorded.
  d["frame_times"] = frame_figures(f.runner.frame_seconds);
  d["ui_flags"] = f.ui_word;
  auto log = module_logger(kModule);
  if (auto written = write_run_output(f.runner.output_root, c.path, json_text(d)); !written)
    log->error("script: gameplay state {}: {}", c.path, written.error());
  else
    log->info("script: gameplay state {} tick={}", c.path, scene.tick);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::LogPos&) {
  auto log = module_logger(kModule);
  static const SceneState kNoScene{};
  const SceneState& scene = f.scene ? *f.scene : kNoScene;
  // The ground plane is x and z, so z is printed as the second tile coordinate. The tile comes
  // first, then the exact position.
  if (const HostEntity* p = local_player(f.scene))
    log->info("script: player at tile {},{} ({:.2f},{:.2f}) (level {} type {}), {} entities, game tick {}",
              floor_of(p->x), floor_of(p->z), p->x, p->z, scene.level_number, scene.level_type, scene.entities.size(),
              scene.tick);
  else
    log->info("script: no local player (in game: {})", scene.in_game != 0);
  // Gathered in one pass over the entities and logged as one line each, with [] when nothing
  // matched.
  std::vector<std::string> highlighted, barrels, doors;
  for (const HostEntity& e : scene.entities) {
    if (e.flags & HostEntityFlagUnderCursor) highlighted.push_back(fmt::format("\"{}\"", hex_id(e.id)));
    if (e.kind == 3 && (e.type == 57 || e.type == 58))
      barrels.push_back(fmt::format("{}@{},{}:{}", hex_id(e.id), floor_of(e.x), floor_of(e.z),
                                    (e.flags & HostEntityFlagDead) ? "broken" : "intact"));
    // Type and animation frame are both written, so a script's log shows a door's progress:
    // 0x1a2b@54,60:type1:frame1/4.
    if (e.kind == 3 && (e.type == 1 || e.type == 2))
      doors.push_back(fmt::format("{}@{},{}:type{}:frame{}/{}", hex_id(e.id), floor_of(e.x), floor_of(e.z), e.type,
                                  e.frame, e.frameCount));
  }
  // The hover values come from the input record, the highlighted ids from the entities' flags, so
  // the line sets what the host asked for beside what is marked as under the cursor.
  log->info("script: highlighted {}; hover tile {},{} entity {}", listed(highlighted), f.input.hoverTileX,
            f.input.hoverTileY, hex_id(f.input.hoverTarget));
  log->info("script: barrels {}", listed(barrels));
  log->info("script: cathedral doors {}", listed(doors));
  // These two searches are made by the core itself, so they are skipped when none is attached.
  if (f.core_attached)
    log->info("script: reachable barrel {}, closed door {}", hex_id(HostFindNearestObject(57)),
              hex_id(HostFindNearestObject(-1)));
  return Outcome::Completed;
}

}  // namespace skarvendel_host::app::script
