#pragma once
// The engine entities that have a first-person body; the body module shows and hides their parts.
#include <cstdint>
#include <unordered_set>

#include "engine/engine.hpp"

namespace skarvendel_host::app::first_person {

struct FirstPersonBodyState {
  std::unordered_set<std::uint64_t> bodies;  // entity bits
  bool contains(ecs::Entity e) const { return bodies.count(e.bits) != 0; }
};

}  // namespace skarvendel_host::app::first_person
