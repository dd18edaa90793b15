#pragma once
// The autoplay driver ("--autoplay"): the host plays the hero by itself, writing pointer, hover, button
// and key input into `PendingInput` once per new core tick. In town it wanders by clicking round the
// hero; in a dungeon level it picks a monster, walks to it and fights it in melee or, as a sorcerer,
// casts at it, drinks a mana potion from the belt when mana runs low, and heads for the nearest
// reachable object when it is stuck. With SKARVENDEL_AUTOPLAY_AUDIT it writes one JSON line per handled
// dungeon tick; SKARVENDEL_AUTOPLAY_START_TICK (decimal, one optional "+") holds it back until that tick.
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "ecs/world.hpp"
#include "app/world/input/host_interface_services.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::input {

struct AutoplayState {
  std::shared_ptr<std::ofstream> audit;
  bool last_tick_valid = false;
  std::uint32_t last_tick = 0;
  std::unordered_set<std::uint32_t> seen_alive, seen_dead;
  std::uint64_t explore_step = 0;
  bool anchor_valid = false;
  float anchor_x = 0, anchor_z = 0;
  bool key_pending = false;
  std::int32_t pending_key = 0;
  std::int32_t release_tick = 0;
  std::uint32_t target = 0;
  std::uint32_t last_press_tick = 0;
  std::uint32_t last_move_tick = 0;
  std::uint32_t native_deaths = 0;
  std::uint32_t native_hit_reactions = 0;
  float next_explore_time = 0;
  std::uint32_t start_tick = 0;
  std::uint32_t last_potion_tick = 0;
  bool level_valid = false;
  std::uint8_t level_seen = 0;
  std::uint8_t target_state = 0;
  bool initialised = false;
};

// The start tick of SKARVENDEL_AUTOPLAY_START_TICK's value (null: unset); 0 when missing or invalid.
std::uint32_t autoplay_start_tick(const char* value);

// The monster to go for from (hx, hz) with the current target `current`: the nearest visible one within 18,
// unless the current one is visible within 12 and either near (2.5) or the other not within 1.8; else the
// nearest within 30, seen or not.
const HostEntityEntry* choose_autoplay_target(std::span<const HostEntityEntry> entities, float hx, float hz,
                                              std::uint32_t current);

// Update, in `InputSystems`: one step of the driver while "--autoplay" is on and a game runs.
void run_autoplay(ecs::World& world);

}  // namespace skarvendel_host::app::input
