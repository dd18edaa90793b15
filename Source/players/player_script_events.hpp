#pragma once
// The script events of a player taking damage and gaining experience, and the `Player` values that
// scripts receive: handles that name a slot of the player table and are checked on each access, so one
// kept past the game's end raises instead of reaching a record that is gone.
#include <cstdint>

#include <lua.hpp>

namespace morvellian {

struct Player;

/// Fires "OnPlayerTakeDamage" with the player, the damage in 64ths of a life point and its type.
void LuaOnPlayerTakeDamage(Player &player, int32_t damage, uint8_t damageType);
/// Fires "OnPlayerGainExperience" with the player and the gain.
void LuaOnPlayerGainExperience(Player &player, uint32_t experience);

/// Pushes the `Player` value of the record.
void PushPlayerValue(lua_State *L, const Player &player);

} // namespace morvellian
