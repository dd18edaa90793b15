#pragma once
// What the GPU crowd takes from the entity visuals: how far a core entity is through its current
// animation, and a monster model's transform under its entity root.
#include <cstdint>

#include "app/world/entities/visual_rules.hpp"
#include "engine/transform/transform.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline float entity_animation_progress(const HostEntity& entity) { return entities::entity_anim_progress(entity); }

inline engine::Transform monster_model_transform(float scale, float yaw_degrees, float height, engine::Vec3 offset,
                                                 std::uint8_t direction) {
  return entities::visual_local_transform(scale, yaw_degrees, height, offset, direction);
}

}  // namespace skarvendel_host::app::crowd_gpu
