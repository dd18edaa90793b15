#pragma once
// For tests that start a game: SDL's event queue with the core's event type, the files the first
// transition and level load read (as loose files of an asset folder), and the layout step left out (the
// layout generators have their own tests and read level pieces that these files do not hold).
#include <string>

#include "fixtures/datatree/level_data.hpp"
#include <SDL.h>

#include "game/level_loading.hpp"
#include "game/level_transition.hpp"
#include "utils/paths.hpp"

namespace morvellian::test {

inline void NoLayout(uint32_t, uint8_t)
{
}

struct FirstLevelFixture {
	/// With `looseFiles` the files are written below a fresh asset folder; else they come from wherever the
	/// test puts them (an archive).
	explicit FirstLevelFixture(bool looseFiles = true)
	    : previousAssets(GetAssetsPath())
	    , previousLayout(SetLevelLayoutGenerator(NoLayout))
	{
		// As the display set-up does: the event queue that carries the transition's events.
		SDL_InitSubSystem(SDL_INIT_EVENTS);
		RegisterCoreEventType();
		if (looseFiles) {
			WriteLooseFiles(data.Dir("assets"), LevelDataMembers());
			SetAssetsPath(data.Folder("assets"));
		}
	}
	~FirstLevelFixture()
	{
		SetLevelLayoutGenerator(previousLayout);
		SetAssetsPath(previousAssets);
		FreeLevelGraphicsData();
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
	}
	FirstLevelFixture(const FirstLevelFixture &) = delete;
	FirstLevelFixture &operator=(const FirstLevelFixture &) = delete;

	DataTree data;
	std::string previousAssets;
	LevelLayoutGenerator previousLayout;
};

} // namespace morvellian::test
