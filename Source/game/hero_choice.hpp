#pragma once
// The hero's choice before a game: in the Survivors mode the mode's own hero selection, during a demo's
// playback the saved game without a dialog, with a hero named by the host that hero, otherwise the front
// end's single-player or multiplayer hero selection starting on the hero last used there. The classic game
// and the expansion, single player and multiplayer each remember their own last hero.
#include <cstdint>
#include <functional>

#include "host_interface/core_services.hpp"

namespace morvellian {

/// What a hero selection dialog may do with the save storage.
struct HeroDialogCallbacks {
	/// Lists the saved heroes of slots 0..98 (the callback returns false to stop).
	std::function<void(const std::function<bool(const HeroSummary &)> &)> listHeroes;
	std::function<bool(HeroSummary &)> createHero;
	std::function<bool(const HeroSummary &)> deleteHero;
};

/// The dialog results.
inline constexpr int HeroDialogNewGame = 0;
inline constexpr int HeroDialogContinue = 1;
inline constexpr int HeroDialogBack = 3;

/// The front end's hero selection dialogs and the Survivors mode's hero. The base class holds the least
/// dialogs: each dialog takes the hero of the slot it starts on and starts a new game with it. Heroes are
/// chosen with the list dialogs (game/hero_dialogs.hpp) unless tests installed others; the Survivors hunt
/// runs them too, listing no saved heroes, so that the player creates the hunter, unless the host named a
/// hero ("--host-hero", "--host-class"), which the least dialogs take. A dialog that created no hero leaves
/// the host's requested hero, else a warrior named "Hunter"; the Survivors hero is remembered for the
/// process (survivors_hunt/survivors_hero.hpp).
class HeroSelectionDialogs {
public:
	virtual ~HeroSelectionDialogs() = default;
	/// Runs the multiplayer selection starting on `slot`; the chosen slot comes back in it.
	virtual int RunHeroSelectMultiDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot);
	/// As above, and the chosen difficulty.
	virtual int RunHeroSelectSingleDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot, int32_t &difficulty);
	virtual bool RememberSurvivorsHero(HeroSummary &hero);
};

HeroSelectionDialogs &GetHeroSelectionDialogs();
/// Installs the dialogs (null: the least ones); returns the previous ones.
HeroSelectionDialogs *SetHeroSelectionDialogs(HeroSelectionDialogs *dialogs);

/// Chooses the hero for the game about to start and whether its saved game is continued
/// (`CurrentSaveSlot`); false when the player backed out of the dialog (nothing is remembered then). On
/// true the front end shows the game start.
bool ChooseHeroForGame(NewGameSettings &settings, bool multiplayer);

struct GameData;
/// The hero-selection step of the network set-up for the game about to be created or joined. The main menu
/// choice has run `ChooseHeroForGame` before the game's sessions start, so the step records the difficulty
/// chosen there in the game info (byte 15) and reports the choice as made.
bool RunHeroSelection(GameData *gameData);

} // namespace morvellian
