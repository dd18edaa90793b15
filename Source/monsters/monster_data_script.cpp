#include "monsters/monster_data_script.hpp"

#include <luabind/luabind.hpp>

#include "monsters/monster_data.hpp"

namespace morvellian {

void SetMonsterDataScriptFunctions(lua_State *L, int table)
{
	luabind::set_function<&AddMonsterDataFromTsv>(L, table, "addMonsterDataFromTsv");
	luabind::set_function<&AddUniqueMonsterDataFromTsv>(L, table, "addUniqueMonsterDataFromTsv");
}

} // namespace morvellian
