#pragma once
// What the start-up, the game loop, the event handling, the action tables, the in-game menu and the hero
// choice take from the save games: whether the current hero has a saved game that can be loaded, and the
// list of the saved heroes and the creation and deletion of a hero in its save slot.
#include <functional>

#include "loadsave/save_services.hpp"
#include "saves/hero_slots.hpp"

namespace morvellian {

/// True when the current hero has a saved game that can be loaded; saving sets it, a new game clears it.
inline bool &HasLoadableSave()
{
	return GetSaveServices().SavedGameAvailable;
}

/// Reads the hero of every save slot, 0 to 98, and reports each to the callback.
inline void EnumerateSavedHeroes(const std::function<void(const HeroInfo &)> &callback)
{
	ForEachSavedHero([&](const HeroInfo &hero) {
		callback(hero);
		return true;
	});
}

/// Creates the hero and its archive in its save slot (0 to 98); false, with nothing written, otherwise.
inline bool CreateHeroInSlot(HeroInfo &hero)
{
	return CreateHero(hero);
}

/// Deletes the hero of its save slot.
inline bool DeleteHeroInSlot(const HeroInfo &hero)
{
	return DeleteHero(hero);
}

} // namespace morvellian
