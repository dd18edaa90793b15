#pragma once
// The one material of all water: the standard material extended by `WaterExtension`. Its uniform block
// (binding 100) holds clock (time, the previous frame's time, wave amplitude, 1 for a basin), deep (deep
// colour, calm roughness), shallow (bed tint, foam strength) and bed (repeat, flags 1 albedo + 2 normal
// map, 1 when the normal map's green is flipped, the bed normal's weight); the bed's albedo and normal map
// are bound at 101 and 103. The water is opaque: its outline is cut into the mesh, not alpha-tested. One
// analytic wave function displaces the surface in every pass (main, prepasses, shadows), so colour, depth,
// normals and motion vectors agree; the fragment stage adds drifting ripples faded by their screen
// footprint, an optical-depth colour over the bed and foam along the banks and wave crests.
//   register_water_shaders()   puts the two stages' sources into the shader registry
//   water_wave(...)            the shader's wave function on the CPU: unit height and its x, z derivatives
#include <array>
#include <optional>
#include <string_view>

#include "engine/asset/image.hpp"
#include "engine/pbr/material_plugin.hpp"

namespace skarvendel_host::app::water {

inline constexpr std::string_view kWaterVertexShader = "embedded://skarvendel_host/app/water/water.vert";
inline constexpr std::string_view kWaterFragmentShader = "embedded://skarvendel_host/app/water/water.frag";

struct WaterUniform {
  std::array<float, 4> clock{0, 0, 0, 0};
  std::array<float, 4> deep{0, 0, 0, 0};
  std::array<float, 4> shallow{0, 0, 0, 0};
  std::array<float, 4> bed{3.75f, 0, 0, 0.12f};
  friend bool operator==(const WaterUniform&, const WaterUniform&) = default;
};
static_assert(sizeof(WaterUniform) == 64);

struct WaterExtension {
  WaterUniform uniform;
  std::optional<engine::Handle<engine::Image>> bed_albedo, bed_normal;
  static engine::MaterialShaders shaders() {
    const std::string vertex(kWaterVertexShader), fragment(kWaterFragmentShader);
    return {.vertex = vertex,
            .fragment = fragment,
            .prepass_vertex = vertex,
            .prepass_fragment = fragment,
            .deferred_fragment = fragment};
  }
  void write_bindings(engine::MaterialBindings& b) const;
  friend bool operator==(const WaterExtension&, const WaterExtension&) = default;
};
using WaterMaterial = engine::ExtendedMaterial<engine::StandardMaterial, WaterExtension>;

void register_water_shaders();

struct WaveSample {
  float height = 0, dx = 0, dz = 0;
};
WaveSample water_wave(float x, float z, float time, float flow_x, float flow_z, bool basin);

}  // namespace skarvendel_host::app::water
