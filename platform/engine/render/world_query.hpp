#pragma once
// Queries run directly on a world from exclusive systems and extraction, which see every entity
// regardless of change ticks.

#include "ecs/query.hpp"

namespace engine::inline render::detail {

template <class... Items, class F>
void for_each(ecs::World& world, F&& fn) {
  ecs::QueryState<Items...> state(world);
  ecs::Query<Items...> q(world, state, 0, world.current_tick());
  for (auto&& item : q) fn(item);
}

}  // namespace engine::inline render::detail
