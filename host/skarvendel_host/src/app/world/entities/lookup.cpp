/*
 * Answers small questions about entities, model nodes and crowds, and picks the monsters that stay
 * detailed. update_model_budget keeps its state between passes in the ModelBudget it is given: the
 * ids chosen last time go into crowd_candidate_key, which favours them, and the new choice then
 * replaces them. Floats are sorted through total_order_key, so their order is defined for NaNs and
 * signed zeros too.
 */
#include "app/world/entities/lookup.hpp"

#include "app/world/entities/looks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace skarvendel_host::app::entities {

namespace {

// IEEE total order: the magnitude bits of negatives flipped, so that the integers compare like the
// numbers (NaNs at the ends by their sign).
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // For -0.0 the bits are 0x80000000 and the mask is 0x7FFFFFFF, which gives -1, just below the 0
  // of +0.0. Positive numbers get a zero mask and pass unchanged.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

std::vector<ecs::Entity> descendants_breadth_first(const ecs::World& world, ecs::Entity root) {
  std::vector<ecs::Entity> out;
  const auto push_children = [&](ecs::Entity e) {
    if (const auto* kids = world.get<ecs::Children>(e)) out.insert(out.end(), kids->begin(), kids->end());
  };
  push_children(root);
  // The list is its own queue and grows while it is walked, hence the index: an insert may
  // reallocate and leave iterators dangling. Visited entities are not marked, so the children
  // lists must form a tree.
  for (std::size_t i = 0; i < out.size(); ++i) push_children(out[i]);
  return out;
}

bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

bool is_foot_node(const ecs::World& world, ecs::Entity e, const std::vector<std::string>& feet) {
  if (!world.is_alive(e)) return false;
  const auto* name = world.get<ecs::Name>(e);
  return name && std::find(feet.begin(), feet.end(), name->value) != feet.end();
}

std::optional<std::string> entity_name_stem(const ecs::World& world, ecs::Entity e) {
  if (!world.is_alive(e)) return std::nullopt;
  const auto* name = world.get<ecs::Name>(e);
  if (!name) return std::nullopt;
  return std::string(name_stem(name->value));
}

bool node_is_animated(std::size_t node, std::span<const NodeRecord> nodes, const engine::AnimationClip& clip) {
  std::optional<std::size_t> at = node;
  // The step count stops parent links that form a ring from looping forever; a parent index past
  // the end also ends the climb.
  for (std::size_t steps = 0; at && *at < nodes.size() && steps < nodes.size(); ++steps) {
    const NodeRecord& n = nodes[*at];
    if (n.target && clip.curves().contains(*n.target)) return true;
    at = n.parent;
  }
  return false;
}

std::optional<std::pair<float, std::uint32_t>> crowd_candidate_key(const CrowdCandidate& c, float reference_x,
                                                                   float reference_z,
                                                                   const std::set<std::uint32_t>& selected,
                                                                   bool radius_limit) {
  const float dx = c.x - reference_x, dz = c.z - reference_z;
  const float d2 = dx * dx + dz * dz;
  if (selected.empty()) {
    if (radius_limit && d2 > 484.0f) return std::nullopt;
    return std::pair{d2, c.id};
  }
  const bool kept = selected.contains(c.id);
  if (radius_limit && d2 > (kept ? 676.0f : 484.0f)) return std::nullopt;
  // The limits and the bonus work on squared distances: a kept monster 10 units away ranks as 91,
  // ahead of a newcomer at 9.6 units with 92.16.
  return std::pair{kept ? d2 - 9.0f : d2, c.id};
}

void update_model_budget(ModelBudget& budget, bool allowed, std::span<const BudgetMonster> monsters,
                         std::optional<engine::Vec2> hero, std::optional<std::uint64_t> window_pixels) {
  if (!allowed) {
    const bool switched_off = budget.switched_off;
    budget = ModelBudget{};
    budget.switched_off = switched_off;
    return;
  }
  const std::uint64_t count = monsters.size();
  budget.counted = count;
  const bool was_on = budget.on;
  // Two thresholds keep the switch from flickering: it turns on at 24 and off at 19, and a count
  // between 20 and 23 leaves it as it was.
  budget.on = count > (was_on ? 19u : 23u);
  std::uint64_t target = count;
  if (budget.on) {
    target = 20;
    // With 30 monsters the target is 20 - 6 = 14, and from 32 on it is 12. The subtraction is
    // signed because an unsigned count below 24 would wrap.
    if (window_pixels && *window_pixels >= 2'000'000)
      target = std::max<std::int64_t>(12, 20 - std::max<std::int64_t>(0, static_cast<std::int64_t>(count) - 24));
  }
  if (!budget.on && !was_on)
    budget.limit = count;
  else if (budget.limit < target)
    budget.limit = std::min(target, budget.limit + 2);
  else
    budget.limit = budget.limit > target + 2 ? budget.limit - 2 : target;
  if (!hero) {
    budget.detailed.clear();
    return;
  }
  std::vector<std::pair<float, std::uint32_t>> ranked;
  for (const BudgetMonster& m : monsters)
    if (auto key = crowd_candidate_key({m.id, m.x, m.z}, hero->x, hero->y, budget.detailed, budget.on))
      ranked.push_back(*key);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return std::pair{total_order_key(a.first), a.second} < std::pair{total_order_key(b.first), b.second};
  });
  // Cleared after the ranking, which still reads the last choice.
  budget.detailed.clear();
  for (std::size_t i = 0; i < ranked.size() && i < budget.limit; ++i) budget.detailed.insert(ranked[i].second);
}

float axis_median(std::vector<float> values) {
  std::sort(values.begin(), values.end(), [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  return values[values.size() / 2];
}

std::optional<engine::GlobalTransform> chain_transform(const ecs::World& world, ecs::Entity e) {
  if (!world.is_alive(e)) return std::nullopt;
  const auto* t = world.get<engine::GlobalTransform>(e);
  if (!t) return std::nullopt;
  return *t;
}

}  // namespace skarvendel_host::app::entities
