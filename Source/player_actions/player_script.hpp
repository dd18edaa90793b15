#pragma once
// The player module of the scripts ("morvellianz.player") and the `Player` script type.
//
// `Player` values are the checked handles of players/player_script_events.hpp: each access finds the
// record of the game in progress again and raises once that game has closed. Members: name, id (the
// player's slot), position (a copy), characterLevel (writeable), mana and maxMana (whole points), and
// addExperience, addItem, hasItem, removeItem, restoreFullLife and restoreFullMana. `addItem` refuses an
// id outside the loaded base item table with a Lua error that names it.
//
// The module: `self()` gives the local player, nil while no game is in progress; `walk_to(x, y)` sends
// the local player's walk command for the tile (each coordinate's low 8 bits) and does nothing while no
// game is in progress.
#include <lua.hpp>

namespace morvellian {

/// Registers the `Player` type on the state: its members with their documentation.
void InitPlayerUserType(lua_State *L);
/// Fills the module table at the stack index.
void BuildPlayerModule(lua_State *L, int table);
/// Registers the module under "morvellianz.player".
void RegisterPlayerScriptModule();

} // namespace morvellian
