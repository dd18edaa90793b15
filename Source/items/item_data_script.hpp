#pragma once
// The item tables' functions for mod scripts: "addItemDataFromTsv" (path, baseMappingId) and
// "addUniqueItemDataFromTsv" (path, baseMappingId) append the rows of a data file to the base or unique
// item table. The path must be a Lua string and the base mapping id a Lua integer (32-bit); a wrong kind
// is a Lua error in the calling script and loads nothing.
struct lua_State;

namespace morvellian {

/// Stores both functions in the table at the stack index (the items module of the scripting layer).
void SetItemDataScriptFunctions(lua_State *L, int table);

} // namespace morvellian
