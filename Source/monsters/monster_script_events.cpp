/*
 * Carries monsters across to Lua as handles instead of raw pointers. `PushMonsterValue` turns a
 * record into a key made from its table index, and `ResolveMonster` turns such a key back into a
 * record. The damage event uses the same path for its first argument.
 */
#include "monsters/monster_script_events.hpp"

#include <luabind/usertype.hpp>

#include "item_generation/item_script.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_events.hpp"
#include "monsters/monster.hpp"

namespace morvellian {

namespace {

// Gives null when the key yields no slot, so a handle kept by a script does not by itself lead to
// a record.
void *ResolveMonster(std::uint64_t key)
{
	const std::optional<uint32_t> slot = LuaGameHandleSlot(key, Monsters.size());
	return slot ? &Monsters[*slot] : nullptr;
}

using MonsterType = luabind::usertype<Monster>;

int GetPosition(lua_State *L)
{
	const Monster &monster = MonsterType::self(L, 1);
	PushPointValue(L, monster.position.tile.x, monster.position.tile.y);
	return 1;
}

size_t GetId(const Monster &monster) { return MonsterIndexOf(monster); }

// Bundles the event's values behind one pointer, because the callback that pushes them is a plain
// function with a `void *` context.
struct DamageArguments {
	const Monster *monster;
	int32_t damage;
	uint8_t damageType;
};

} // namespace

void InitMonsterUserType(lua_State *L)
{
	InitPointUserType(L);
	MonsterType type(L, "Monster");
	lua_pushcfunction(L, GetPosition);
	luabind::detail::add_member(L, "Monster", "get", "position");
	PutMemberDoc(type, L, "position", "Point", "Monster's current position (readonly)", MemberKind::ReadOnly);
	type.readonly<&GetId>("id");
	PutMemberDoc(type, L, "id", "integer", "Monster's unique ID (readonly)", MemberKind::ReadOnly);
}

void PushMonsterValue(lua_State *L, const Monster &monster)
{
	const luabind::usertype<Monster> type(L, "Monster");
	luabind::usertype<Monster>::push_handle(L, ResolveMonster, LuaGameHandleKey(static_cast<uint32_t>(MonsterIndexOf(monster))));
}

void LuaOnMonsterTakeDamage(Monster &monster, int32_t damage, uint8_t damageType)
{
	// This lives on the stack of the call, so the pointer handed over below must not be kept after
	// the function returns.
	const DamageArguments arguments { &monster, damage, damageType };
	LuaTriggerEventWith(
	    "OnMonsterTakeDamage",
	    [](lua_State *L, const void *context) {
		    const auto &args = *static_cast<const DamageArguments *>(context);
		    PushMonsterValue(L, *args.monster);
		    lua_pushinteger(L, args.damage);
		    lua_pushinteger(L, args.damageType);
		    // The count must match the pushes above, and their order is the order in which
		    // handlers receive the arguments: monster, damage, type.
		    return 3;
	    },
	    &arguments);
}

} // namespace morvellian
