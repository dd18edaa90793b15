#pragma once
// The gameplay-state document: what the host observes of the running game (the frame's entities around
// the hero, the hero's status and belt, its life, mana, experience, kills and the names of its items, the
// game status, the towners, the level's triggers, the hireling table, a Survivors run's shared numbers and,
// while the inventory or a store is open, its items or the store's lines) as one JSON object whose members
// are in ascending byte order. Building it changes nothing in the game.
#include <nlohmann/json.hpp>

#include "app/frame/scene_state.hpp"

namespace skarvendel_host::app::script {

nlohmann::json gameplay_state_json(const SceneState& frame, bool core_attached, bool inventory_wanted,
                                   bool store_wanted);

// A 32-bit float widened to a JSON number, null when not finite.
nlohmann::json f32_json(float v);

}  // namespace skarvendel_host::app::script
