#pragma once
// The save services the game loop calls (loadsave/save_services.hpp), built on the save records: the hero
// and game saves, the level saves on level changes, loading a saved game and a visited level, and the
// stash. `InstallSaveGames` puts them in the services' slot; the game calls it at start-up with the hooks
// loading needs of it.
#include "saves/game_file.hpp"

namespace morvellian {

void InstallSaveGames(const SavedGameHooks &hooks);

} // namespace morvellian
