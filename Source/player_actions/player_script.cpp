/*
 * Exposes the Player type and a player module to Lua. BuildPlayerModule registers the user type
 * and then adds the functions that fetch the local player and make it walk. Simple accessors are
 * bound through the usertype templates, while functions that need optional arguments or the raw
 * stack are plain Lua C functions added by AddMember. Item functions validate the item id first
 * and recalculate the player's items after their changes.
 */
#include "player_actions/player_script.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include <luabind/luabind.hpp>
#include <luabind/usertype.hpp>

#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_script.hpp"
#include "items/item.hpp"
#include "items/item_data.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_modules.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_experience.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_script_events.hpp"
#include "towners/towners.hpp"

namespace morvellian {

namespace {

constexpr const char *PlayerTypeName = "Player";

using PlayerType = luabind::usertype<Player>;

std::string_view GetName(const Player &player)
{
	// The length is bounded by PlayerNameLength, so a name that fills its buffer without a
	// terminator isn't read past the end. The view points into the player record and owns nothing.
	return { player._pName, strnlen(player._pName, PlayerNameLength) };
}

uint8_t GetId(const Player &player) { return PlayerIndexOf(player); }
uint8_t GetCharacterLevel(const Player &player) { return player.getCharacterLevel(); }
// Only the low 8 bits count; the level is then kept within 1 .. the maximum.
void SetCharacterLevel(Player &player, int64_t level) { SetPlayerCharacterLevel(player, static_cast<uint8_t>(level)); }
// Mana is stored in 64ths of a point; the shift drops the fraction, so 1000 reads as 15.
int32_t GetMana(const Player &player) { return player._pMana >> 6; }
int32_t GetMaxMana(const Player &player) { return player._pMaxMana >> 6; }

void RestoreFullLife(Player &player)
{
	// Current and base life are separate values and must be filled together, each from its own
	// maximum.
	player._pHitPoints = player._pMaxHP;
	player._pHPBase = player._pMaxHPBase;
}

void RestoreFullMana(Player &player)
{
	player._pMana = player._pMaxMana;
	player._pManaBase = player._pMaxManaBase;
}

/// The base item of the id argument at `index`; raises "no base item has the id ..." for an id outside the
/// table, so that no id is cut to another one's.
int16_t CheckedItemId(lua_State *L, int index)
{
	luabind::detail::check_argument<int64_t>(L, index);
	const lua_Integer itemId = lua_tointeger(L, index);
	// The negative test comes first, because the cast would turn a negative id into a huge
	// unsigned number. Without the range check, 65541 would be cut to item 5 by the 16-bit result.
	if (itemId < 0 || static_cast<uint64_t>(itemId) >= ItemTable.size())
		luaL_error(L, "no base item has the id %I", itemId);
	return static_cast<int16_t>(itemId);
}

int HasItem(lua_State *L)
{
	Player &player = PlayerType::self(L, 1);
	const int16_t itemId = CheckedItemId(L, 2);
	lua_pushboolean(L, HasInventoryOrBeltItem(player, itemId) ? 1 : 0);
	return 1;
}

int GetPosition(lua_State *L)
{
	const Player &player = PlayerType::self(L, 1);
	PushPointValue(L, player.position.tile.x, player.position.tile.y);
	return 1;
}

/// The integer at the index, or the fallback when the argument is missing, nil or not an integer.
lua_Integer OptionalInteger(lua_State *L, int index, lua_Integer fallback)
{
	// Lua's integer test doesn't convert, so the string "3" and the float 2.0 both give the
	// fallback.
	return lua_isinteger(L, index) ? lua_tointeger(L, index) : fallback;
}

int AddExperience(lua_State *L)
{
	Player &player = PlayerType::self(L, 1);
	luabind::detail::check_argument<int64_t>(L, 2);
	const auto experience = static_cast<uint32_t>(lua_tointeger(L, 2));
	// The optional third argument is a monster level, passed on as its distance from the player's:
	// monster 12 against player 10 gives 2. Without it the difference is 0.
	const int levelDifference = lua_isinteger(L, 3) ? static_cast<int>(lua_tointeger(L, 3)) - player._pLevel : 0;
	return luabind::detail::guarded(L, [&player, experience, levelDifference] {
		AddPlayerExperience(player, experience, levelDifference);
		return 0;
	});
}

// Returns true when all the copies were placed and false at the first one that doesn't fit; copies
// placed before that stay with the player. A count of 0 or less makes nothing and still returns
// true.
int AddItem(lua_State *L)
{
	Player &player = PlayerType::self(L, 1);
	const int16_t itemId = CheckedItemId(L, 2);
	const lua_Integer count = OptionalInteger(L, 3, 1);
	return luabind::detail::guarded(L, [L, &player, itemId, count] {
		const bool announce = &player == LocalPlayer();
		for (lua_Integer made = 0; made < count; ++made) {
			Item item {};
			// Each copy takes a fresh seed from the game generator, so the generator advances once
			// per item made.
			GenerateItem(player, item, itemId, static_cast<uint32_t>(NextGameRandom()), 1, 1, true, false, 0, false);
			if (!PlaceItemInInventory(player, item, announce)) {
				lua_pushboolean(L, 0);
				return 1;
			}
		}
		RecalculatePlayerItems(player, true);
		lua_pushboolean(L, 1);
		return 1;
	});
}

// Returns how many were removed, which may be fewer than asked. The inventory is searched before
// the belt: asking for 3 with 2 in the inventory takes those and then at most 1 from the belt.
int RemoveItem(lua_State *L)
{
	Player &player = PlayerType::self(L, 1);
	const int16_t itemId = CheckedItemId(L, 2);
	const lua_Integer count = OptionalInteger(L, 3, 1);
	return luabind::detail::guarded(L, [L, &player, itemId, count] {
		lua_Integer removed = 0;
		// From the last entry back: removing one moves only the entries behind it.
		for (int entry = player._pNumInv - 1; entry >= 0 && removed < count; --entry) {
			if (player._pInventory[entry].IDidx == itemId) {
				RemoveInventoryItem(player, entry, true);
				++removed;
			}
		}
		for (int slot = MaxBeltItems - 1; slot >= 0 && removed < count; --slot) {
			const Item &item = player._pBelt[slot];
			// Belt slots have fixed places and may be empty, so emptiness is tested before the id
			// is compared.
			if (!item.isEmpty() && item.IDidx == itemId) {
				RemoveBeltItem(player, slot);
				++removed;
			}
		}
		// One recalculation covers the whole batch and is skipped when nothing matched.
		if (removed > 0)
			RecalculatePlayerItems(player, true);
		lua_pushinteger(L, removed);
		return 1;
	});
}

void AddMember(PlayerType &type, lua_State *L, const char *which, const char *key, lua_CFunction function, std::string_view signature,
    std::string_view doc, MemberKind kind)
{
	// The function is pushed first, since add_member works on the value on top of the stack.
	// `which` selects how the key is bound: "get" for a value that is read, "member" for a method.
	lua_pushcfunction(L, function);
	luabind::detail::add_member(L, PlayerTypeName, which, key);
	PutMemberDoc(type, L, key, signature, doc, kind);
}

int PushSelf(lua_State *L)
{
	// Game number 0 is treated as no running game, so the script receives nil and has to check for
	// it.
	Player *player = LuaGameNumber() != 0 ? LocalPlayer() : nullptr;
	if (player == nullptr)
		lua_pushnil(L);
	else
		PushPlayerValue(L, *player);
	return 1;
}

void ScriptWalkTo(int64_t x, int64_t y)
{
	if (LuaGameNumber() == 0 || LocalPlayer() == nullptr)
		return;
	// Sends a walk command instead of moving the player directly, so the walk goes through the
	// multiplayer services like other commands.
	GetMultiplayerServices().SendLocationCommand(true, CmdWalk, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

} // namespace

void InitPlayerUserType(lua_State *L)
{
	// The Point type comes first because the position member returns values of it.
	InitPointUserType(L);
	PlayerType type(L, PlayerTypeName);
	type.readonly<&GetName>("name");
	PutMemberDoc(type, L, "name", "string", "Player's name (readonly)", MemberKind::ReadOnly);
	type.readonly<&GetId>("id");
	PutMemberDoc(type, L, "id", "integer", "Player's unique ID (readonly)", MemberKind::ReadOnly);
	AddMember(type, L, "get", "position", GetPosition, "Point", "Player's current position (readonly)", MemberKind::ReadOnly);
	AddMember(type, L, "member", "addExperience", AddExperience, "(experience: integer, monsterLevel: integer = nil)",
	    "Adds experience to this player based on the current game mode", MemberKind::Method);
	type.property<&GetCharacterLevel, &SetCharacterLevel>("characterLevel");
	PutMemberDoc(type, L, "characterLevel", "number", "Character level (writeable)", MemberKind::ReadWrite);
	AddMember(type, L, "member", "addItem", AddItem, "(itemId: integer, count: integer = 1)", "Add an item to the player's inventory",
	    MemberKind::Method);
	AddMember(type, L, "member", "hasItem", HasItem, "(itemId: integer)", "Check if the player has an item with the given ID",
	    MemberKind::Method);
	AddMember(type, L, "member", "removeItem", RemoveItem, "(itemId: integer, count: integer = 1)", "Remove an item from the player's inventory",
	    MemberKind::Method);
	type.method<&RestoreFullLife>("restoreFullLife");
	PutMemberDoc(type, L, "restoreFullLife", "()", "Restore player's HP to maximum", MemberKind::Method);
	type.method<&RestoreFullMana>("restoreFullMana");
	PutMemberDoc(type, L, "restoreFullMana", "()", "Restore player's mana to maximum", MemberKind::Method);
	type.readonly<&GetMana>("mana");
	PutMemberDoc(type, L, "mana", "number", "Current mana (readonly)", MemberKind::ReadOnly);
	type.readonly<&GetMaxMana>("maxMana");
	PutMemberDoc(type, L, "maxMana", "number", "Maximum mana (readonly)", MemberKind::ReadOnly);
}

void BuildPlayerModule(lua_State *L, int table)
{
	// Made absolute because the pushes below would shift what a relative index such as -1 refers
	// to.
	table = lua_absindex(L, table);
	InitPlayerUserType(L);
	// `self` is stored as a function and not as a value, so each call looks up the local player of
	// that moment.
	lua_pushcfunction(L, PushSelf);
	lua_setfield(L, table, "self");
	PutSignatureAndDoc(L, table, "self", "()", "The current player");
	luabind::set_function<&ScriptWalkTo>(L, table, "walk_to");
	PutSignatureAndDoc(L, table, "walk_to", "(x: integer, y: integer)", "Walk to the given coordinates");
}

void RegisterPlayerScriptModule()
{
	// Only hands over the builder; the module's table is filled when BuildPlayerModule is called
	// with it.
	RegisterLuaModule({ .name = "morvellianz.player", .build = BuildPlayerModule });
}

} // namespace morvellian
