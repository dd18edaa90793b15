#pragma once
// The monsters module of the scripts ("morvellianz.monsters"): the `Monster` type, and the monster
// tables' functions "addMonsterDataFromTsv" (path) and "addUniqueMonsterDataFromTsv" (path), which read the
// rows of a data file into the monster type or unique monster table. The path must be a Lua string; a
// wrong kind is a Lua error in the calling script and loads nothing. A file that cannot be added (missing,
// a field that does not parse, a new id already taken, more than 200 types) raises a Lua error with the
// file's path and the reader's message and leaves both tables as they were; the game's own files stay
// fatal.
struct lua_State;

namespace morvellian {

/// Stores both functions with their signature entries in the table at the stack index.
void SetMonsterDataScriptFunctions(lua_State *L, int table);
/// Registers the `Monster` type, then fills the module table at the stack index.
void BuildMonstersModule(lua_State *L, int table);
/// Registers the module under "morvellianz.monsters".
void RegisterMonsterScriptModule();

} // namespace morvellian
