/*
 * Turns a snapshot of the scene, camera rig, look settings, options and caller's facts into one
 * JSON object and writes it next to the screenshot. capture_sidecar_json reads its inputs without
 * changing them, and write_capture_sidecar adds the file name, the serialization and the logging
 * of a failed write. Absent inputs become null instead of missing keys, so the set of top-level
 * keys is the same for each capture.
 */
#include "app/world/camera/capture_sidecar.hpp"

#include <cmath>

#include "app/frame/look/look_file.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/ui_records/ui_records.hpp"
#include "app/frame/log.hpp"
#include "app/frame/run_output.hpp"

namespace skarvendel_host::app::camera {

namespace {

constexpr std::uint8_t kTowner = 2, kMissile = 5;

// JSON has no NaN or infinity, so such values are written as null. Widening to double is exact,
// which is why 0.1f appears as 0.10000000149011612.
nlohmann::json num(float v) { return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nullptr; }
nlohmann::json vec(engine::Vec3 v) { return nlohmann::json::array({num(v.x), num(v.y), num(v.z)}); }
// The height goes in the middle, so entity positions have the same x, up, z order as the vectors
// written by vec.
nlohmann::json position(const HostEntity& e) { return nlohmann::json::array({num(e.x), num(e.height), num(e.z)}); }
nlohmann::json size(const std::optional<Size>& s) {
  return s ? nlohmann::json::array({s->first, s->second}) : nlohmann::json(nullptr);
}

// The eye the camera uses for its current view.
engine::Vec3 camera_eye(const CameraRig& rig) {
  // Same precedence as the end of step_camera_rig: the XR eye, then first person, third person and
  // the orbit. The two must change together, or the sidecar would report an eye the frame did not
  // use.
  if (rig.xr_eye) return *rig.xr_eye;
  // The 0.62 has to equal kEyeHeight in rig.cpp. The first-person eye is recomputed here because
  // the rig stores its eye for third person alone.
  if (rig.first_person) return rig.focus + engine::Vec3{0, 0.62f + rig.bob, 0};
  if (rig.third_person) return rig.eye;
  // The orbit offset points from the focus to the eye: yaw 0, pitch 0 and distance 10 put the eye
  // at focus + (0, 0, 10).
  const engine::Vec3 offset{std::sin(rig.yaw) * std::cos(rig.pitch), std::sin(rig.pitch),
                            std::cos(rig.yaw) * std::cos(rig.pitch)};
  return rig.focus + offset * rig.distance;
}

// Orbit and look values are both written whatever the view. In first and third person the yaw
// follows the heading, while pitch and distance still hold the last orbit, so read the two view
// flags first.
nlohmann::json camera_json(const CameraRig& rig) {
  return {{"eye", vec(camera_eye(rig))},
          {"focus", vec(rig.focus)},
          {"look_at", rig.look_at ? vec(*rig.look_at) : nlohmann::json(nullptr)},
          {"distance", num(rig.distance)},
          {"yaw", num(rig.yaw)},
          {"pitch", num(rig.pitch)},
          {"zoom", num(rig.zoom)},
          {"first_person", rig.first_person},
          {"third_person", rig.third_person},
          {"heading", num(rig.heading)},
          {"look_pitch", num(rig.look_pitch)},
          {"chase_distance", num(rig.chase_distance)},
          {"resolved_distance", num(rig.resolved_distance)}};
}

nlohmann::json optional_text(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nullptr; }

}  // namespace

std::string sidecar_path(const std::string& screenshot) {
  std::filesystem::path path(screenshot);
  // Replaces just the last extension, so "a.b.png" becomes "a.b.capture.json". Screenshots that
  // differ in nothing but the extension share one sidecar.
  path.replace_extension("capture.json");
  return path.string();
}

nlohmann::json capture_sidecar_json(const SceneState& scene, const CameraRig* rig, const look::LookSettings* look,
                                    const RtModeRequest& rt, const HostOptions& options, const CaptureFacts& facts) {
  nlohmann::json d;
  d["schema"] = 1;
  d["state"] = "screenshot-request";
  d["game_tick"] = scene.tick;
  d["level"] = scene.level_number;
  d["level_type"] = scene.level_type;
  d["level_revision"] = scene.level_revision;
  d["rolling_world_origin"] = scene.rolling_origin
                                  ? nlohmann::json::array({scene.rolling_origin->x, scene.rolling_origin->z})
                                  : nlohmann::json(nullptr);
  d["requested_framebuffer"] = nlohmann::json::array({options.window_width, options.window_height});
  d["offscreen"] = options.offscreen;
  d["hero"] = optional_text(options.hero);
  d["hero_model_requested"] = optional_text(options.hero_model);

  // The null keeps the key present without a hero and doubles as the "not found yet" mark in the
  // loop, so the first local hero wins, as it does in step_camera_rig.
  d["player"] = nullptr;
  // Created as arrays up front, so a level without missiles or towners gives [] and not null.
  nlohmann::json missiles = nlohmann::json::array(), towners = nlohmann::json::array();
  for (const HostEntity& e : scene.entities) {
    if ((e.flags & HostEntityFlagLocalHero) && d["player"].is_null())
      d["player"] = {{"id", e.id},
                     {"type", e.type},
                     {"position", position(e)},
                     {"frame", e.frame},
                     {"frame_count", e.frameCount},
                     {"animation", e.animation},
                     {"animation_progress", num(e.frameProgress)},
                     {"facing", e.direction},
                     {"equipment_variant", e.variant},
                     {"flags", e.flags}};
    // The three tests are independent: an entity written as the player is also listed here or
    // below if its kind matches.
    if (e.kind == kMissile)
      missiles.push_back({{"id", e.id}, {"type", e.type}, {"position", position(e)}, {"flags", e.flags}});
    if (e.kind == kTowner)
      towners.push_back({{"id", e.id},
                         {"type", e.type},
                         {"position", position(e)},
                         {"flags", e.flags},
                         {"frame", e.frame},
                         {"frame_count", e.frameCount},
                         {"animation", e.animation},
                         {"animation_progress", num(e.frameProgress)},
                         {"facing", e.direction}});
  }
  d["missiles"] = std::move(missiles);
  d["towners"] = std::move(towners);
  // The facts are copied as they come; one the caller left unset is a default-constructed JSON
  // value, which is null.
  d["water"] = facts.water;
  d["portals"] = facts.portals;
  d["pause_menu"] = facts.pause_menu;
  d["first_person_body"] = facts.first_person_body;
  d["native_hud"] = facts.native_hud;
  d["menu_layers"] = facts.menu_layers;
  d["spell_lights"] = facts.spell_lights;
  d["rendered_game_lights"] = facts.rendered_game_lights;
  d["practical_lights"] = facts.practical_lights;
  d["rt_light_proxies"] = facts.rt_light_proxies;
  ui_records::Json lights = ui_records::Json::array();
  ui_records::core_light_json(scene.lights, lights);
  // Converting to nlohmann::json, whose objects keep their keys sorted, gives the nested light
  // records the same member order as the rest.
  d["core_lights"] = nlohmann::json(std::move(lights));
  d["camera"] = rig ? camera_json(*rig) : nlohmann::json(nullptr);
  d["look"] = look ? look::look_settings_to_json(*look) : nlohmann::json(nullptr);
  d["rt_requested"] = rt.enabled;
  // The request and the state in the look settings are separate facts and may differ; without look
  // settings the active state is unknown and written as null.
  d["rt_active"] = look ? nlohmann::json(look->rt_active) : nlohmann::json(nullptr);
  // The index is capped at 3, so a quality of 7 gets the name at index 3 instead of reading
  // further into the table.
  d["rt_quality"] = raytrace::kQualityNames[std::min<std::size_t>(rt.quality, 3)];
  d["framebuffer"] = size(facts.framebuffer);
  d["main_pass"] = size(facts.main_pass);
  d["upscale"] = std::string(upscaler_log_name(options.upscale));
  d["render_scale"] = num(options.render_scale);
  d["simulation_authority"] = "unchanged game core; source save hash is in qualification manifest";
  return d;
}

void write_capture_sidecar(const std::filesystem::path& output_root, const std::string& screenshot,
                           const SceneState& scene, const CameraRig* rig, const look::LookSettings* look,
                           const RtModeRequest& rt, const HostOptions& options, const CaptureFacts& facts) {
  const std::string path = sidecar_path(screenshot);
  // The complete text is built before the output is touched, so a write starts with a whole
  // document in hand.
  const std::string text = capture_sidecar_json(scene, rig, look, rt, options, facts).dump(2);
  if (auto written = write_run_output(output_root, path, text); !written)
    module_logger("skarvendel_host::app::camera")->warn("capture sidecar {}: {}", path, written.error());
}

}  // namespace skarvendel_host::app::camera
