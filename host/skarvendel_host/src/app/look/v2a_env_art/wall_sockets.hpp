#pragma once
// Candidate places for wall-mounted scenery, computed afresh from the level on every call; every choice
// that looks random comes from `cell_hash` of positions, so the same level always gives the same result.
//   collect_wall_lines        the level's tall floor-standing wall triangles as axis-aligned lines of merged
//                             spans (lines along z first, then along x, by their coordinate in centimetres)
//   find_niche_anchors        at most two anchors 12 apart at height 0.72 where a wall has floor on one side
//                             only, nine tiles of floor before it and 2.8 clear of raised floor, clearest first
//   find_topology_sockets     piers flanking the niches with a cornice, piers along the wall runs (one in five
//                             chipped), span cornices and door reveals in 0.9-1.8 gaps; sorted by nearness to
//                             niches, then to raised floor, and thinned per kind (40 piers 2.8 apart, 32
//                             cornices, 8 reveals 5.0 apart)
//   find_wall_sconce_anchors  at most 64 anchors 5.2 apart at height 1.6 along the walls, in seed order
//   wall_fire_anchors         the sconce anchors 3.8 or more from every niche anchor: where a wall fire burns
//   find_masonry_bays         whole 2.7-long wall bays backed by solid rock on one side, 2.5 clear of raised
//                             floor, nearest the niches first, then raised floor; at most 8, 2.5 apart
// Raised floor points are the vertices 0.001-0.5 above or below the floor. A wall triangle whose indices run
// past the index list or the vertices is skipped.
#include <cstdint>
#include <span>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct LevelGeometry {
  std::vector<engine::Vec3> positions;
  std::vector<std::uint32_t> indices;
  std::uint8_t level_type = 0;
  static LevelGeometry of(const v2a_env::CapturedLevel& captured);
};

// What the helpers read of the analysed level: its wall triangles and its floor and blocked grids.
struct WallInputs {
  std::span<const std::uint64_t> wall_triangles;
  const LevelTopology& topology;
};

struct WallSpan {
  float start = 0, end = 0;
  friend bool operator==(const WallSpan&, const WallSpan&) = default;
};
struct WallLine {
  float coordinate = 0;  // z when along_x, else x; whole centimetres
  bool along_x = false;
  std::vector<WallSpan> spans;
  friend bool operator==(const WallLine&, const WallLine&) = default;
};

struct WallAnchor {
  engine::Vec3 position, normal;
  friend bool operator==(const WallAnchor&, const WallAnchor&) = default;
};

enum class TopologySocketKind : std::uint8_t { Pier = 0, ChippedPier = 1, Cornice = 2, DoorReveal = 3 };
struct TopologySocket {
  engine::Vec3 position, normal;
  float width = 1;
  std::uint32_t seed = 0;
  TopologySocketKind kind = TopologySocketKind::Pier;
  friend bool operator==(const TopologySocket&, const TopologySocket&) = default;
};

// A masonry bay: its centre on the floor, half extents in world axes (1.3 along the wall, 0.24 across) and
// whether its wall runs along x (yaw 0; else yaw 90 degrees).
struct MasonryBay {
  float x = 0, z = 0, half_x = 0, half_z = 0;
  bool along_x = true;
  friend bool operator==(const MasonryBay&, const MasonryBay&) = default;
};

std::vector<WallLine> collect_wall_lines(const LevelGeometry& level, const WallInputs& inputs);
std::vector<WallAnchor> find_niche_anchors(const LevelGeometry& level, const WallInputs& inputs);
std::vector<TopologySocket> find_topology_sockets(const LevelGeometry& level, const WallInputs& inputs);
std::vector<WallAnchor> find_wall_sconce_anchors(const LevelGeometry& level, const WallInputs& inputs);
// The niches' lancets take the place of the sconces near them; the others hold a fire.
std::vector<WallAnchor> wall_fire_anchors(std::span<const WallAnchor> sconces, std::span<const WallAnchor> niches);
std::vector<MasonryBay> find_masonry_bays(const LevelGeometry& level, const WallInputs& inputs);

// The pieces the finders share with the other wall furnishings (the dungeon decor).
struct GroundPoint {
  float x = 0, z = 0;
};
inline GroundPoint operator+(GroundPoint a, GroundPoint b) { return {a.x + b.x, a.z + b.z}; }
inline GroundPoint operator-(GroundPoint a, GroundPoint b) { return {a.x - b.x, a.z - b.z}; }
inline GroundPoint operator*(GroundPoint a, float s) { return {a.x * s, a.z * s}; }
float distance_2d(GroundPoint a, GroundPoint b);
// A line's tangent ((1, 0) along x, else (0, 1)), its axis normal ((0, 1) along x, else (1, 0)) and its
// point at along-coordinate a.
GroundPoint wall_tangent(const WallLine& line);
GroundPoint wall_axis_normal(const WallLine& line);
GroundPoint wall_point(const WallLine& line, float a);
// The (x, z) of the raised floor points, in vertex order.
std::vector<GroundPoint> raised_floor_points(const LevelGeometry& level);
// The floor byte of the point's tile, 0 off the grid.
std::uint8_t floor_byte(const LevelTopology& t, GroundPoint p);
// The point's tile is on the grid, has floor and nothing blocks it.
bool open_tile(const LevelTopology& t, GroundPoint p);

}  // namespace skarvendel_host::app::v2a_env_art
