#pragma once
// What the phase capture takes from the entity visuals: a model root's wanted clip, the game entity of its
// parent, and where the wanted clip stands in its cycle.
#include <optional>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rules.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

using ModelAnimationState = entities::WantedClip;
using GameEntityRecord = entities::GameEntity;

inline std::optional<float> model_animation_phase(const ModelAnimationState& clip, const ecs::World& world) {
  return entities::wanted_clip_phase(clip, world);
}

}  // namespace skarvendel_host::app::v2a_impostor::runtime
