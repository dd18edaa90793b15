/*
 * Settles which hero the coming game starts with and whether its saved game is continued, leaving
 * the answer in `CurrentSaveSlot` and the passed settings. `ChooseHeroForGame` takes the first
 * case that applies: the Survivors mode, a demo, a hero resolved from the host, then a dialog. The
 * dialogs reach hero storage only through callbacks, so the same dialog can work on the save slots
 * or on the remembered Survivors hero. `RunHeroSelection` comes later and only copies the
 * difficulty.
 */
#include "game/hero_choice.hpp"

#include <cstring>
#include <string_view>

#include "game/demo_playback.hpp"
#include "game/hero_dialogs.hpp"
#include "game/save_game_services.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/start_arguments.hpp"
#include "engine/lifecycle.hpp"
#include "menus/frontend_screen.hpp"
#include "multiplayer/game_data.hpp"
#include "options/options.hpp"
#include "saves/hero_slots.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_hero.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

HeroSelectionDialogs LeastDialogs;
ListHeroSelectionDialogs ListDialogs;
HeroSelectionDialogs *InstalledDialogs = nullptr;

HeroDialogCallbacks SaveStorageCallbacks()
{
	return {
		[](const std::function<bool(const HeroSummary &)> &report) { ForEachSavedHero(report); },
		[](HeroSummary &hero) { return CreateHeroInSlot(hero); },
		[](const HeroSummary &hero) { return DeleteHeroInSlot(hero); },
	};
}

// Listing reports nothing, so the list dialog goes straight to creating a hero. Creation looks the
// dialogs up when called, so an installed override of `RememberSurvivorsHero` is used even while
// the least dialogs run.
HeroDialogCallbacks SurvivorsCallbacks()
{
	return {
		[](const std::function<bool(const HeroSummary &)> &) {},
		[](HeroSummary &hero) { return GetHeroSelectionDialogs().RememberSurvivorsHero(hero); },
		[](const HeroSummary &) { return true; },
	};
}

} // namespace

// Leaves `slot` as it came in, which makes the hero of the starting slot the chosen one.
int HeroSelectionDialogs::RunHeroSelectMultiDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot)
{
	(void)callbacks;
	(void)slot;
	return HeroDialogNewGame;
}

int HeroSelectionDialogs::RunHeroSelectSingleDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot, int32_t &difficulty)
{
	(void)callbacks;
	(void)slot;
	(void)difficulty;
	return HeroDialogNewGame;
}

bool HeroSelectionDialogs::RememberSurvivorsHero(HeroSummary &hero)
{
	// `strnlen` keeps the read inside the buffer if the name fills it without a terminator. The
	// qualifier is needed because this member hides the free function of the same name.
	return morvellian::RememberSurvivorsHero(std::string_view(hero.name, strnlen(hero.name, sizeof(hero.name))), hero.heroClass);
}

HeroSelectionDialogs &GetHeroSelectionDialogs()
{
	return InstalledDialogs != nullptr ? *InstalledDialogs : ListDialogs;
}

HeroSelectionDialogs *SetHeroSelectionDialogs(HeroSelectionDialogs *dialogs)
{
	HeroSelectionDialogs *previous = InstalledDialogs;
	// Only the pointer is kept, so the caller must keep the object alive while it is installed.
	InstalledDialogs = dialogs;
	return previous;
}

bool ChooseHeroForGame(NewGameSettings &settings, bool multiplayer)
{
	HeroSelectionDialogs &dialogs = GetHeroSelectionDialogs();
	if (GetSurvivorsServices().IsSurvivorsMode()) {
		// The Campfire's hunt opens the hero selection, which lists no saved heroes and creates the hunter
		// (class and name) without a save; a hero named by the host is taken without it.
		const HostStartOptions &host = GetHostStartOptions();
		HeroSelectionDialogs &hunt = host.heroName.empty() || InstalledDialogs != nullptr ? dialogs : LeastDialogs;
		const HeroDialogCallbacks callbacks = SurvivorsCallbacks();
		int32_t difficulty = settings.difficulty;
		const int result = multiplayer ? hunt.RunHeroSelectMultiDialog(callbacks, CurrentSaveSlot.slot)
		                               : hunt.RunHeroSelectSingleDialog(callbacks, CurrentSaveSlot.slot, difficulty);
		// Runs before the check for backing out, so these two values are reset in that case too;
		// the dialog's difficulty is dropped.
		settings.difficulty = 0;
		CurrentSaveSlot.ContinueSavedGame = false;
		if (result == HeroDialogBack)
			return false;
		// A dialog that created no hero (the least one) leaves the host's requested hero, else a default one.
		if (!HasRememberedSurvivorsHero()) {
			HeroSummary hero;
			CopyUtf8Truncated(hero.name, host.heroName.empty() ? std::string_view("Hunter") : std::string_view(host.heroName), sizeof(hero.name));
			hero.heroClass = ParseHeroClassName(host.className);
			callbacks.createHero(hero);
		}
	} else if (GetGameplayServices().IsDemoActive()) {
		// The hero list is still read, as the dialog would.
		EnumerateSavedHeroes([](const HeroSummary &) {});
		CurrentSaveSlot.ContinueSavedGame = !DemoPlaysNewGame();
	} else if (!ResolveHostHero(&settings)) {
		Options &options = OptionsInstance();
		GameSpecificOptions &game = AshmournActive ? static_cast<GameSpecificOptions &>(options.Ashmourn) : options.Vhorak;
		OptionEntryInt<unsigned int> &remembered = multiplayer ? game.lastMultiplayerHero : game.lastSinglePlayerHero;
		// The dialog works on a copy, so backing out leaves both the current slot and the
		// remembered one unchanged.
		uint32_t slot = *remembered;
		const HeroDialogCallbacks callbacks = SaveStorageCallbacks();
		int result;
		if (multiplayer) {
			result = dialogs.RunHeroSelectMultiDialog(callbacks, slot);
		} else {
			int32_t difficulty = settings.difficulty;
			result = dialogs.RunHeroSelectSingleDialog(callbacks, slot, difficulty);
			if (result != HeroDialogBack) {
				// A result of 1 continues the save and 0 starts anew; 3 skips both assignments.
				settings.difficulty = difficulty;
				CurrentSaveSlot.ContinueSavedGame = result == HeroDialogContinue;
			}
		}
		if (result == HeroDialogBack)
			return false;
		CurrentSaveSlot.slot = slot;
		remembered.SetValue(slot);
	}
	SetFrontendScreen(FrontendScreenKind::GameStart);
	return true;
}

bool RunHeroSelection(GameData *gameData)
{
	// Null is accepted and nothing is recorded.
	if (gameData != nullptr)
		gameData->difficulty = static_cast<uint8_t>(GameDifficulty);
	return true;
}

} // namespace morvellian
