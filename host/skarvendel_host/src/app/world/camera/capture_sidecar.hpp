#pragma once
// The capture sidecar of a scripted screenshot: what the frame was meant to show (tick, level, hero,
// towners and missiles, the camera, the lights, the render configuration and the caller's interface
// facts), written beside the screenshot as NAME.capture.json, members in ascending byte order, indented
// by two spaces. Written when the screenshot is requested, so it describes that moment.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/world/camera/camera.hpp"
#include "app/world/camera/display_mode_services.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::look {
struct LookSettings;
}

namespace skarvendel_host::app::camera {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The values the caller prepares: the optional reports of other modules (null when absent) and six values
// taken over unchanged.
struct CaptureFacts {
  std::optional<Size> framebuffer, main_pass;
  nlohmann::json water, portals, pause_menu, first_person_body;
  nlohmann::json native_hud, spell_lights, rendered_game_lights, practical_lights, rt_light_proxies, menu_layers;
};

// "shots/a.png" -> "shots/a.capture.json"; a path without an extension gets ".capture.json".
std::string sidecar_path(const std::string& screenshot);

nlohmann::json capture_sidecar_json(const SceneState& scene, const CameraRig* rig, const look::LookSettings* look,
                                    const RtModeRequest& rt, const HostOptions& options, const CaptureFacts& facts);

// Writes the sidecar of `screenshot` below `output_root`; a failure is logged ("capture sidecar PATH:
// REASON") and not returned.
void write_capture_sidecar(const std::filesystem::path& output_root, const std::string& screenshot,
                           const SceneState& scene, const CameraRig* rig, const look::LookSettings* look,
                           const RtModeRequest& rt, const HostOptions& options, const CaptureFacts& facts);

}  // namespace skarvendel_host::app::camera
