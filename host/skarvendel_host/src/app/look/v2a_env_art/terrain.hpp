#pragma once
// Blended ground: the standard material (the top layer) extended by an under layer that shows where the
// top layer's coverage is low, and an optional bottom layer rebuilt beneath it on apron meshes. Coverage
// is the vertex colour's alpha, or procedural patches (patch mode); a fine noise breaks up the
// transition band.
//   app.add_plugins(TerrainPlugin{});   // the shader and the material kind
//   auto m = build_terrain_blend_material(top, under, under_repeat, bottom, bottom_repeat);
// The uniform block (binding 100): tint (the under albedo's multiplier), surface (repeat in world units,
// roughness factor, breakup strength, flags), base_tint and base_surface (the bottom layer's, or the
// patch mode's scale and offset with w -1). Layer flags: 1 normal map, 2 ORM map, 4 normal green
// flipped. Textures: under albedo, normal, ORM at 101, 103, 105; bottom at 107, 109, 111.
#include <array>
#include <optional>
#include <string_view>

#include "engine/app/app.hpp"
#include "engine/pbr/material_plugin.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline constexpr std::string_view kTerrainShader = "embedded://skarvendel_host/app/v2a_terrain";

struct TerrainUniform {
  std::array<float, 4> tint{1, 1, 1, 1};
  std::array<float, 4> surface{1, 1, 0.13f, 0};
  std::array<float, 4> base_tint{1, 1, 1, 1};
  std::array<float, 4> base_surface{1, 1, 0, 0};
  friend bool operator==(const TerrainUniform&, const TerrainUniform&) = default;
};
static_assert(sizeof(TerrainUniform) == 64);

struct TerrainBlend {
  TerrainUniform uniform;
  std::optional<engine::Handle<engine::Image>> under_albedo, under_normal, under_orm;
  std::optional<engine::Handle<engine::Image>> bottom_albedo, bottom_normal, bottom_orm;
  static engine::MaterialShaders shaders() {
    return {.fragment = std::string(kTerrainShader), .deferred_fragment = std::string(kTerrainShader)};
  }
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const TerrainBlend&, const TerrainBlend&) = default;
};
using TerrainMaterial = engine::ExtendedMaterial<engine::StandardMaterial, TerrainBlend>;

// 1 with a normal map, + 2 with a metallic-roughness map, + 4 when the normal map's Y is flipped.
float terrain_layer_flags(const engine::StandardMaterial& m);
// The top layer is a copy of `base`; under and bottom fill the uniform and textures.
TerrainMaterial build_terrain_blend_material(const engine::StandardMaterial& base,
                                             const engine::StandardMaterial& under, float under_repeat,
                                             const std::optional<engine::StandardMaterial>& bottom,
                                             float bottom_repeat);

// The shader's noise, for callers that evaluate the blend on the CPU.
float terrain_grain(float x, float y);
float terrain_edge_noise(float x, float y);

struct TerrainPlugin : engine::NamedPlugin<TerrainPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env_art::TerrainPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_env_art
