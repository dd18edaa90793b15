#pragma once
// The two systems that serve the GPU crowd's sprite path before it runs:
//   add_hidden_billboard_material  (Startup) adds the impostor runtime's hidden billboard material to the
//                                  standard materials as `SpriteGameplay`'s hidden material
//   record_sprite_hand_over        (Update, before the entity systems) empties both phase maps outside a
//                                  game and once per new level, drops the phase states of monsters that left
//                                  the entity list, and records, for every monster drawn as a converted
//                                  ("v2a") model whose clip has a phase, its model, clip (a name or an index),
//                                  mode, rate, phase, progress and clip length into both maps, so that a
//                                  crowd actor that takes the monster over as a sprite continues its clip
//   add_sprite_hand_over           the resource and both systems, added by the crowd's plugin
#include "app/crowd/crowd_gpu/sprite_gameplay.hpp"
#include "ecs/system.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

// Without a standard-material store (an app without the standard renderer) there is nothing to hide.
void add_hidden_billboard_material(ecs::OptResMut<engine::Assets<engine::StandardMaterial>> materials,
                                   ecs::ResMut<SpriteGameplay> gameplay);

// An exclusive system: the model roots' phases read their animation players.
void record_sprite_hand_over(ecs::World& world);

void add_sprite_hand_over(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
