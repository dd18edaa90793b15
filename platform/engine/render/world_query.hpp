#pragma once
// Queries run directly on a world from exclusive systems and extraction, which see every entity
// regardless of change ticks. Each item list keeps its query state in the world between calls, so a
// call matches only the tables created since the last one instead of every table of the world; a call
// made while the same list is being iterated (nested) uses a state of its own.

#include <optional>

#include "ecs/query.hpp"

namespace engine::inline render::detail {

template <class... Items>
struct CachedQueryState {
  std::optional<ecs::QueryState<Items...>> state;
  bool busy = false;
};

template <class... Items, class F>
void for_each(ecs::World& world, F&& fn) {
  auto* cached = world.get_resource<CachedQueryState<Items...>>();
  if (!cached) {
    world.insert_resource(CachedQueryState<Items...>{});
    cached = world.get_resource<CachedQueryState<Items...>>();
  }
  if (cached->busy) {
    ecs::QueryState<Items...> state(world);
    ecs::Query<Items...> q(world, state, 0, world.current_tick());
    for (auto&& item : q) fn(item);
    return;
  }
  if (!cached->state) cached->state.emplace(world);
  struct Busy {
    bool& flag;
    ~Busy() { flag = false; }
  } busy{cached->busy};
  cached->busy = true;
  ecs::Query<Items...> q(world, *cached->state, 0, world.current_tick());
  for (auto&& item : q) fn(item);
}

}  // namespace engine::inline render::detail
