#pragma once
// The items module of the scripts ("morvellianz.items"): the `Item` script type, nine read-only tables of
// the item enumerations' names (also globals of the same name), and "addItemDataFromTsv" and
// "addUniqueItemDataFromTsv" (path, baseMappingId), which append a data file's rows to the base or unique
// item table. A file that cannot be added (missing, without data rows, a field that does not parse, a
// mapping id already taken) raises a Lua error with the data reader's message and leaves the table as it
// was; the game's own tables stay fatal.
#include <lua.hpp>

namespace morvellian {

struct Item;

/// Registers the `Item` type on the state: its properties and methods with their documentation.
void InitItemUserType(lua_State *L);
/// Registers the shared `Point` type (x and y) on the state.
void InitPointUserType(lua_State *L);
/// Pushes a script-owned copy of the tile as a `Point`.
void PushPointValue(lua_State *L, int x, int y);
/// Pushes a script-owned copy of the item.
void PushItemValue(lua_State *L, const Item &item);
/// Fills the module table at the stack index.
void BuildItemsModule(lua_State *L, int table);
/// Registers the module under "morvellianz.items".
void RegisterItemScriptModule();

} // namespace morvellian
