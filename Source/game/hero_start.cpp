#include "game/hero_start.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/lifecycle.hpp"
#include "game/game_loop.hpp"
#include "hostinterface/core_services.hpp"
#include "hostinterface/start_arguments.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

/// The town tile on which a new game's hero in slot 0 starts.
constexpr WorldTilePosition TownStartTile { 75, 68 };

std::optional<HeroSummary> chosenHero;

std::optional<HeroSummary> SavedHeroInSlot(uint32_t slot)
{
	std::optional<HeroSummary> found;
	ForEachSavedHero([&](const HeroSummary &hero) {
		if (hero.saveNumber != slot)
			return true;
		found = hero;
		return false;
	});
	return found;
}

size_t PlayerTableLength()
{
	if (MultiplayerFlag)
		return MaxPlrs;
	if (IsSurvivorsMode() && std::getenv("SK_QUILLIMAR_SOLO_PARTY") == nullptr)
		return 1;
	return 3;
}

} // namespace

void SetUpChosenHero()
{
	if (!chosenHero)
		return;
	MyPlayerId = 0;
	ResetPlayerTable(PlayerTableLength());
	Player &hero = PlayerTable[MyPlayerId];
	const uint8_t heroClass = chosenHero->heroClass < GetNumPlayerClasses() ? chosenHero->heroClass : 0;
	CreatePlayer(hero, heroClass);
	CopyUtf8Truncated(hero._pName, std::string_view(chosenHero->name, strnlen(chosenHero->name, sizeof(chosenHero->name))), sizeof(hero._pName));
	hero._pActive = true;
	hero.plrlevel = 0;
	hero._pOnSetLevel = false;
	hero.position.tile = hero.position.future = hero.position.old = TownStartTile;
	SetLocalPlayer(&hero);
}

bool RunMainMenuChoice(bool newGame, bool singlePlayer)
{
	if (ConsumeHostStartRequest()) {
		singlePlayer = true;
		NewGameSettings settings;
		if (ResolveHostHero(&settings)) {
			chosenHero = SavedHeroInSlot(CurrentSaveSlot.slot);
			GameDifficulty = settings.difficulty;
			newGame = !CurrentSaveSlot.continueSavedGame;
			if (chosenHero)
				LogInfo("Starting a single-player game with {}", std::string_view(chosenHero->name, strnlen(chosenHero->name, sizeof(chosenHero->name))));
		}
	}
	SetUpChosenHero();
	return RunGameSessions(newGame, singlePlayer);
}

} // namespace morvellian
