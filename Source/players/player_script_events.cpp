/*
 * Turns a player's damage or experience gain into a script event. Each entry point packs its
 * values into a struct on its own stack, and the event trigger gets that struct together with the
 * callback that turns it into Lua values. The player crosses as a numeric handle key, which a
 * resolver turns back into a record.
 */
#include "players/player_script_events.hpp"

#include <luabind/usertype.hpp>

#include "lua/lua_events.hpp"
#include "players/player.hpp"

namespace morvellian {

namespace {

void *ResolvePlayer(std::uint64_t key)
{
	const std::optional<uint32_t> slot = LuaGameHandleSlot(key, PlayerTable.size());
	// No slot for the key gives null, not a pointer beyond the table.
	return slot ? &PlayerTable[*slot] : nullptr;
}

struct PlayerArguments {
	const Player *player;
	lua_Integer amount;
	int damageType; // -1: none
};

int PushArguments(lua_State *L, const void *context)
{
	const auto &args = *static_cast<const PlayerArguments *>(context);
	PushPlayerValue(L, *args.player);
	lua_pushinteger(L, args.amount);
	// The return value counts the pushed values: two for experience, three for damage.
	if (args.damageType < 0)
		return 2;
	lua_pushinteger(L, args.damageType);
	return 3;
}

} // namespace

void PushPlayerValue(lua_State *L, const Player &player)
{
	const luabind::usertype<Player> type(L, "Player");
	luabind::usertype<Player>::push_handle(L, ResolvePlayer, LuaGameHandleKey(PlayerIndexOf(player)));
}

void LuaOnPlayerTakeDamage(Player &player, int32_t damage, uint8_t damageType)
{
	const PlayerArguments arguments { &player, damage, damageType };
	LuaTriggerEventWith("OnPlayerTakeDamage", PushArguments, &arguments);
}

void LuaOnPlayerGainExperience(Player &player, uint32_t experience)
{
	const PlayerArguments arguments { &player, experience, -1 };
	LuaTriggerEventWith("OnPlayerGainExperience", PushArguments, &arguments);
}

} // namespace morvellian
