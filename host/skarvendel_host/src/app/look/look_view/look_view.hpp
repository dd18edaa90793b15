#pragma once
// The look on the view (the look module's systems, above the camera and the lights): `LookPlugin` inserts the start-up look (resolved from the host options before the app
// is built) as the `LookSettings` resource and logs its status line; while playing, Ctrl+K switches to
// the other preset's complete settings (`look_hotkeys`, from the window's keyboard or the script's key
// events), and `rt_active` follows the ray-tracing state. Every change logs the look status line.
//
// In `LookSystems`, after the camera rig, each frame: `apply_look_to_cameras` puts the tonemapper,
// anti-aliasing, sharpening, bloom, the active scene's distance fog, the vignette and HDR on every 3D
// camera that draws the world's picture, and the projection's field of view and planes on the main
// camera (the front end's stage camera keeps its own framing), whenever the look or its derived inputs
// changed (the calibration screen gets a neutral look); `apply_scene_lighting` sets the sun, the main
// camera's ambient light and exposure (the stage keeps those its lights are set for), the ambient light the
// ray-traced lighting adds in the dungeons (the raster one's, which is 0 while ray tracing) and the character
// fill and rim lights when its inputs changed; `apply_look_shadows` sets the shadow map sizes, the sun's cascades
// and the cameras' shadow filtering on change; `update_hero_lights` places the hero and glint lights and
// drops the hero light's shadows in a crowded Survivors run; `update_look_grade` keeps the active scene's
// grade (put on the cameras with the look, taken off with the calibration screen) focused on the hero.
#include <optional>
#include <string_view>

#include "app/frame/look/look_apply.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::look_view {

using look::LookFrameStats;
using look::LookSettings;
using look::ShadowLook;

inline constexpr std::string_view kModule = "skarvendel_host::app::look";

// Whether this frame's input presses K with Ctrl held: the engine's keyboard, or the key events of the
// core's input record (Ctrl tracked across frames in `ctrl_held`).
bool ctrl_k_pressed(const engine::ButtonInput<engine::KeyCode>* keys, const HostInputRecord& record, bool& ctrl_held);

// Replaces the settings by the other preset's (keeping `rt_active`) and logs the status line.
void switch_look_preset(LookSettings& settings);

struct LookHotkeyState {
  bool ctrl_held = false;  // from the input record's Control key events
};
void look_hotkeys(ecs::World& world);

// The lights the look spawns once: "Hero glint light" (a point light) and the character lights
// (directional); `look::HeroLight` marks "Hero light".
struct HeroGlintLight {};
struct FillLight {};
struct RimLight {};

// What the camera look was last applied for.
struct LookCameraSnapshot {
  LookSettings settings;
  std::uint8_t scene_selector = 255;  // the level type while a game world runs, else 255
  bool calibration = false, rt_active = false, reduced_effects = false, msaa_fallback = false;
  bool view_override = false;
  friend bool operator==(const LookCameraSnapshot&, const LookCameraSnapshot&) = default;
};
// What the scene lighting was last applied for.
struct LookLightingInputs {
  LookSettings settings;
  std::uint8_t in_game = 0, level_type = 0, level_number = 0, survivors_run = 0;
  world_extras::PlacementLighting environment;
  std::optional<float> rig_yaw;
  friend bool operator==(const LookLightingInputs&, const LookLightingInputs&) = default;
};
// What the shadow maps were last set for.
struct LookShadowSnapshot {
  ShadowLook shadows;
  std::uint32_t directional_lights = 0;
  bool view_override = false;
  std::int32_t focus_distance = 0;
  friend bool operator==(const LookShadowSnapshot&, const LookShadowSnapshot&) = default;
};
// The look systems' own state: the snapshots (empty at start, so the first frame applies everything),
// how often each applied, and whether the Survivors run counts as crowded.
struct LookApplyState {
  std::optional<LookCameraSnapshot> cameras;
  std::optional<LookLightingInputs> lighting;
  std::optional<LookShadowSnapshot> shadows;
  std::uint64_t camera_applications = 0, lighting_applications = 0;
  bool crowded = false;
  LookFrameStats frames;
};

void spawn_look_lights(ecs::Commands commands);
void apply_look_to_cameras(ecs::World& world);
void apply_scene_lighting(ecs::World& world);
void apply_look_shadows(ecs::World& world);
void update_hero_lights(ecs::World& world);
// Every frame, on every camera with a grade: its focus on the hero (or the camera anchor), its aspect and
// the time; written when the focus, the aspect or the parameters differ, or while there is grain.
void update_look_grade(ecs::World& world);
// SKARVENDEL_LOOK_FRAMES is exactly "1" (read once): `log_look_frames` runs last in each frame.
bool look_frames_enabled();
void log_look_frames(ecs::World& world);

struct LookPlugin : engine::NamedPlugin<LookPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::look_view::LookPlugin";
  LookSettings settings;
  explicit LookPlugin(LookSettings s) : settings(std::move(s)) {}
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::look_view
