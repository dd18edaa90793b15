#pragma once
// The monster tables' functions for mod scripts: "addMonsterDataFromTsv" (path) and
// "addUniqueMonsterDataFromTsv" (path) read the rows of a data file into the monster type or unique
// monster table. The path must be a Lua string; a wrong kind is a Lua error in the calling script and
// loads nothing.
struct lua_State;

namespace morvellian {

/// Stores both functions in the table at the stack index (the monsters module of the scripting layer).
void SetMonsterDataScriptFunctions(lua_State *L, int table);

} // namespace morvellian
