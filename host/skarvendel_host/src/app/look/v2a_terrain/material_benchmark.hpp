#pragma once
// The material benchmark (SK_V2A_MATERIAL_BENCHMARK=1): beside the level's nearest doorway or wall contact,
// three floor panels show the same small patch of raised stones as a baked normal map (I), the normal map
// with parallax occlusion from a baked depth map (II) and real triangles (III), with 18 % grey cards at a
// near and a far distance and tally bars that number the panels; one information line describes it.
//   run_material_benchmark(world, inputs)   spawns the staging, or warns once and spawns nothing
//   apply_benchmark_parallax(world)         keeps panel II's parallax on only while ray tracing is off
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/look/v2a_terrain/relief_scene.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

inline constexpr std::uint32_t kBenchmarkBake = 128;

// On panel II: its material, the baked depth texture and its scale (stone height over panel width).
struct BenchmarkParallax {
  engine::Handle<engine::StandardMaterial> material;
  engine::Handle<engine::Image> depth_map;
  float depth_scale = 0;
};

// The ray-tracing state apply_benchmark_parallax last reported.
struct BenchmarkParallaxReport {
  bool ray_tracing = false;
};

// A square of the given side at the given height, normals up, u along x and v along z, with tangents.
engine::Mesh flat_panel_mesh(float side, float height);
// 128 x 128 RGBA8 linear bytes as an image with the benchmark's linear, clamped sampler.
engine::Handle<engine::Image> make_benchmark_texture(engine::Assets<engine::Image>& images,
                                                     std::vector<std::uint8_t> bytes);
// The cathedral's far card distance: SK_V2A_MATERIAL_FAR_DISTANCE as a decimal number clamped to 2 .. 4.5,
// 3.2 when unset or not a finite number.
float benchmark_far_distance();

struct BenchmarkBake {
  std::vector<std::uint8_t> normal, depth;  // 128 x 128 RGBA8 each
  float height = 0;                         // the stones' top
};
// The top-down height and normal of the triangles over a W x W square centred on the origin.
BenchmarkBake bake_benchmark(std::span<const std::array<std::array<float, 3>, 3>> triangles, float width);

void run_material_benchmark(ecs::World& world, const TerrainReliefInputs& in);
// Whether SK_V2A_MATERIAL_BENCHMARK is exactly "1".
bool material_benchmark_requested();

void apply_benchmark_parallax(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env::terrain
