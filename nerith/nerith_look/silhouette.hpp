#pragma once
// The occluded-actor silhouette: a material drawn on a copy of an actor's mesh (same mesh, skin and
// transform; the transform's translation is the actor's origin) that shows, blended over the scene, a flat
// tint with brighter grazing edges only where scenery standing more than the self radius in front of the
// origin hides the actor. Its depth test passes only behind what is drawn and it writes no depth; parts
// hidden by the floor at the actor's feet (the nearest listed actor's, + 0.15) or by another listed
// actor's cylinder (radius w, from just above -0.3 to just below 2.6 over its feet) are not tinted.
// Needs the camera's DepthPrepass (without one nothing is drawn) and a base material with alpha blending.
//   app.add_plugins(SilhouetteMaterialPlugin{});
//   materials.add(SilhouetteMaterial{base, SilhouetteExtension{uniform, actors}});
// The actor list (binding 101) is a storage buffer of 4 x f32 elements: element 0's x is the count, then
// (x, feet y, z, radius) per actor; one buffer may serve any number of materials.
#include <array>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/render/storage_buffer.hpp"

namespace nerith_look::silhouette {

inline constexpr std::string_view kSilhouetteFragmentShader = "embedded://nerith_look/occluded_silhouette.frag";

// The uniform block (set 1, binding 100), 48 bytes.
struct SilhouetteUniform {
  std::array<float, 4> colour{};  // rgb: the tint, linear; a: the strength 0..1 (0 or less draws nothing)
  std::array<float, 4> shape{};   // x: self radius, y: fill alpha, z: edge alpha, w: source alpha cutoff (0: opaque)
  std::array<float, 4> debug{};   // x above 0.5: the depth-rejection view
  friend bool operator==(const SilhouetteUniform&, const SilhouetteUniform&) = default;
};
static_assert(sizeof(SilhouetteUniform) == 48);

struct SilhouetteExtension {
  SilhouetteUniform silhouette;
  engine::Handle<engine::ShaderStorageBuffer> actors;  // binding 101

  static engine::MaterialShaders shaders();
  // Main pass only (no prepasses, no shadows), depth test behind with no depth write, back faces culled,
  // the camera's prepass depth read.
  void adjust_properties(engine::MaterialProperties& p) const;
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const SilhouetteExtension&, const SilhouetteExtension&) = default;
};
using SilhouetteMaterial = engine::ExtendedMaterial<engine::StandardMaterial, SilhouetteExtension>;

// Registers the shader (also as an embedded asset, which it needs) and the material kind. Added once; a
// second time stops start-up with the engine's plugin error.
struct SilhouetteMaterialPlugin : engine::NamedPlugin<SilhouetteMaterialPlugin> {
  static constexpr std::string_view kName = "nerith_look::silhouette::SilhouetteMaterialPlugin";
  void build(engine::App& app) override;
};

}  // namespace nerith_look::silhouette
