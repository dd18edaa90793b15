#pragma once
// Still least: the look layer's occluded-silhouette material (its uniform at binding 100 and its actor
// list at binding 101 over the standard material) in the form this module fills. The engine has no
// inverted depth test nor a prepass depth read for material shaders yet, so its fragment shader draws
// nothing: the twins, their materials and the actor list are kept, and the look layer's material takes
// this one's place when it lands.
#include <array>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/render/storage_buffer.hpp"

namespace skarvendel_host::app::occluded_silhouette {

inline constexpr std::string_view kSilhouetteShaderPath = "embedded://skarvendel_host/app/occluded_silhouette.frag";

// 48 bytes: colour (linear rgb, a strength), shape (self radius, fill alpha, edge alpha, source alpha
// cutoff), debug (x: the depth-test view).
struct SilhouetteUniform {
  std::array<float, 4> colour{}, shape{}, debug{};
  friend bool operator==(const SilhouetteUniform&, const SilhouetteUniform&) = default;
};
static_assert(sizeof(SilhouetteUniform) == 48);

struct SilhouetteExtension {
  SilhouetteUniform silhouette;
  engine::Handle<engine::ShaderStorageBuffer> actors;
  static engine::MaterialShaders shaders() { return {.fragment = std::string(kSilhouetteShaderPath)}; }
  void adjust_properties(engine::MaterialProperties& p) const {
    p.prepass = false;
    p.casts_shadows = false;
    p.depth_write = false;
  }
  void write_bindings(engine::MaterialBindings& b) const {
    b.uniform_value(100, silhouette);
    b.storage(101, actors);
  }
  friend bool operator==(const SilhouetteExtension&, const SilhouetteExtension&) = default;
};
using SilhouetteMaterial = engine::ExtendedMaterial<engine::StandardMaterial, SilhouetteExtension>;

struct SilhouetteMaterialPlugin : engine::NamedPlugin<SilhouetteMaterialPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::occluded_silhouette::SilhouetteMaterialPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::occluded_silhouette
