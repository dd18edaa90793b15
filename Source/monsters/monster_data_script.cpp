#include "monsters/monster_data_script.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <luabind/luabind.hpp>

#include "data/services.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_modules.hpp"
#include "data/data_file.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_rows_services.hpp"
#include "monsters/monster_script_events.hpp"

namespace morvellian {

namespace {

/// Runs the load with the data layer's errors thrown (the script gets them as Lua errors naming the
/// file) and both monster tables, the added ids and the sprite names put back as they were when it fails.
template <typename Load>
void AddRowsForScript(std::string_view path, Load &&load)
{
	const std::vector<MonsterTypeRecord> savedTypes = MonsterTypeTable;
	const std::vector<UniqueMonsterRecord> savedUniques = UniqueMonsterTable;
	const StringMap<int16_t> savedIds = ExtraMonsterTypeIds;
	const std::size_t sprites = MonsterSpriteNames.size();
	try {
		RunWithDataErrorsThrown(load);
	} catch (const DataLoadFailed &failure) {
		MonsterTypeTable = savedTypes;
		UniqueMonsterTable = savedUniques;
		ExtraMonsterTypeIds = savedIds;
		MonsterSpriteNames.resize(sprites);
		throw std::runtime_error(std::string(path) + ": " + failure.what());
	}
}

void AddMonsterTypesFromFile(std::string_view path)
{
	AddRowsForScript(path, [path] {
		DataFile file = LoadDataFileOrDie(path);
		ReadMonsterTypeRecords(file, path, true);
	});
}

void AddUniqueMonstersFromFile(std::string_view path)
{
	AddRowsForScript(path, [path] {
		DataFile file = LoadDataFileOrDie(path);
		ReadUniqueMonsterRecords(file, path);
	});
}

} // namespace

void SetMonsterDataScriptFunctions(lua_State *L, int table)
{
	BindWithSignature<&AddMonsterTypesFromFile>(L, table, "addMonsterDataFromTsv", "(path: string)");
	BindWithSignature<&AddUniqueMonstersFromFile>(L, table, "addUniqueMonsterDataFromTsv", "(path: string)");
}

void BuildMonstersModule(lua_State *L, int table)
{
	table = lua_absindex(L, table);
	InitMonsterUserType(L);
	SetMonsterDataScriptFunctions(L, table);
}

void RegisterMonsterScriptModule()
{
	RegisterLuaModule({ .name = "morvellianz.monsters", .build = BuildMonstersModule });
}

} // namespace morvellian
