#pragma once
// The Survivors mode's and the main menu's services that the start-up and the game loop call, and the
// Survivors run flags that the host interface and level building read.
//
// Callers reach them through `GetSurvivorsServices()`. Least forms until the mode and the menu exist: no Survivors
// run is ever active, and the main menu has no screens: it plays new single-player games one after the
// other (through the game's session runner, `SetGameSessionRunner`) until a game asks to leave the
// program. Tests install a recording implementation with `SetSurvivorsServices`.
#include <cstdint>

namespace morvellian {

/// True while a Survivors run is active; true while its sector map is. The run sets the flags; until the
/// mode exists nothing does, and tests set them directly.
bool IsSurvivorsMode();
bool HasSurvivorsSectorMap();
extern bool SurvivorsModeActive;
extern bool SurvivorsSectorMapActive;

/// Plays the game sessions of one menu choice; true to stay in the program.
using GameSessionRunner = bool (*)(bool newGame, bool singlePlayer);
/// Installs the runner the least main menu plays with; the game installs its own before the menu runs.
void SetGameSessionRunner(GameSessionRunner runner);

class SurvivorsServices {
public:
	virtual ~SurvivorsServices() = default;

	/// The main menu loop; returns when the user leaves the program.
	virtual void RunMainMenu();

	virtual bool IsSurvivorsMode();
	virtual bool IsSurvivorsCampMode() { return false; }
	virtual bool IsSurvivorsRunWon() { return false; }
	virtual bool IsSurvivorsTravelPending() { return false; }
	virtual bool IsSurvivorsWorldHeld() { return false; }
	virtual bool IsSurvivorsDraftPending() { return false; }
	virtual void SurvivorsTick() { }
	virtual void SurvivorsFrameUpdate() { }
	virtual void SurvivorsAfterGame() { }
	/// A monster (index below 200) that the mode handles itself, which the monster tick skips. Least: none.
	virtual bool IsMonsterMarkedForSector(int monster) { (void)monster; return false; }
	/// True when the cooperative gear may proceed.
	virtual bool SurvivorsAuthorityGate() { return true; }
	/// The level is laid out in Survivors sectors, which get no objects when the level is built. Least:
	/// never.
	virtual bool UsesSurvivorsSectorLayout() { return false; }
	/// Whether the mode lets a missile kind be created. Least: every kind.
	virtual bool IsMissileAllowed(int missile) { (void)missile; return true; }

	// Level loading.
	/// The seed of a level, adjusted for the run's sectors.
	virtual uint32_t SurvivorsLevelSeed(uint32_t seed) { return seed; }
	virtual void AdjustViewPosition() { }
	/// Runs after a level has loaded.
	virtual void OnLevelLoaded() { }
};

SurvivorsServices &GetSurvivorsServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
SurvivorsServices *SetSurvivorsServices(SurvivorsServices *services);

} // namespace morvellian
