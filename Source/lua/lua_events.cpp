/*
 * Fires named script events from the core and numbers the games, so that a handle from an earlier
 * game can be told apart. The event functions go through `LuaTriggerEventWith`, which hands a
 * `Firing` on its own stack frame to `Fire` in a protected call; `Fire` reports a missing trigger
 * back through it. `LuaGameStart` sets the number that handle keys carry, and `LuaGameClosed`
 * clears it.
 */
#include "lua/lua_events.hpp"

#include <string>

#include "lua/lua_runtime.hpp"
#include "luabind/luabind.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

struct Firing {
	std::string_view name;
	LuaEventArguments push;
	const void *context;
	bool missing = false;
};

// Zero means that no game runs; the last number is kept apart so that closing a game does not make
// the next one reuse it.
uint32_t gameNumber = 0;
uint32_t lastGameNumber = 0;

bool IsTableLike(lua_State *L, int index)
{
	const int type = lua_type(L, index);
	return type == LUA_TTABLE || type == LUA_TUSERDATA;
}

/// Inside the protected call (the look-ups may run the events script's metamethods): the events table at
/// 2, the firing at 1.
int Fire(lua_State *L)
{
	auto &firing = *static_cast<Firing *>(lua_touserdata(L, 1));
	if (!IsTableLike(L, 2)) {
		firing.missing = true;
		return 0;
	}
	lua_pushlstring(L, firing.name.data(), firing.name.size());
	lua_gettable(L, 2);
	if (!IsTableLike(L, -1)) {
		firing.missing = true;
		return 0;
	}
	lua_getfield(L, -1, "trigger");
	if (!luabind::is_callable(L, -1)) {
		firing.missing = true;
		return 0;
	}
	// The callback returns how many values it pushed, which must match the stack since `lua_call`
	// takes that many above the function.
	const int arguments = firing.push != nullptr ? firing.push(L, firing.context) : 0;
	lua_call(L, arguments, 0);
	return 0;
}

} // namespace

void LuaTriggerEventWith(std::string_view name, LuaEventArguments push, const void *context)
{
	lua_State *L = LuaState();
	if (L == nullptr)
		return;
	const luabind::stack_guard guard(L);
	Firing firing { name, push, context };
	lua_pushcfunction(L, Fire);
	lua_pushlightuserdata(L, &firing);
	LuaEventsTable();
	if (auto result = LuaProtectedCall(L, 2, 0); !result)
		LogError("Lua error: {}", result.error());
	else if (firing.missing)
		LogError("events.{}.trigger is not a function", name);
}

void LuaTriggerEvent(std::string_view name)
{
	LuaTriggerEventWith(name, nullptr, nullptr);
}

void LuaGameDrawComplete()
{
	LuaTriggerEvent("GameDrawComplete");
}

void LuaGameStart()
{
	// Set before the event fires, so its handlers already see the new game; after 4294967295 the
	// count wraps to 0, which is skipped for 1.
	gameNumber = ++lastGameNumber;
	if (gameNumber == 0)
		gameNumber = ++lastGameNumber;
	LuaTriggerEvent("GameStart");
}

void LuaGameClosed()
{
	gameNumber = 0;
	LuaEndFrames();
}

uint32_t LuaGameNumber()
{
	return gameNumber;
}

// The game number fills the high half: game 3, slot 5 gives 3 * 2^32 + 5 = 12884901893.
uint64_t LuaGameHandleKey(uint32_t slot)
{
	return (static_cast<uint64_t>(gameNumber) << 32) | slot;
}

std::optional<uint32_t> LuaGameHandleSlot(uint64_t key, std::size_t slots)
{
	const uint64_t slot = key & 0xFFFFFFFFU;
	// A key made while no game ran carries number 0 and would match the cleared number, hence the
	// separate test for zero.
	if ((key >> 32) != gameNumber || gameNumber == 0 || slot >= slots)
		return std::nullopt;
	return static_cast<uint32_t>(slot);
}

void LuaItemDataLoaded()
{
	LuaTriggerEvent("ItemDataLoaded");
}

void LuaUniqueItemDataLoaded()
{
	LuaTriggerEvent("UniqueItemDataLoaded");
}

void LuaMonsterDataLoaded()
{
	LuaTriggerEvent("MonsterDataLoaded");
}

void LuaUniqueMonsterDataLoaded()
{
	LuaTriggerEvent("UniqueMonsterDataLoaded");
}

void LuaLoadModsComplete()
{
	LuaTriggerEvent("LoadModsComplete");
}

void LuaStoreOpened(std::string_view townerName)
{
	LuaTriggerEventWith(
	    "StoreOpened",
	    [](lua_State *L, const void *context) {
		    const auto &name = *static_cast<const std::string_view *>(context);
		    lua_pushlstring(L, name.data(), name.size());
		    return 1;
	    },
	    &townerName);
}

} // namespace morvellian
