#pragma once
// The town well: the converted town's fountain gets two blue water basins stacked above its base, a fixed
// blue primary light and a weaker light bouncing off the paving. `spawn_town_well_water` spawns the set
// once per fountain while a game shows the town, despawns sets whose fountain is gone or when the town is
// left, and reports what it placed:
//   find_town_fountain    among the environment's "V2A fountain (" entities with a uniform scale (all three
//                         finite, above 0, within 0.001 of x), the one with the lowest entity id
//   well_set_layout       the set of a fountain of scale s: lift 1.3233 s + 1, basins of (0.72 k, 0.14 k) at
//                         0.38 k and (0.35 k, 0.08 k) at 0.925 k with k = s / 0.75, the primary scaled 1 / s
//   town_well_report      the report line with the primary's and the bounce's positions and the
//                         storyteller's (kind 2, type 4) or None
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host::app::town_well {

// On the primary light: the fountain its set belongs to.
struct WellAttachment {
  ecs::Entity fountain{};
};

struct FountainCandidate {
  ecs::Entity entity{};
  std::string_view name;
  engine::Transform transform;
};

std::optional<FountainCandidate> find_town_fountain(std::span<const FountainCandidate> candidates);

struct WellSetLayout {
  float scale = 1, lift = 0, k = 0;
  struct Basin {
    float radius, depth, height;
  };
  Basin basins[2];
};
WellSetLayout well_set_layout(float scale);

std::string town_well_report(engine::Vec3 fountain, const WellSetLayout& layout,
                             std::optional<engine::Vec3> storyteller);

void spawn_town_well_water(ecs::World& world);

struct TownWellPlugin : engine::NamedPlugin<TownWellPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::town_well::TownWellPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::town_well
