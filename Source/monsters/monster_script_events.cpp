#include "monsters/monster_script_events.hpp"

#include <luabind/usertype.hpp>

#include "lua/lua_events.hpp"
#include "monsters/monster.hpp"

namespace morvellian {

namespace {

void *ResolveMonster(std::uint64_t slot)
{
	return slot < Monsters.size() ? &Monsters[slot] : nullptr;
}

struct DamageArguments {
	const Monster *monster;
	int32_t damage;
	uint8_t damageType;
};

} // namespace

void PushMonsterValue(lua_State *L, const Monster &monster)
{
	const luabind::usertype<Monster> type(L, "Monster");
	luabind::usertype<Monster>::push_handle(L, ResolveMonster, MonsterIndexOf(monster));
}

void LuaOnMonsterTakeDamage(Monster &monster, int32_t damage, uint8_t damageType)
{
	const DamageArguments arguments { &monster, damage, damageType };
	LuaTriggerEventWith(
	    "OnMonsterTakeDamage",
	    [](lua_State *L, const void *context) {
		    const auto &args = *static_cast<const DamageArguments *>(context);
		    PushMonsterValue(L, *args.monster);
		    lua_pushinteger(L, args.damage);
		    lua_pushinteger(L, args.damageType);
		    return 3;
	    },
	    &arguments);
}

} // namespace morvellian
