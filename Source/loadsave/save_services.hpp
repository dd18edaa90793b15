#pragma once
// The save games' services that the game loop calls: whether a saved game exists and is to be loaded,
// the hero, stash and Survivors saves.
//
// Callers reach them through `GetSaveServices()`. The two flags are real state; the writers are the least the game
// needs until the save area exists: nothing is written, and the Survivors save reports that it failed,
// so no caller believes gear was stored. Tests install a recording implementation with
// `SetSaveServices`.
#include <expected>
#include <string>

namespace morvellian {

class SaveServices {
public:
	virtual ~SaveServices() = default;

	/// The current hero has a saved game that can be loaded.
	bool SavedGameAvailable = false;
	/// The game starts from the saved game.
	bool loadGameRequested = false;

	virtual void SaveHeroToArchive(bool withLevelData) { (void)withLevelData; }
	virtual void WriteStash() { }
	/// The periodic hero save, at most every 60000 ms unless forced.
	virtual void SaveHeroIfDue(bool force) { (void)force; }
	virtual bool HasSurvivorsSave() { return false; }
	virtual bool SaveSurvivorsGameAtomically() { return false; }

	// Level changes. Least: there is no save archive, so no level state is kept and no saved game loads.
	/// Saves the current level's state into the save archive.
	virtual void SaveLevel() { }
	virtual void RemoveTemporaryLevelFiles() { }
	virtual std::expected<void, std::string> LoadSavedGame(bool firstLoad);
	virtual void LoadStash() { }
	/// Reads the spell hotkeys and the readied spell of the current slot's hero into the local player; a slot
	/// without them leaves the player as it is.
	virtual void LoadHotkeys() { }
	/// A saved state of the current level exists.
	virtual bool HasLevelSave() { return false; }
	virtual std::expected<void, std::string> LoadLevelState();
};

SaveServices &GetSaveServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
SaveServices *SetSaveServices(SaveServices *services);

} // namespace morvellian
