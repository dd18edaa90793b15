#pragma once
// The look settings the camera and the lights read: the camera section of the look file (angles in
// degrees, the view height in world units), the town and dungeon scene looks' light sections, each at
// its section default, and the anti-aliasing, bloom and fog choices the pause menu changes for the run.
// The look module that loads look files inserts `LookSettings` (the pause menu inserts the defaults when
// nothing else has); without it the camera uses its built-in defaults and the lights their fallback
// budget. The 3D view's passes do not apply anti-aliasing, bloom or fog yet.
#include <array>
#include <cstddef>
#include <cstdint>

namespace skarvendel_host::app::look {

struct CameraLook {
  float pitch = 35.5f;          // degrees
  float yaw = 45.0f;            // degrees
  float fov = 28.0f;            // vertical field of view, degrees
  float view_height = 12.965f;  // world units that fill the vertical field of view
  friend bool operator==(const CameraLook&, const CameraLook&) = default;
};

// How a classic light of radius r and 8-bit colour becomes a point light.
struct LightCurve {
  float scale = 12000.0f;  // intensity = max(scale, 0) x min(max(r, 1), 16) ^ exponent
  float exponent = 2.0f;
  float range_scale = 1.3f;                            // range = max(range_scale, 0) x max(r, 1)
  float warmth = 0.0f;                                 // blend toward warm_color, used within 0..1
  std::array<float, 3> warm_color{1.0f, 0.62f, 0.3f};  // sRGB
  float max_intensity = 0.0f;                          // a limit when > 0
  float max_range = 0.0f;                              // a limit when > 0
  bool shadows = true;
  friend bool operator==(const LightCurve&, const LightCurve&) = default;
};

// How many light sources become 3D lights.
struct LightBudgetLook {
  std::size_t game_sources = 24;         // used up to 64
  std::size_t environment_sources = 12;  // used up to 32
  std::size_t spell_sources = 6;         // used up to 12
  std::size_t shadow_maps = 2;           // used up to 4 (1 in a crowded scene)
  float source_distance = 18.0f;         // world units; negative counts as 0
  friend bool operator==(const LightBudgetLook&, const LightBudgetLook&) = default;
};

struct HeroLightLook {
  float game_light_scale = 1.0f;  // factor on the hero's own game light while the hero light is enabled
  bool enabled = false;
  bool shadows = true;
  friend bool operator==(const HeroLightLook&, const HeroLightLook&) = default;
};

struct SceneLook {
  LightCurve lights;
  LightBudgetLook light_budget;
  HeroLightLook hero_light;
  friend bool operator==(const SceneLook&, const SceneLook&) = default;
};

// Anti-aliasing modes.
inline constexpr std::uint8_t kAaOff = 0, kAaFxaa = 1, kAaSmaa = 2, kAaTaa = 3, kAaMsaa = 4;

struct LookSettings {
  CameraLook camera;
  SceneLook town;
  SceneLook dungeon;
  bool ray_tracing = false;  // kept equal to the ray-tracing state at run time
  std::uint8_t anti_aliasing = kAaOff;
  float bloom = 0;                           // strength, 0..0.6 from the menu
  bool fog_town = true, fog_dungeon = true;  // level type 0, and every other level type
  friend bool operator==(const LookSettings&, const LookSettings&) = default;
};

// The town look applies in the town of a loaded level (level type 0, level generation non-zero), the
// dungeon look everywhere else.
inline const SceneLook& scene_look(const LookSettings& settings, std::uint8_t level_type,
                                   std::uint32_t level_generation) {
  return level_type == 0 && level_generation != 0 ? settings.town : settings.dungeon;
}

// Marker of the look's own hero light (a point light).
struct HeroLight {};

// The look layer's system set: the light placement runs before it, the shadow-map budget after it.
struct LookSystems {};

}  // namespace skarvendel_host::app::look
