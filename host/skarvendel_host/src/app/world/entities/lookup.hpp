#pragma once
// Small pure lookups the entity spawner, the gear pass and the stride measurement share: foot and stem
// tests on node names, whether a node is moved by a clip, descendant matching, the crowd ranking key
// and a per-axis median.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/animation/clip.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::entities {

// The entity exists, has a name, and the name is one of the feet exactly (foot_l.001 is not foot_l).
bool is_foot_node(const ecs::World& world, ecs::Entity e, const std::vector<std::string>& feet);

// The entity's name up to its first '.'; none without an entity or a name.
std::optional<std::string> entity_name_stem(const ecs::World& world, ecs::Entity e);

// A model's node as the stride measurement sees it: its parent and its animation target, if any.
struct NodeRecord {
  std::optional<std::size_t> parent;
  std::optional<engine::AnimationTargetId> target;
};

// The node or one of its ancestors is moved by the clip's curves.
bool node_is_animated(std::size_t node, std::span<const NodeRecord> nodes, const engine::AnimationClip& clip);

// The entity or any of its descendants (breadth-first) passes the test.
template <class F>
bool has_matching_descendant(const ecs::World& world, ecs::Entity e, F&& matches) {
  std::vector<ecs::Entity> queue{e};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (matches(queue[i])) return true;
    if (const auto* kids = world.get<ecs::Children>(queue[i])) queue.insert(queue.end(), kids->begin(), kids->end());
  }
  return false;
}

// A crowd candidate's rank (nearest first; the ones chosen last time are kept a little longer), with its
// id; none when it is dropped (past 22 units, or 26 for one chosen last time, with the radius switch on).
struct CrowdCandidate {
  std::uint32_t id = 0;
  float x = 0, z = 0;
};
std::optional<std::pair<float, std::uint32_t>> crowd_candidate_key(const CrowdCandidate& c, float reference_x,
                                                                   float reference_z,
                                                                   const std::set<std::uint32_t>& selected,
                                                                   bool radius_limit);

// The monsters that keep their converted models in a crowded Survivors run: over 23 counted monsters
// (alive, shown, not placed in 3D) the budget turns on and stays on down to 20; its limit moves by at
// most 2 a pass towards 20 (on large windows one less per monster past 24, never below 12); the nearest
// monsters to the local hero fill it. `switched_off` (the script's "budget off") keeps it from applying,
// so that a frame can be seen with every converted model.
struct ModelBudget {
  std::set<std::uint32_t> detailed;
  std::uint64_t limit = 0;
  std::uint64_t counted = 0;  // the monsters counted in the last pass
  bool on = false;
  bool switched_off = false;
};
struct BudgetMonster {
  std::uint32_t id = 0;
  float x = 0, z = 0;
};
void update_model_budget(ModelBudget& budget, bool allowed, std::span<const BudgetMonster> monsters,
                         std::optional<engine::Vec2> hero, std::optional<std::uint64_t> window_pixels);

// Every entity below `root` (not the root itself), breadth-first through the children lists.
std::vector<ecs::Entity> descendants_breadth_first(const ecs::World& world, ecs::Entity root);

// a before b in IEEE total order (NaNs at the ends by their sign).
bool total_order_less(float a, float b);

// The element at position n / 2 of the numbers sorted in IEEE total order; the list must not be empty.
float axis_median(std::vector<float> values);

// The entity's world transform; none when it is gone or has none.
std::optional<engine::GlobalTransform> chain_transform(const ecs::World& world, ecs::Entity e);

}  // namespace skarvendel_host::app::entities
