#pragma once
// What the start-up, the game loop, the event handling, the action tables and the in-game menu take from
// the save games: whether the current hero has a saved game that can be loaded.
#include "loadsave/save_services.hpp"

namespace morvellian {

/// True when the current hero has a saved game that can be loaded; saving sets it, a new game clears it.
inline bool &HasLoadableSave()
{
	return GetSaveServices().SavedGameAvailable;
}

} // namespace morvellian
