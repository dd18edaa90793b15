#pragma once
// The script event of a monster taking damage, and the `Monster` values that scripts receive: handles
// that name a slot of the monster table and are checked on each access.
#include <cstdint>

#include <lua.hpp>

namespace morvellian {

struct Monster;

/// Fires "OnMonsterTakeDamage" with the monster, the damage in 64ths of a life point and its type.
void LuaOnMonsterTakeDamage(Monster &monster, int32_t damage, uint8_t damageType);

/// Registers the `Monster` type: "position" (a copy of the monster's tile) and "id" (its index in the
/// monster table), both read-only, with their documentation.
void InitMonsterUserType(lua_State *L);
/// Pushes the `Monster` value of the record.
void PushMonsterValue(lua_State *L, const Monster &monster);

} // namespace morvellian
