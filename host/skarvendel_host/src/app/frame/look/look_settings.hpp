#pragma once
// The look settings: everything that tunes the 3D view's final image (tone mapping, exposure,
// anti-aliasing, sharpening, bloom, ambient occlusion, vignette, camera framing, shadow maps, the
// character lights, the surface response, and the lighting, fog, grade, hero light and light budget of the
// town and of the dungeon), held as one plain record, the app resource `LookSettings`.
//
// A default-constructed section holds its section default; `LookSettings{}` holds the legacy top-level
// values with scenes at the scene table's missing-key defaults. The two built-in presets are built by
// `look_settings_default` (v2a) and `look_settings_legacy` (look_presets.hpp); the look file, its
// reader, writer and overrides are in look_file.hpp. Values are stored as read, unclamped: each user
// applies its own limits. `rt_active` is a run-time flag, never read from or written to a file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace skarvendel_host::app::look {

using Rgb = std::array<float, 3>;
using Rgba = std::array<float, 4>;

enum class Tonemap : std::uint8_t { None, Reinhard, Aces, Agx, Tony, Filmic, Neutral };
enum class AntiAliasing : std::uint8_t { Off, Fxaa, Smaa, Taa, Msaa };
enum class LookPreset : std::uint8_t { V2a, Legacy };

struct BloomLook {
  float intensity = 0.0f;
  float low_frequency_boost = 0.7f;
  float high_pass_frequency = 1.0f;
  float threshold = 0.0f;
  float threshold_softness = 0.0f;
  bool additive = false;  // true additive, false energy-conserving
  friend bool operator==(const BloomLook&, const BloomLook&) = default;
};

struct CameraLook {
  float pitch = 35.5f;         // degrees below the horizontal; used within 5..89
  float yaw = 45.0f;           // degrees; not limited
  float fov = 28.0f;           // vertical field of view, degrees; used within 1..120
  float view_height = 12.96f;  // world units that fill the vertical field of view at the looked-at point
  friend bool operator==(const CameraLook&, const CameraLook&) = default;
};

struct ShadowLook {
  std::uint64_t directional_map_size = 2048;  // texels; used within 256..8192, rounded up to a power of two
  std::uint64_t point_map_size = 1024;        // texels; used within 128..4096, rounded up to a power of two
  std::uint64_t cascades = 4;                 // used within 1..4
  float first_cascade_far = 10.0f;            // world units
  float max_distance = 150.0f;                // world units
  std::string filtering = "gaussian";         // "hardware", "temporal", anything else Gaussian
  friend bool operator==(const ShadowLook&, const ShadowLook&) = default;
};

struct CharacterLights {
  float fill_lux = 0.0f;
  Rgb fill_color{0.75f, 0.8f, 1.0f};
  float rim_lux = 0.0f;
  Rgb rim_color{0.8f, 0.85f, 1.0f};
  float rim_elevation = 20.0f;       // degrees
  float occluded_silhouette = 1.0f;  // used within 0..1
  friend bool operator==(const CharacterLights&, const CharacterLights&) = default;
};

struct SurfaceLook {
  float roughness_bias = 0.48f;  // roughness = bias + scale x source roughness
  float roughness_scale = 0.5f;
  float reflectance = 0.25f;
  float normal_strength = 1.35f;
  friend bool operator==(const SurfaceLook&, const SurfaceLook&) = default;
};

struct FogLook {
  bool enabled = false;
  Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
  float start = 40.0f;  // world units from the camera
  float end = 120.0f;
  friend bool operator==(const FogLook&, const FogLook&) = default;
};

// The 16 knots i / 15 of the identity tone curve.
std::vector<float> identity_curve_knots();

struct GradeLook {
  bool enabled = false;
  std::vector<float> curve_r = identity_curve_knots();  // used only with exactly 16 knots
  std::vector<float> curve_g = identity_curve_knots();
  std::vector<float> curve_b = identity_curve_knots();
  float curve_amount = 1.0f;
  float saturation = 1.0f;
  float contrast = 1.0f;
  float lift = 0.0f;
  Rgb shadow_tint{0.5f, 0.5f, 0.5f};
  float shadow_tint_amount = 0.0f;
  Rgb highlight_tint{0.5f, 0.5f, 0.5f};
  float highlight_tint_amount = 0.0f;
  float falloff_radius = 0.4f;    // fraction of the view height
  float falloff_softness = 0.4f;  // fraction of the view height
  float falloff_strength = 0.0f;
  float grain = 0.0f;
  friend bool operator==(const GradeLook&, const GradeLook&) = default;
};

