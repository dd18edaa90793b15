#pragma once
// Core entity id to the engine entity that shows it; filled by the entity spawner (app/world/entities) and read
// by the modules that find a core entity's engine entity (the camera hides the hero's). A header of its own
// beside the modules, so that its readers need not include the spawner.
#include <cstdint>
#include <unordered_map>

#include "engine/engine.hpp"

namespace skarvendel_host::app::entities {

struct EntityIndex {
  std::unordered_map<std::uint32_t, ecs::Entity> by_core_id;
  const ecs::Entity* find(std::uint32_t core_id) const {
    auto it = by_core_id.find(core_id);
    return it == by_core_id.end() ? nullptr : &it->second;
  }
};

}  // namespace skarvendel_host::app::entities
