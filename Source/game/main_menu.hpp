#pragma once
// The core's front-end flow between games: the main-menu loop that the start-up runs once the data is
// loaded, what each main-menu entry starts (a game, the settings menu, the support and credits texts:
// menus/settings_menu.hpp, menus/text_screens.hpp), and the Survivors flow through the Campfire
// (game/campfire_menu.hpp). The main menu is a list screen (menus/list_screen.hpp) that the host's front
// end reads and drives like the player's input.
#include <cstdint>
#include <functional>

namespace morvellian {

/// The main menu's choices.
inline constexpr int MainMenuSinglePlayer = 1;
inline constexpr int MainMenuMultiPlayer = 2;
inline constexpr int MainMenuSupport = 3;
inline constexpr int MainMenuSettings = 4;
inline constexpr int MainMenuCredits = 5;
inline constexpr int MainMenuExit = 6;
inline constexpr int MainMenuAttract = 7;
inline constexpr int MainMenuSurvivors = 8;

/// What the menu starts and asks; an empty member is the game's own (tests install their own).
struct MainMenuHooks {
	/// A new game from the menu (through the hero selection); true to stay in the program.
	std::function<bool(bool singlePlayer)> startGame;
	/// `HasOverriddenAssets`.
	std::function<bool()> assetsOverridden;
};
/// Installs the hooks; returns the previous ones.
MainMenuHooks SetMainMenuHooks(MainMenuHooks hooks);

/// The main-menu loop; returns when the player exits or a game asks the program to quit.
void RunMainMenu();

/// Shows the main menu until an entry is chosen (a quit request is the exit entry) or it stays idle for 30
/// seconds (the attract choice); the choice.
int ShowMainMenu();

/// The "Multi Player" entry; true to stay in the menu, false to quit.
bool StartMultiPlayerGame();

/// The menu music after the track that played last (0 town .. 7 intro, 8 none).
[[nodiscard]] uint32_t NextMenuTrack(uint32_t last, bool expansion);
/// Starts the menu music chosen from the track that played last.
void PickMenuMusic();

/// Any asset came from an override or an override folder holds a script or a table: multiplayer and
/// cooperative games are refused.
[[nodiscard]] bool HasOverriddenAssets();

/// The Survivors flow of main-menu choice 8: the Campfire, then the hunt, the cooperative hunt or the camp
/// shop it chose, back to the Campfire after each; false when a game asked the program to quit.
bool RunSurvivorsFlow();

} // namespace morvellian