// The default grade section (identity curves, no effect).
GradeLook grade_look_default();

struct HeroLightLook {
  bool enabled = false;
  Rgb color{1.0f, 0.85f, 0.65f};
  float intensity = 150000.0f;    // at a range of `range`; scaled by (range in use / max(range, 1))^2
  float range = 10.0f;            // world units
  float radius_scale = 1.0f;      // how strongly the range follows the hero's light radius
  float height = 3.0f;            // above the hero, world units
  float toward_camera = 0.0f;     // horizontal offset toward the camera, world units
  bool shadows = true;            // never while ray-traced lighting is active
  float game_light_scale = 1.0f;  // factor on the hero's own game light while the hero light is enabled
  float specular_radius = 0.1f;   // source radius; negative counts as 0
  float glint = 0.0f;             // intensity of the glint light; 0 places none
  float glint_height = 1.0f;
  friend bool operator==(const HeroLightLook&, const HeroLightLook&) = default;
};

// How a classic light of radius r and 8-bit colour becomes a point light.
struct LightCurve {
  float scale = 12000.0f;  // intensity = max(scale, 0) x min(max(r, 1), 16) ^ exponent
  float exponent = 2.0f;
  float range_scale = 1.3f;           // range = max(range_scale, 0) x max(r, 1)
  float warmth = 0.0f;                // blend toward warm_color, used within 0..1
  Rgb warm_color{1.0f, 0.62f, 0.3f};  // sRGB
  float max_intensity = 0.0f;         // a limit when > 0
  float max_range = 0.0f;             // a limit when > 0
  bool shadows = true;
  friend bool operator==(const LightCurve&, const LightCurve&) = default;
};

// How many light sources become 3D lights.
struct LightBudgetLook {
  std::uint64_t game_sources = 24;         // used up to 64
  std::uint64_t environment_sources = 12;  // used up to 32
  std::uint64_t spell_sources = 6;         // used up to 12
  std::uint64_t shadow_maps = 2;           // used up to 4 (1 in a crowded scene)
  float source_distance = 18.0f;           // world units; negative counts as 0
  friend bool operator==(const LightBudgetLook&, const LightBudgetLook&) = default;
};

// The lighting and grading of one scene (the town or the dungeon). The member defaults are the scene
// table's missing-key defaults, a set of their own.
struct SceneLook {
  Rgb ambient_color{0.55f, 0.6f, 0.8f};  // sRGB
  float ambient = 350.0f;
  float ambient_env_fill = 0.0f;
  float sky_intensity = 160.0f;
  float sun_lux = 0.0f;
  Rgb sun_color{1.0f, 0.92f, 0.8f};  // sRGB
  float sun_elevation = 40.0f;       // degrees
  float sun_azimuth = -30.0f;        // degrees
  float exposure = 0.0f;
  FogLook fog;
  GradeLook grade;
  HeroLightLook hero_light;
  LightCurve lights;
  LightBudgetLook light_budget;
  float v2a_specular = 1.0f;
  bool pack_environment = true;
  float rt_ground_fill = 0.0f;
  friend bool operator==(const SceneLook&, const SceneLook&) = default;
};

struct LookSettings {
  LookPreset preset = LookPreset::Legacy;
  Tonemap tonemapping = Tonemap::Tony;
  float exposure = 0.0f;  // added to the active scene's own exposure
  AntiAliasing antialiasing = AntiAliasing::Msaa;
  float sharpening = 0.0f;
  BloomLook bloom;
  bool ssao = false;
  std::string ssao_quality = "medium";  // any text
  float ssao_radius = 0.6f;
  bool contact_shadows = false;
  float vignette = 0.0f;
  float vignette_radius = 0.75f;
  float vignette_smoothness = 5.0f;
  CameraLook camera;
  ShadowLook shadows;
  CharacterLights characters;
  SceneLook town;
  SceneLook dungeon;
  SurfaceLook surfaces;
  bool rt_active = false;  // ray-traced lighting is active; kept in step at run time, never in files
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
