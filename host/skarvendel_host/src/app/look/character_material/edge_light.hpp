#pragma once
// The edge light's sources: every frame `update_character_edge_lights` picks for each actor wearing a rim
// material the two strongest light sources that reach its centre (0.9 above its position) unblocked by
// walls, among the game, spell, environment spill and hero point lights and one sun, and writes their
// colours and directions into the actor's rim uniforms (only when they moved past small tolerances, so
// that still scenes upload nothing). Walls are the steep triangles of the uploaded level geometry, kept
// in a grid of tile cells that is built again only when the geometry's revision or the converted
// structures' rectangles change.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/look/character_material/character_material.hpp"
#include "app/world/level/level.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::character_material {

using StructureRect = std::array<std::int32_t, 4>;  // inclusive tiles x0, z0, x1, z1

struct WallGrid {
  std::optional<std::uint32_t> revision;  // of the geometry it was built from; none before the first build
  std::vector<StructureRect> rects;       // the rectangles it was built with
  std::vector<std::array<engine::Vec3, 3>> triangles;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;  // cell (x, z) -> triangle indices
  std::uint64_t builds = 0;
};

// The key of cell (x, z).
std::uint64_t wall_cell_key(std::int32_t x, std::int32_t z);
// Builds the grid from level vertices and indices, leaving out the triangles centred in a rectangle.
void build_wall_grid(WallGrid& grid, std::span<const level::LevelVertex> vertices,
                     std::span<const std::uint32_t> indices, const std::vector<StructureRect>& rects,
                     std::uint32_t revision);
// Builds it again only when the revision or the rectangles differ from the last build; true when it did.
bool refresh_wall_grid(WallGrid& grid, const level::LevelUpload& upload, const std::vector<StructureRect>& rects);
// Whether the triangle blocks the segment from `from` to `to` (hits with 0.015 <= t < 0.985).
bool triangle_blocks_segment(const std::array<engine::Vec3, 3>& triangle, engine::Vec3 from, engine::Vec3 to);
// Whether some wall of the grid blocks the segment (each triangle tested once, along the cells it crosses).
bool segment_blocked(const WallGrid& grid, engine::Vec3 from, engine::Vec3 to);

struct EdgeLightCandidate {
  float luminance = 0;
  engine::Vec3 position;
  std::array<float, 3> color{};
  engine::Vec3 direction;  // from the actor's centre towards the source
};

struct ActorEdgeLights {
  std::array<float, 3> color0{}, direction0{}, color1{}, direction1{};
  friend bool operator==(const ActorEdgeLights&, const ActorEdgeLights&) = default;
};

// A point light's candidate at the actor's centre (none when it sends nothing there); hero lights count 0.12.
std::optional<EdgeLightCandidate> point_light_candidate(const engine::PointLight& light, engine::Vec3 light_position,
                                                        engine::Vec3 centre, bool hero);
// A sun's candidate from its linear colour, its strength and the unit direction towards it.
std::optional<EdgeLightCandidate> sun_candidate(const engine::Color& color, float strength, engine::Vec3 direction,
                                                engine::Vec3 centre);
// The two strongest candidates the walls let through (stable by luminance, largest first).
ActorEdgeLights choose_edge_lights(std::vector<EdgeLightCandidate> candidates, engine::Vec3 centre,
                                   const WallGrid& grid);
// The uniform for an actor's lights, its class and cutoff.
CharacterRimUniform edge_light_uniform(const ActorEdgeLights& lights, const CharacterSurfaceSettings& settings,
                                       SurfaceClass surface_class, float alpha_cutoff);
// Whether `next` is close enough to `current` to leave the material as it is.
bool edge_light_settled(const CharacterRimUniform& current, const CharacterRimUniform& next);

// What the system did since start (for tests and reports).
struct EdgeLightStats {
  std::uint64_t grid_builds = 0, material_writes = 0;
};

// What the edge light reads of one frame: the visible point lights of its kinds (in the ray-traced view
// only those with a ray-tracing proxy), the first visible sun, and where each game entity stands.
struct EdgeLightScene {
  struct PointSource {
    engine::PointLight light;
    engine::Vec3 position;
    bool hero = false;
    std::optional<ecs::Entity> anchor;  // an environment spill's light anchor
  };
  struct Sun {
    engine::Color color;  // linear
    float strength = 0;
    engine::Vec3 direction;  // towards it
  };
  std::vector<PointSource> points;
  std::optional<Sun> sun;
  std::unordered_map<std::uint32_t, engine::Vec3> actor_positions;  // by core id
};
EdgeLightScene gather_edge_light_scene(ecs::World& world);

// The edge light's memory between runs: the wall grid, which update_character_edge_lights refreshes, the
// sources it gathered this frame (none in a frame where it had no rim pass to light), for the other rim
// passes that run after it in the same frame, and the lights each actor's rim passes show.
struct EdgeLightState {
  struct Shown {
    ActorEdgeLights lights;
    std::uint64_t frame = 0;  // the last frame they were asked for
  };
  WallGrid grid;
  std::optional<EdgeLightScene> frame_sources;
  std::unordered_map<std::uint32_t, Shown> shown;  // by core id
  std::uint64_t frame = 0;                         // counts update_character_edge_lights' runs
};
// The lights chosen for the actor with core id `id`, at its centre (its core record's position, else its
// game entity's; none lit when it has neither): every source that reaches it, an environment spill only
// in front of its anchor, the walls of `grid` between.
ActorEdgeLights edge_lights_of(const ecs::World& world, const EdgeLightScene& sources, const WallGrid& grid,
                               std::uint32_t id);

// The lights the rim passes of the actor with core id `id` show this frame: the fresh ones (edge_lights_of)
// where they moved past the edge light's tolerances from those it showed before, else those. One record an
// actor, whichever form draws its rim passes (its model or the GPU crowd), so that a switch between the two
// shows the very same lights; worked out once a frame. A record not asked for in 120 frames is dropped.
const ActorEdgeLights& shown_edge_lights(EdgeLightState& state, const ecs::World& world, const EdgeLightScene& sources,
                                         std::uint32_t id);

void update_character_edge_lights(ecs::World& world);

}  // namespace skarvendel_host::app::character_material
