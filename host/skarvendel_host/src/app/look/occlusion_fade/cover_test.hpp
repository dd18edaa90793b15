#pragma once
// The hero cover test: `classify_occluders` casts three segments from the main camera to the hero (0.35,
// 0.8 and 1.25 above her feet), tests them against each source's box grown by 0.1 and then against the
// source mesh's own triangles through a cached grid (`OccluderShapes`), holds a lost cover for 0.12 s,
// eases the fade strength at dt / 0.2 and writes the shader's values into `FadeState`, the strength also into
// `OcclusionFadeShown` for the input's pointer picking.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::occlusion_fade {

struct FadeState;

inline constexpr float kCoverHold = 0.12f;  // seconds a lost cover is held
inline constexpr float kFadeTime = 0.2f;    // seconds of a full fade in or out

struct CellKey {
  std::int32_t x = 0, z = 0;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};
struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    return std::hash<std::uint64_t>()(std::uint64_t(std::uint32_t(k.x)) << 32 | std::uint32_t(k.z));
  }
};

struct OccluderShape {
  std::vector<std::array<engine::Vec3, 3>> triangles;  // mesh coordinates
  float cell = 0.25f;
  std::unordered_map<CellKey, std::vector<std::uint32_t>, CellKeyHash> grid;
};

// By mesh: none records a mesh that cannot be tested by its triangles.
struct OccluderShapes {
  std::unordered_map<engine::AssetId<engine::Mesh>, std::shared_ptr<const OccluderShape>> shapes;
  ecs::MessageCursor<engine::AssetEvent<engine::Mesh>> mesh_events;
};

// The shape of a mesh; none when it is not a triangle list or holds no 3 x f32 positions in the main world.
std::shared_ptr<const OccluderShape> build_occluder_shape(const engine::Mesh& mesh);

// The segment parameters [u0, u1] within [0, 1] of the segment from `a` to `b` inside the box; none on a miss.
std::optional<std::pair<float, float>> clip_segment(engine::Vec3 a, engine::Vec3 b, engine::Vec3 min, engine::Vec3 max);

// The segment parameter s of the first hit of the segment from `a` along `d` with the triangle (0 < s < 1).
std::optional<float> segment_triangle(engine::Vec3 a, engine::Vec3 d, const std::array<engine::Vec3, 3>& t);

// The camera and hero of one frame's cover test.
struct CoverView {
  engine::Vec3 camera, forward, hero_position, hero_centre;
  float hero_floor = 0;
};
// Whether one source hides the hero: its triangles when `shape` is set, else its box. `shape_of` is asked
// (once) for the shape only when a segment crosses the grown box; it returns none for a box-only source.
bool source_covers(const CoverView& view, const engine::Aabb& local_box, const engine::GlobalTransform& global,
                   const std::function<const OccluderShape*()>& shape_of);

// The fade state after one frame: `covered_now` from the cover test, `dt` the frame's delta.
void step_fade(FadeState& state, bool covered_now, float dt);

void classify_occluders(ecs::World& world);

}  // namespace skarvendel_host::app::occlusion_fade
