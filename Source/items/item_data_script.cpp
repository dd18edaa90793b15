/*
 * Binds the two TSV loaders of the item tables into a Lua table the caller supplies.
 */
#include "items/item_data_script.hpp"

#include <luabind/luabind.hpp>

#include "items/item_data.hpp"

namespace morvellian {

void SetItemDataScriptFunctions(lua_State *L, int table)
{
	luabind::set_function<&AddItemDataFromTsv>(L, table, "addItemDataFromTsv");
	luabind::set_function<&AddUniqueItemDataFromTsv>(L, table, "addUniqueItemDataFromTsv");
}

} // namespace morvellian
