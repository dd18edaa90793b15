#pragma once
// The GPU crowd's state for the monsters drawn from sprite frames (a main-world resource that lives as
// long as the app): the material a billboard wears while the crowd shows its monster, and the monsters'
// clip phases (sprite_phase.hpp), which the hand-over recorder (sprite_hand_over.hpp) keeps.
#include <cstdint>
#include <optional>

#include "app/crowd_gpu/sprite_phase.hpp"
#include "engine/asset/assets.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

struct SpriteGameplay {
  engine::Handle<engine::StandardMaterial> hidden_material;  // set at start-up
  // The level revision for which the phase maps were last emptied; none until the first run in a game.
  std::optional<std::uint32_t> level_seen;
  // The latest phase of each monster drawn as a converted model; taken out when the sprite path phases it.
  SpritePhaseMap hand_over;
  // The sprite path's phase states; the recorder also writes its records here and drops the monsters that
  // left the entity list.
  SpritePhaseMap phases;
};

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
