#pragma once
// The Survivors mode's and the main menu's services that the start-up and the game loop call.
//
// Callers reach them through `GetSurvivorsServices()`. Least forms until the mode and the menu exist: no Survivors
// run is ever active, and the main menu has no screens: it plays new single-player games one after the
// other until a game asks to leave the program. Tests install a recording implementation with
// `SetSurvivorsServices`.
#include <cstdint>

namespace morvellian {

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
	/// True when the cooperative gear may proceed.
	virtual bool SurvivorsAuthorityGate() { return true; }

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
