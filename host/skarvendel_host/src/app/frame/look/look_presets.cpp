/*
 * Builds the two built-in looks as complete `LookSettings` records, translates look enumerations
 * to and from text, and derives values that other modules consume. Each preset builder fills a
 * fresh record on the stack, adds a town and a dungeon scene from the helpers in the unnamed
 * namespace, and returns it by value. The derived values flow the other way: a finished look goes
 * in, and a status line, grade settings or an adjusted environment gradient comes out. Nothing
 * here keeps mutable state, so the functions can be called in whatever order suits the caller.
 */
#include "app/frame/look/look_presets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/frame/look/grade_services.hpp"

namespace skarvendel_host::app::look {

namespace {

// Each pair of tables is indexed by the enumeration's ordinal, so entries must stand in the order
// of the enumerators in look_settings.hpp: `Tonemap::Agx` is ordinal 3 and finds "agx" and "Agx".
// Inserting an enumerator means inserting at the same place in both tables, else later values get
// their neighbour's name.
constexpr std::string_view kTonemapSpellings[] = {"none", "reinhard", "aces", "agx", "tony", "filmic", "neutral"};
constexpr std::string_view kTonemapNames[] = {"None", "Reinhard", "Aces", "Agx", "Tony", "Filmic", "Neutral"};
constexpr std::string_view kAaSpellings[] = {"off", "fxaa", "smaa", "taa", "msaa"};
constexpr std::string_view kAaNames[] = {"Off", "Fxaa", "Smaa", "Taa", "Msaa"};
constexpr std::string_view kPresetSpellings[] = {"v2a", "legacy"};
constexpr std::string_view kPresetNames[] = {"V2a", "Legacy"};

// N is deduced from the table, so the bound follows its length. An ordinal past the end, such as 7
// in the seven tonemap entries, gives "?" instead of a read outside the array.
template <std::size_t N>
std::string_view at(const std::string_view (&names)[N], std::uint8_t ordinal) {
  return ordinal < N ? names[ordinal] : std::string_view("?");
}

// The v2a town and dungeon tone curves, the same for red, green and blue.
const std::vector<float> kTownCurve = {0,       0.0552f, 0.1072f, 0.1538f, 0.1926f, 0.2233f, 0.2524f, 0.2937f,
                                       0.3659f, 0.4823f, 0.635f,  0.7909f, 0.9067f, 0.9647f, 0.9867f, 1};
// Both curves need exactly 16 knots: `look_grade_from_settings` skips a curve of another length.
const std::vector<float> kDungeonCurve = {0,       0.0896f, 0.158f,  0.2098f, 0.2583f, 0.3087f, 0.3637f, 0.4281f,
                                          0.5049f, 0.5915f, 0.6821f, 0.7735f, 0.8606f, 0.9306f, 0.9743f, 1};

// Starts from the default section and overrides it. The zero `curve_amount` has to be written out,
// since the member default is 1; the curves are still stored, so a look overlay can raise the
// amount without supplying knots.
GradeLook v2a_grade(bool town) {
  GradeLook g = grade_look_default();
  g.enabled = true;
  g.curve_r = g.curve_g = g.curve_b = town ? kTownCurve : kDungeonCurve;
  g.curve_amount = 0;
  g.saturation = 1.06f;
  g.contrast = 1.015f;
  g.lift = 0.004f;
  g.shadow_tint = town ? Rgb{0.47f, 0.5f, 0.53f} : Rgb{0.48f, 0.5f, 0.51f};
  g.shadow_tint_amount = 0.02f;
  g.highlight_tint = {0.57f, 0.53f, 0.45f};
  g.highlight_tint_amount = town ? 0.015f : 0.01f;
  g.falloff_radius = town ? 0.28f : 0.22f;
  g.falloff_softness = town ? 0.55f : 0.4f;
  g.falloff_strength = 0;
  g.grain = 0;
  return g;
}

// The scene members default to values of their own, so what differs must be assigned here;
// `pack_environment`, for one, would otherwise be true.
SceneLook v2a_town() {
  SceneLook s;
  s.ambient_color = {0.7f, 0.72f, 0.76f};
  s.ambient = 800;
  s.ambient_env_fill = 1;
  s.sky_intensity = 220;
  s.sun_lux = 1500;
  s.sun_color = {0.72f, 0.82f, 1.0f};
  s.sun_elevation = 33;
  s.sun_azimuth = -60;
  s.exposure = 1.65f;
  s.fog = {true, {0.1f, 0.12f, 0.15f, 0.06f}, 78.152855f, 111.152855f};
  s.grade = v2a_grade(true);
  // Designated initializers must follow the declaration order of the struct, and a member left out
  // takes its default.
  s.hero_light = {.enabled = true,
                  .color = {1, 1, 1},
                  .intensity = 18000,
                  .range = 4.5f,
                  .radius_scale = 1,
                  .height = 2.1f,
                  .toward_camera = 0.35f,
                  .shadows = true,
                  .game_light_scale = 0,
                  .specular_radius = 0.1f,
                  .glint = 0,
                  .glint_height = 1};
  // By the formula beside `LightCurve`, radius 3 gives 12000 x 9 = 108000, while radius 4 gives
  // 192000 and is held to 160000. The range limit starts to act at radius 6.875, where 0.8 x
  // radius reaches 5.5.
  s.lights = {.scale = 12000,
              .exponent = 2,
              .range_scale = 0.8f,
              .warmth = 0,
              .warm_color = {1, 0.62f, 0.3f},
              .max_intensity = 160000,
              .max_range = 5.5f,
              .shadows = true};
  s.light_budget = {
      .game_sources = 24, .environment_sources = 12, .spell_sources = 6, .shadow_maps = 4, .source_distance = 18};
  s.v2a_specular = 0.3f;
  s.pack_environment = false;
  s.rt_ground_fill = 60;
  return s;
}

SceneLook v2a_dungeon() {
  SceneLook s;
  s.ambient_color = {0.65f, 0.69f, 0.72f};
  s.ambient = 18;
  // With no fill, `ambient_fill_gradient` returns none for this scene, even when an override
  // intensity is given.
  s.ambient_env_fill = 0;
  s.sky_intensity = 16;
  s.sun_lux = 0;
  s.sun_color = {1, 0.92f, 0.8f};
  s.sun_elevation = 40;
  s.sun_azimuth = -30;
  s.exposure = 0.6f;
  s.fog = {true, {0.08f, 0.095f, 0.11f, 0.04f}, 81.152855f, 108.152855f};
  s.grade = v2a_grade(false);
  s.hero_light = {.enabled = true,
                  .color = {1, 1, 1},
                  .intensity = 360000,
                  .range = 10,
                  .radius_scale = 1,
                  .height = 3,
                  .toward_camera = 0.45f,
                  .shadows = true,
                  .game_light_scale = 0,
                  .specular_radius = 1.5f,
                  .glint = 16000,
                  .glint_height = 0.8f};
  s.lights = {.scale = 14000,
              .exponent = 2,
              .range_scale = 0.8f,
              .warmth = 0,
              .warm_color = {1, 0.62f, 0.3f},
              .max_intensity = 160000,
              .max_range = 5.5f,
              .shadows = true};
  s.light_budget = {
      .game_sources = 24, .environment_sources = 20, .spell_sources = 6, .shadow_maps = 2, .source_distance = 18};
  s.v2a_specular = 1;
  s.pack_environment = false;
  s.rt_ground_fill = 0;
  return s;
}

// The legacy scenes: section defaults, with the legacy column's own scene values.
SceneLook legacy_scene(bool town) {
  // Fog, grade, hero light, light curve and light budget are not assigned, so they keep their
  // member defaults, the first three disabled.
  SceneLook s;
  s.ambient_color = {0.55f, 0.6f, 0.8f};
  s.ambient = town ? 1500.0f : 350.0f;
  s.ambient_env_fill = 0;
  s.sky_intensity = town ? 1700.0f : 160.0f;
  s.sun_lux = town ? 25000.0f : 0.0f;
  s.sun_color = {1, 0.92f, 0.8f};
  s.sun_elevation = 53.3f;
  s.sun_azimuth = -116.6f;
  s.exposure = 0;
  s.v2a_specular = 1;
  s.pack_environment = true;
  s.rt_ground_fill = 0;
  return s;
}

// Decodes one sRGB channel to linear: 0.5 gives about 0.214. Zero and negative input take the
// straight segment, which keeps `pow` away from a negative base. Nothing is clamped.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace

std::vector<float> identity_curve_knots() {
  // The named local keeps the curve alive and makes both iterators come from the same object.
  const auto knots = nerith_look::identity_curve();
  return {knots.begin(), knots.end()};
}

GradeLook grade_look_default() { return GradeLook{}; }

LookSettings look_settings_default() {
  // A fresh record carries the legacy top-level defaults, so a field added to `LookSettings` shows
  // its legacy value in v2a until it is assigned here.
  LookSettings s;
  s.preset = LookPreset::V2a;
  s.tonemapping = Tonemap::Neutral;
  s.exposure = 0;
  s.antialiasing = AntiAliasing::Smaa;
  s.sharpening = 0.55f;
  s.bloom = {.intensity = 0.095f,
             .low_frequency_boost = 0.22f,
             .high_pass_frequency = 1,
             .threshold = 1.5f,
             .threshold_softness = 0.3f,
             .additive = false};
  s.ssao = false;
  s.ssao_quality = "medium";
  s.ssao_radius = 0.9f;
  s.contact_shadows = false;
  s.vignette = 0;
  s.vignette_radius = 0.9f;
  s.vignette_smoothness = 3;
  s.camera = {.pitch = 30, .yaw = 45, .fov = 10, .view_height = 13.5f};
  s.shadows = {.directional_map_size = 4096,
               .point_map_size = 1024,
               .cascades = 1,
               .first_cascade_far = 12,
               .max_distance = 25,
               .filtering = "gaussian"};
  s.characters = CharacterLights{};
  s.town = v2a_town();
  s.dungeon = v2a_dungeon();
  s.surfaces = {.roughness_bias = -0.08f, .roughness_scale = 0.9f, .reflectance = 0.5f, .normal_strength = 1.7f};
  s.rt_active = false;
  return s;
}

// Bloom, camera, shadows, characters and surfaces are left to their member defaults, so editing
// those defaults in look_settings.hpp changes this preset too.
LookSettings look_settings_legacy() {
  LookSettings s;
  s.preset = LookPreset::Legacy;
  s.tonemapping = Tonemap::Tony;
  s.antialiasing = AntiAliasing::Msaa;
  s.sharpening = 0;
  s.ssao_radius = 0.6f;
  s.vignette_radius = 0.75f;
  s.vignette_smoothness = 5;
  s.town = legacy_scene(true);
  s.dungeon = legacy_scene(false);
  s.rt_active = false;
  return s;
}

LookSettings look_settings_for(LookPreset preset) {
  return preset == LookPreset::Legacy ? look_settings_legacy() : look_settings_default();
}

std::optional<LookPreset> parse_look_preset(std::string_view text) {
  std::string lower(text);
  // Works on a copy, as the view is read-only, and maps A to Z by hand so that the result does not
  // depend on the locale: "V2A" becomes "v2a".
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "v2" || lower == "v2a" || lower == "ascendant") return LookPreset::V2a;
  if (lower == "legacy" || lower == "off" || lower == "old") return LookPreset::Legacy;
  return std::nullopt;
}

// The spans view constant tables with static storage, so they stay valid for the whole run, and an
// index into one is the enumerator's ordinal.
std::span<const std::string_view> tonemap_spellings() { return kTonemapSpellings; }
std::span<const std::string_view> antialiasing_spellings() { return kAaSpellings; }
std::span<const std::string_view> preset_spellings() { return kPresetSpellings; }
std::string_view spelling(Tonemap v) { return at(kTonemapSpellings, static_cast<std::uint8_t>(v)); }
std::string_view spelling(AntiAliasing v) { return at(kAaSpellings, static_cast<std::uint8_t>(v)); }
std::string_view spelling(LookPreset v) { return at(kPresetSpellings, static_cast<std::uint8_t>(v)); }
std::string_view display_name(Tonemap v) { return at(kTonemapNames, static_cast<std::uint8_t>(v)); }
std::string_view display_name(AntiAliasing v) { return at(kAaNames, static_cast<std::uint8_t>(v)); }
std::string_view display_name(LookPreset v) { return at(kPresetNames, static_cast<std::uint8_t>(v)); }

// SSAO reads "off" while ray tracing is active, even if the setting is on. Fog reads "on" when
// either scene has it; the grade entry reflects the dungeon scene alone.
std::string look_summary(const LookSettings& s) {
  const auto on = [](bool b) { return b ? "on" : "off"; };
  return fmt::format(
      "look {}: tonemap {}  exp {:+.1f}  AA {}  sharpen {:.2f}  bloom {:.2f}  SSAO {}  fog {}  grade {}{}",
      display_name(s.preset), display_name(s.tonemapping), s.exposure, display_name(s.antialiasing), s.sharpening,
      s.bloom.intensity, on(s.ssao && !s.rt_active), on(s.town.fog.enabled || s.dungeon.fog.enabled),
      on(s.dungeon.grade.enabled), s.rt_active ? "  (RT)" : "");
}

// `enabled` is not carried into the result, so a caller that cares must test it on the section
// itself.
nerith_look::LookGradeSettings look_grade_from_settings(const GradeLook& g) {
  nerith_look::LookGradeSettings out = look_grade_default();
  const auto curve = [](const std::vector<float>& knots, nerith_look::ToneCurve& into) {
    // The target has a fixed size, so the length check prevents a write past its end. It works per
    // channel: a 15-knot green curve leaves green at the default while red and blue are still
    // copied.
    if (knots.size() == into.size()) std::copy(knots.begin(), knots.end(), into.begin());
  };
  curve(g.curve_r, out.curve_r);
  curve(g.curve_g, out.curve_g);
  curve(g.curve_b, out.curve_b);
  out.curve_amount = g.curve_amount;
  out.saturation = g.saturation;
  out.contrast = g.contrast;
  out.lift = g.lift;
  out.shadow_tint = g.shadow_tint;
  out.shadow_tint_amount = g.shadow_tint_amount;
  out.highlight_tint = g.highlight_tint;
  out.highlight_tint_amount = g.highlight_tint_amount;
  out.falloff_radius = g.falloff_radius;
  out.falloff_softness = g.falloff_softness;
  out.falloff_strength = g.falloff_strength;
  out.grain = g.grain;
  return out;
}

std::optional<GradientColors> ambient_fill_gradient(const SceneLook& scene, const GradientColors& colors,
                                                    bool use_override, float override_value,
                                                    float environment_intensity, bool no_fill) {
  // An override of 0.5 gives 900. It replaces only the scene's ambient intensity; the ambient
  // colour and fill still apply.
  const float intensity = use_override ? override_value * 1800.0f : scene.ambient;
  const float fill = no_fill ? 0.0f : std::clamp(scene.ambient_env_fill, 0.0f, 1.0f);
  // Written as a negated comparison so that NaN also ends here; it also keeps the division below
  // away from zero and tiny divisors.
  if (!(environment_intensity > 0.001f)) return std::nullopt;
  Rgb add{};
  // In the v2a town, red 0.7 decodes to about 0.448, and 0.448 x 800 x 1 x 0.85 gives about 305.
  for (std::size_t c = 0; c < 3; ++c) add[c] = srgb_to_linear(scene.ambient_color[c]) * intensity * fill * 0.85f;
  if (!(add[0] + add[1] + add[2] > 0.0f)) return std::nullopt;
  GradientColors out = colors;
  for (Rgba& color : out) {
    // Dividing here means that multiplying the gradient by the same environment intensity gives
    // back the fill at full strength: 305 at intensity 100 adds 3.05. The caller's `colors` stay
    // unchanged, as `out` is a copy.
    for (std::size_t c = 0; c < 3; ++c) color[c] += add[c] / environment_intensity;
    color[3] = 1.0f;
  }
  return out;
}

}  // namespace skarvendel_host::app::look
