#include "game/hero_start.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "engine/lifecycle.hpp"
#include "game/game_loop.hpp"
#include "game/hero_choice.hpp"
#include "host_interface/core_services.hpp"
#include "lobby/lobby_client.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_hero.hpp"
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

} // namespace

void MoveLocalHeroToSlot(uint8_t slot)
{
	if (slot >= MaxPlrs)
		return;
	Player hero = MyPlayerId < PlayerTable.size() ? std::move(PlayerTable[MyPlayerId]) : Player {};
	ResetPlayerTable(MaxPlrs);
	MyPlayerId = slot;
	PlayerTable[slot] = std::move(hero);
	SetLocalPlayer(&PlayerTable[slot]);
}

size_t GamePlayerTableLength()
{
	if (MultiplayerFlag)
		return MaxPlrs;
	// A Survivors run is played alone unless the solo party is asked for (set, even empty).
	if (IsSurvivorsMode() && std::getenv("SK_QUILLIMAR_SOLO_PARTY") == nullptr)
		return 1;
	return 3;
}

void GameSetup()
{
	if (!chosenHero)
		return;
	MyPlayerId = 0;
	ResetPlayerTable(GamePlayerTableLength());
	// A new game's party: no orders, addressees or hired companions until the hero's save brings them.
	ResetCompanionOrders();
	ResetCompanionAddressee();
	ClearCompanionSlots();
	Player &hero = PlayerTable[MyPlayerId];
	SetLocalPlayer(&hero);
	CurrentSaveNumber = chosenHero->saveNumber;
	// The hero comes back from its slot with its items; a new game starts it in town.
	LoadHeroFromSlot(chosenHero->saveNumber, hero);
	hero._pActive = true;
	if (!CurrentSaveSlot.ContinueSavedGame) {
		hero.plrlevel = 0;
		hero._pOnSetLevel = false;
		hero.position.tile = hero.position.future = hero.position.old = TownStartTile;
	}
}

bool RunMainMenuChoice(bool newGame, bool singlePlayer)
{
	NewGameSettings settings;
	settings.difficulty = GameDifficulty;
	// Backing out of the hero selection goes back to the menu without a game.
	if (!ChooseHeroForGame(settings, !singlePlayer))
		return true;
	chosenHero = SavedHeroInSlot(CurrentSaveSlot.slot);
	// A Survivors game plays the remembered Survivors hero, which has no save file.
	if (IsSurvivorsMode() && HasRememberedSurvivorsHero()) {
		HeroSummary hero;
		hero.saveNumber = CurrentSaveSlot.slot;
		CopyUtf8Truncated(hero.name, RememberedSurvivorsHeroName(), sizeof(hero.name));
		hero.heroClass = RememberedSurvivorsHeroClass();
		hero.level = 1;
		chosenHero = hero;
	}
	// A lobby game this machine creates announces the chosen hero as its host character.
	if (!singlePlayer && chosenHero)
		lobby::SetLobbyHostCharacter(std::string(chosenHero->name, strnlen(chosenHero->name, sizeof(chosenHero->name))));
	GameDifficulty = settings.difficulty;
	newGame = newGame && !CurrentSaveSlot.ContinueSavedGame;
	if (chosenHero)
		LogInfo("Starting a {} game with {}", singlePlayer ? "single-player" : "multiplayer",
		    std::string_view(chosenHero->name, strnlen(chosenHero->name, sizeof(chosenHero->name))));
	GameSetup();
	return RunGameSessions(newGame, singlePlayer);
}

} // namespace morvellian
