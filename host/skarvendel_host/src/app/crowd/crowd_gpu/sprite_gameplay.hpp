#pragma once
// The GPU crowd's state for the monsters drawn from sprite frames (a main-world resource that lives as
// long as the app): the material a billboard wears while the crowd shows its monster, the monsters' clip
// phases (sprite_phase.hpp), which the hand-over recorder (sprite_hand_over.hpp) keeps, and what
// gameplay_sprites (gameplay_sprites.hpp) keeps between runs: its prewarms, one actor per taken-over
// billboard and the billboards' own materials.
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

#include "app/crowd/crowd_gpu/prewarm.hpp"
#include "app/crowd/crowd_gpu/profile.hpp"
#include "app/crowd/crowd_gpu/sprite_phase.hpp"
#include "app/crowd/crowd_gpu/sprite_selection.hpp"
#include "engine/asset/assets.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

// A taken-over billboard's crowd actor, under the monster's host entity.
struct SpriteActor {
  CrowdKey key;  // what the actor was spawned for
  ecs::Entity actor{};
  ecs::Entity host{};
  bool active = false;  // the actor shows and the billboard wears the hidden material
};

struct SpriteGameplay {
  engine::Handle<engine::StandardMaterial> hidden_material;  // set at start-up
  // The level revision for which the phase maps were last emptied; none until the first run in a game.
  std::optional<std::uint32_t> level_seen;
  // The latest phase of each monster drawn as a converted model; taken out when the sprite path phases it.
  SpritePhaseMap hand_over;
  // The sprite path's phase states; the recorder also writes its records here and drops the monsters that
  // left the entity list.
  SpritePhaseMap phases;

  PrewarmTable prewarms;
  std::unordered_map<ecs::Entity, SpriteActor> actors;                         // by billboard
  std::map<ecs::Entity, engine::Handle<engine::StandardMaterial>> remembered;  // billboard to its own material
  std::uint64_t generation = 0;  // the last generation handed to this path's prewarms and candidates
  std::uint64_t revision = 0;    // mixed into the view signature
  SpriteLimit limit;             // read at the first run
  CrowdCpuProfile profile;
};

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
