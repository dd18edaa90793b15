#pragma once
// The pause menu's graphics choices that come back at the next start, kept in the host settings file
// host.json beside display.json: anti-aliasing, bloom strength, the distance fog of the town and of the
// dungeon, classic motion, the 3D resolution, ray tracing and its quality. The file is read once after
// start-up and put over the look, the render-scale settings, the ray-tracing request and the classic-motion
// switch; each change from the menu writes the current choices (the file whole, through a temporary file;
// keys it does not know stay). It is known when the game's arguments name a settings folder
// ("--config-dir") or a player runs the host (neither a script nor offscreen), so that test runs never
// read or write the player's own.
//   {"version": 1, "antialiasing": "fxaa", "bloom": 0.3, "fog_town": false, "fog_dungeon": true,
//    "classic_motion": true, "render_scale": 0.75 (or "auto"), "ray_tracing": true, "ray_tracing_quality": "high"}
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/look/render_scale/render_scale.hpp"
#include "ecs/world.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::pause_menu {

// What the file holds; a key that is absent or does not read leaves its value as it was.
struct SavedGraphics {
  std::optional<look::AntiAliasing> antialiasing;
  std::optional<float> bloom;  // kept in 0..0.6
  std::optional<bool> fog_town, fog_dungeon, classic_motion, ray_tracing;
  std::optional<render_scale::RenderScaleChoice> render_scale;  // a fixed factor within 0.5..1
  std::optional<std::uint8_t> ray_tracing_quality;
  friend bool operator==(const SavedGraphics&, const SavedGraphics&) = default;
};

SavedGraphics saved_graphics_from(const nlohmann::json& file);
// The file's object: `file` with the choices written over it.
nlohmann::json saved_graphics_json(const SavedGraphics& saved, nlohmann::json file);

// The choices as the run has them now.
SavedGraphics current_graphics(const look::LookSettings& look, const render_scale::RenderScaleSettings* scale,
                               const raytrace::RtConfig* rt);
// Puts the choices that are set over the run's.
void apply_saved_graphics(const SavedGraphics& saved, look::LookSettings& look,
                          render_scale::RenderScaleSettings* scale, raytrace::RtConfig* rt);

// host.json in the folder of display.json, when the run may keep it (see above); `appdata` is the
// environment's APPDATA.
std::optional<std::filesystem::path> host_settings_path(const HostOptions& options, const char* appdata);

// The file the run keeps its choices in; none: the choices last for the run only.
struct HostSettingsFile {
  std::optional<std::filesystem::path> path;
};

// PostStartup: reads the file and applies it (a file that does not read is logged and left alone).
void load_saved_graphics(ecs::World& world);
// Writes the run's choices into the file; the reason when it could not be written.
std::optional<std::string> save_graphics(ecs::World& world);

}  // namespace skarvendel_host::app::pause_menu
