#pragma once
// A structural change queued for an entity that may be gone when the commands apply: then the change is
// skipped with a warning naming it (the engine's command queue reports nothing for a vanished entity).
//   queue_for(commands, e, "light proxy", [=](ecs::World& w) { w.insert(e, ...); });
#include <utility>

#include "engine/engine.hpp"
#include "nerith_rt/log.hpp"

namespace nerith_rt {

template <class F>
void queue_for(ecs::Commands& commands, ecs::Entity e, const char* what, F change) {
  commands.queue([e, what, change = std::move(change)](ecs::World& world) mutable {
    if (!world.is_alive(e)) {
      module_log().warn("{}: entity {} no longer exists; the change is skipped", what, e.bits);
      return;
    }
    change(world);
  });
}

}  // namespace nerith_rt
