#pragma once
// The dry grass's material: the standard material extended by `GrassWind`, one uniform vector at set 1
// binding 100 (x wind time in seconds, y primary and z secondary sway amplitude, w the wind time of the
// previous written frame, for motion vectors). Its two vertex stages bend each blade vertex sideways by a
// travelling sine pair, weighted by the square of its second texture coordinate, so roots stay put and
// heights never change; the fragment stages are the standard material's.
//   register_grass_shaders();                       // once, before the first pipeline
//   app.add_plugins(engine::MaterialPlugin<GrassMaterial>{});
//   GrassMaterial m{grass_colony_base(), {}};       // wind (0, 0, 0, 0) until the colonies animate it
// Three switches read once per process (`grass_settings`): SK_V2A_GRASS, SK_V2A_GRASS_PREPASS and
// SK_V2A_GRASS_SHADOWS, each off only for exactly "0" or "off" in any letter case.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/math/math.hpp"
#include "engine/pbr/material_plugin.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline constexpr std::string_view kGrassVertexShader = "embedded://skarvendel_host/app/v2a_grass";
inline constexpr std::string_view kGrassPrepassVertexShader = "embedded://skarvendel_host/app/v2a_grass_prepass";

struct GrassSettings {
  bool grass = true, prepass = true, shadows = true;
  friend bool operator==(const GrassSettings&, const GrassSettings&) = default;
};

// Whether a switch variable's value leaves it on (unset: on).
bool grass_switch_on(const char* value);
// The three switches as the environment holds them now.
GrassSettings read_grass_settings();
// The process's switches: read on the first call (safe against concurrent first calls), then fixed.
const GrassSettings& grass_settings();

struct GrassWind {
  std::array<float, 4> wind{0, 0, 0, 0};
  static engine::MaterialShaders shaders() {
    return {.vertex = std::string(kGrassVertexShader), .prepass_vertex = std::string(kGrassPrepassVertexShader)};
  }
  // The prepass and shadow switches decide whether the grass is drawn in the prepasses and shadow maps.
  void adjust_properties(engine::MaterialProperties& p) const;
  void write_bindings(engine::MaterialBindings& b) const { b.uniform_value(100, wind); }
  friend bool operator==(const GrassWind&, const GrassWind&) = default;
};
using GrassMaterial = engine::ExtendedMaterial<engine::StandardMaterial, GrassWind>;

// Puts the two vertex stages into the shader registry.
void register_grass_shaders();

// The standard parts of the colonies' material and of the sparse ray-tracing silhouettes' material.
engine::StandardMaterial grass_colony_base();
engine::StandardMaterial grass_silhouette_material();

// The shaders' displacement on the CPU: the offset of a vertex at world (x, z) with second texture
// coordinate `pin`, at wind time `time` under amplitudes a1, a2 (y is always 0).
engine::Vec3 grass_wind_offset(float x, float z, float pin, float time, float a1, float a2);

// The wind vector after a run at game tick `tick`: time tick x 0.05 s, amplitudes 0.018 and 0.009 unless
// ray-traced lighting is active (then 0), w the previous vector's time.
std::array<float, 4> next_grass_wind(const std::array<float, 4>& old, std::uint32_t tick, bool rt_active);

}  // namespace skarvendel_host::app::v2a_env_art
