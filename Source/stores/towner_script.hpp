#pragma once
// The script module "morvellianz.towners": `addDialogOption` (townerName, getLabel, onSelect) adds an
// option to a towner's talk menu (getLabel runs each time the menu opens: a string shows the option, nil
// or anything else hides it; onSelect runs when the player picks it; both must be callable, nil is
// refused), and per towner type of the town's towner data, under its short name ("rurozeva" ...), a table
// whose `position` () gives the tile of that towner on the current level (two integers) or nil. The module
// is built when the scripting runtime starts, before the town's towner data is loaded; the towner tables
// are added once the town has placed its towners (`AddTownerScriptTables`).
struct lua_State;

namespace morvellian {

/// Fills the module table at `table`: the towner tables of the towner data held now, then
/// `addDialogOption`, each with its documentation entries.
void LuaTownersModule(lua_State *L, int table);
/// Adds the towner tables that the running runtime's module lacks for the towner data held now.
void AddTownerScriptTables();
/// Registers the module with the scripting runtime; every option is cleared before the runtime closes.
void RegisterTownerScriptModule();

} // namespace morvellian
