#pragma once
// Character surfaces: every mesh of a hero, monster or towner model wears a copy of its standard material
// nudged to plausible roughness, metalness and reflectance for its kind of surface (`SurfaceClass`), and,
// while the edge light is on, a child that draws the same mesh again additively with `CharacterRimExtension`:
// a soft rim and wrap light from the two strongest light sources that reach the actor unblocked by walls
// (edge_light.hpp chooses them every frame).
//   app.add_plugins(CharacterMaterialPlugin{});   // after the PBR plugin
// The switches SKARVENDEL_CHARACTER_RIM ("0" or "off" in any case: off), SKARVENDEL_CHARACTER_RIM_STRENGTH
// (0..4, 0.8), SKARVENDEL_CHARACTER_RIM_POWER (1.5..8, 4.5), SKARVENDEL_CHARACTER_LIGHT_WRAP (0..0.4, 0.08)
// and SKARVENDEL_CHARACTER_RIM_DEBUG ("presence", "normal", "fresnel") are read once when the plugin is built.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/engine.hpp"
#include "engine/pbr/material_plugin.hpp"

namespace skarvendel_host::app::character_material {

inline constexpr std::string_view kModule = "skarvendel_host::app::character_material";
inline constexpr std::string_view kShaderPath = "embedded://skarvendel_host/app/character_surface";

enum class RimDebugView : std::uint32_t { Off = 0, Presence = 1, Normals = 2, Fresnel = 3 };

struct CharacterSurfaceSettings {
  bool enabled = true;
  float strength = 0.8f;
  float power = 4.5f;
  float wrap = 0.08f;
  RimDebugView debug = RimDebugView::Off;
  friend bool operator==(const CharacterSurfaceSettings&, const CharacterSurfaceSettings&) = default;
};

// The float switch rule on a raw value (none: unset): the default for an unset value, one that is not
// valid UTF-8, does not parse whole as a decimal number or is not finite; else the number clamped.
float f32_clamped(const char* value, float fallback, float min, float max);
// The same on the environment variable `name`.
float env_f32_clamped(const char* name, float fallback, float min, float max);
// The settings from the five raw switch values (none: unset), in the order of the header comment.
CharacterSurfaceSettings surface_settings_from(const char* rim, const char* strength, const char* power,
                                               const char* wrap, const char* debug);
CharacterSurfaceSettings surface_settings_from_env();

// The uniform block of the rim pass, binding 100 (80 bytes).
struct CharacterRimUniform {
  std::array<float, 4> source0{};     // rgb linear radiance of the first source, w the debug view
  std::array<float, 4> source1{};     // rgb of the second source
  std::array<float, 4> direction0{};  // unit direction from the actor towards the first source
  std::array<float, 4> direction1{};
  std::array<float, 4> shape{};  // x strength, y power, z wrap, w alpha cutoff
  friend bool operator==(const CharacterRimUniform&, const CharacterRimUniform&) = default;
};
static_assert(sizeof(CharacterRimUniform) == 80);

struct CharacterRimExtension {
  CharacterRimUniform edge_light;
  static engine::MaterialShaders shaders() { return {.fragment = std::string(kShaderPath)}; }
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const CharacterRimExtension&, const CharacterRimExtension&) = default;
};
using RimMaterial = engine::ExtendedMaterial<engine::StandardMaterial, CharacterRimExtension>;

// The 80 bytes of binding 100.
std::array<std::uint8_t, 80> character_rim_bind_group(const CharacterRimUniform& u);

// The fragment shader's GLSL source.
std::string_view character_surface_shader_source();

// --- Installation ---

enum class SurfaceClass : std::uint8_t { Other = 0, Metal = 1, Skin = 2, Cloth = 3 };

// The class of a material name: metal, skin, cloth tried in that order on the ASCII-lowercased name.
SurfaceClass classify_surface(std::string_view name);
float class_factor(SurfaceClass c);
// The physical material response of `source` for its class (unlit materials are copied unchanged).
engine::StandardMaterial physical_material(const engine::StandardMaterial& source, SurfaceClass c);
// The mask threshold of a mask material, else 0.04.
float surface_alpha_cutoff(const engine::StandardMaterial& source);
// The rim material over `physical`: additive, unfogged, with both sources zero.
RimMaterial rim_material(const engine::StandardMaterial& physical, SurfaceClass c, float alpha_cutoff,
                         const CharacterSurfaceSettings& settings);

struct SurfaceKey {
  engine::UntypedAssetId source;
  SurfaceClass surface_class = SurfaceClass::Other;
  std::uint8_t kind = 0;
  std::uint32_t entity_id = 0;
  friend bool operator==(const SurfaceKey&, const SurfaceKey&) = default;
};
struct SurfaceKeyHash {
  std::size_t operator()(const SurfaceKey& k) const;
};

struct SurfaceEntry {
  engine::Handle<engine::StandardMaterial> physical;
  std::optional<engine::Handle<RimMaterial>> rim;  // none while the edge light is off
  std::uint32_t entity_id = 0;
  float alpha_cutoff = 0.04f;
  SurfaceClass surface_class = SurfaceClass::Other;
};

struct SurfaceCache {
  std::unordered_map<SurfaceKey, SurfaceEntry, SurfaceKeyHash> entries;
};

// On an installed actor mesh.
struct ActorSurface {
  engine::Handle<engine::StandardMaterial> material;
  std::optional<ecs::Entity> rim_pass;
};
// On a mesh waiting to be installed: the runs it waited for its game entity (0 while its material loads).
struct SurfacePending {
  std::uint8_t runs = 0;
};
inline constexpr std::uint8_t kPendingRuns = 120;
// On the rim pass child.
struct CharacterRimPass {};

// What the installations did since start (for tests and reports).
struct SurfaceStats {
  std::uint64_t installed = 0, rim_passes = 0;
};

void prune_surface_cache(ecs::World& world);
void install_character_surfaces(ecs::World& world);

struct CharacterMaterialPlugin : engine::NamedPlugin<CharacterMaterialPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::character_material::CharacterMaterialPlugin";
  void build(engine::App& app) override;
};
void character_material_plugin_build(engine::App& app);

}  // namespace skarvendel_host::app::character_material
