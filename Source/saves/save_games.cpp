/*
 * Adapts the game loop's save interface to the save functions of this namespace. InstallSaveGames
 * registers the hooks and the one adapter object; from then on each service call is forwarded,
 * with level saving and lookup first checking whether visited levels can be restored.
 */
#include "saves/save_games.hpp"

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "players/player.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/hero_slots.hpp"
#include "saves/level_files.hpp"
#include "saves/stash_file.hpp"

namespace morvellian {

namespace {

class SavedGames final : public SaveServices {
public:
	// The namespace qualifier matters: an unqualified call would find this member first and call
	// itself. The same holds for LoadStash and LoadHotkeys below.
	void SaveHeroToArchive(bool withLevelData) override { morvellian::SaveHeroToArchive(withLevelData); }
	void WriteStash() override { WriteStashIfChanged(); }
	void SaveHeroIfDue(bool force) override { morvellian::SaveHeroIfDue(force, HostOrSdlTicks()); }
	void SaveLevel() override
	{
		if (CanRestoreVisitedLevels())
			SaveCurrentLevel();
	}
	void RemoveTemporaryLevelFiles() override { DeleteTempLevels(); }
	std::expected<void, std::string> LoadSavedGame(bool firstLoad) override { return LoadSavedGameFile(firstLoad); }
	void LoadStash() override { morvellian::LoadStash(); }
	void LoadHotkeys() override { morvellian::LoadHotkeys(); }
	bool HasLevelSave() override
	{
		if (!CanRestoreVisitedLevels())
			return false;
		// Multiplayer looks for the level's file, while a solo game relies on the hero's visited
		// flags.
		if (MultiplayerFlag)
			return LevelFileExists();
		const Player *local = LocalPlayer();
		if (local == nullptr)
			return false;
		const uint8_t level = OnSetLevel ? SetLevelId : CurrentLevel;
		// Keeps the index within the visited tables.
		if (level >= NumLevels)
			return false;
		return OnSetLevel ? local->_pVisitedSetLevels[level] : local->_pVisitedLevels[level];
	}
	std::expected<void, std::string> LoadLevelState() override { return LoadLevelFile(nullptr); }

private:
	static uint32_t HostOrSdlTicks() { return EmbeddedFlag ? static_cast<uint32_t>(HostClockMs()) : SDL_GetTicks(); }
};

// Static lifetime keeps the registered pointer valid while the game runs.
SavedGames savedGames;

} // namespace

void InstallSaveGames(const SavedGameHooks &hooks)
{
	SetSavedGameHooks(hooks);
	SetSaveServices(&savedGames);
}

} // namespace morvellian
