#pragma once
// The script module "morvellianz.towners": `addDialogOption` (townerName, getLabel, onSelect) adds an
// option to a towner's talk menu. getLabel runs each time the menu opens (a string shows the option, nil
// or anything else hides it), onSelect when the player picks it. The module is built when the scripting
// runtime starts, while the town's towner data is not loaded yet, so it holds no towner tables of its own.
struct lua_State;

namespace morvellian {

/// Puts `addDialogOption` with its signature and description into the module table at `table`.
void SetTownerScriptFunctions(lua_State *L, int table);
/// Registers the module with the scripting runtime; every option is cleared before the runtime closes.
void RegisterTownerScriptModule();

} // namespace morvellian
