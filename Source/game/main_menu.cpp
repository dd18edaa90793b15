/*
 * Drives the front end between games through one loop that obtains a choice, runs its handler and
 * repeats until a handler asks to leave. The choice comes from an active demo or a host start
 * first, then from a lobby invite, and otherwise from the menu screen. Handlers that can start a
 * game return true to stay, which the loop inverts into its leave flag. Single-player, multiplayer
 * and Survivors starts all pass through the same helper, and the menu music is picked again after
 * a game that stays.
 */
#include "game/main_menu.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <SDL.h>

#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "game/campfire_menu.hpp"
#include "game/core_main.hpp"
#include "game/hero_start.hpp"
#include "game/main_menu_host_services.hpp"
#include "game/movie_playback.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/start_arguments.hpp"
#include "lobby/lobby_client.hpp"
#include "lobby/lobby_services.hpp"
#include "menus/frontend_background.hpp"
#include "menus/list_screen.hpp"
#include "menus/settings_menu.hpp"
#include "menus/text_screens.hpp"
#include "multiplayer/connection_choice.hpp"
#include "menus/engine_services.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

constexpr uint32_t AttractTimeoutMs = 30'000;
constexpr uint32_t ExitFadeMs = 350;

// Set once an invite link has opened the multiplayer entry. The loop only peeks at the link, so
// without this flag a link still present would choose multiplayer on every pass.
bool inviteHandled = false;
MainMenuHooks hooks;

std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

uint32_t MenuClockMs()
{
	// The deadline and its test must both read this clock. The host's value is cut to 32 bits, so
	// it wraps as SDL's does.
	return EmbeddedMode ? static_cast<uint32_t>(HostClockMs()) : SDL_GetTicks();
}

/// When the main menu gives way to the attract video unless an input comes first.
uint32_t frontEndIdleDeadline = 0;

void ResetFrontEndIdleDeadline()
{
	frontEndIdleDeadline = MenuClockMs() + AttractTimeoutMs;
}

/// The deadline has passed; the difference is read signed so that the clock may wrap.
bool FrontEndIdleDeadlinePassed()
{
	// For example, a reset at 4,294,960,000 wraps to a deadline of 22,704. The difference at that
	// moment reads as -30,000, not yet passed, and reaches 0 when the clock shows 22,704.
	return static_cast<int32_t>(MenuClockMs() - frontEndIdleDeadline) >= 0;
}

/// A new game from the menu; true to stay in the program.
bool StartGameFromMenu(bool singlePlayer)
{
	MultiplayerFlag = !singlePlayer;
	// Every multiplayer start from the menu asks for its game on the game selection screens.
	if (!singlePlayer)
		ForgetConnectionChoice();
	const bool stay = hooks.startGame ? hooks.startGame(singlePlayer) : RunMainMenuChoice(true, singlePlayer);
	SetFrontendScreen(FrontendScreenKind::None);
	return stay;
}

/// A message box: the title and the text over one "OK" entry, published as a screen of the kind it was
/// opened from; returns when the player dismisses it.
void UiTextOkDialog(std::string_view title, std::string_view text, FrontendScreenKind kind)
{
	const Rectangle &ui = GetUiRectangle();
	ListScreen box;
	box.texts.push_back({ std::string(title), { ui.x + 20, ui.y + 160, 600, 30 }, UiFlags::AlignCenter | UiFlags::ColorUiGold | UiFlags::FontSize24 });
	box.texts.push_back({ std::string(text), { ui.x + 20, ui.y + 210, 600, 60 }, UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12 });
	box.listTop = { ui.x + 20, ui.y + 300, 600, 19 };
	box.listFlags = UiFlags::AlignCenter | UiFlags::ColorUiGold | UiFlags::FontSize12;
	box.entries.push_back({ Translated("OK"), 0 });
	const FrontendScreenKind previous = SetFrontendScreen(kind);
	// How the list ended is not examined, so a quit request closes the box just as "OK" does.
	RunListScreen(box);
	RestoreFrontendScreen(previous);
}

/// The refusal of a multiplayer game with overridden assets.
void ShowOverriddenAssetsMessage(FrontendScreenKind kind)
{
	UiTextOkDialog(Translated("Multi Player Game"), Translated("Cannot play Multiplayer with overridden *.lua, *.tsv, or *.sol assets."), kind);
}

void FadeToBlack()
{
	// There is no gradual fade: one cleared frame is presented and then held for 350 ms.
	UiClearScreen();
	PresentFrame();
	GetEngineServices().SleepMilliseconds(ExitFadeMs);
}

void PlayAttract()
{
	GetEngineServices().StopMusic();
	PlayMovieFile(AshmournActive ? "gendata\\Ashmourn.smk" : "gendata\\vhorak1.smk", true);
	PickMenuMusic();
}

} // namespace

uint32_t NextMenuTrack(uint32_t last, bool expansion)
{
	// The base game cycles 7, 2, 3, 4 and back to 7; the expansion puts 5 and 6 after 4. Track 6,
	// the town track 0 and "none" (8) take the default and lead to 7.
	switch (last) {
	case 2: return 3;
	case 3: return 4;
	case 4: return expansion ? 5 : 7;
	case 5: return expansion ? 6 : 7;
	case 7: return 2;
	default: return 7;
	}
}

void PickMenuMusic()
{
	EngineServices &engine = GetEngineServices();
	engine.StartMusicStream(NextMenuTrack(engine.PlayingMusicTrack(), AshmournActive));
}

MainMenuHooks SetMainMenuHooks(MainMenuHooks installed)
{
	return std::exchange(hooks, std::move(installed));
}

bool HasOverriddenAssets()
{
	if (hooks.assetsOverridden)
		return hooks.assetsOverridden();
	return IsGameDataOverridden() || HasOverridingGameDataFiles();
}

int ShowMainMenu()
{
	const Rectangle &ui = GetUiRectangle();
	ListScreen menu;
	menu.texts.push_back({ std::string(ProductTitle), { ui.x + 20, ui.y + 160, 600, 30 }, UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12 });
	menu.listTop = { ui.x + 20, ui.y + 200, 600, 43 };
	menu.lineHeight = 43;
	menu.spacing = 0;
	menu.listFlags = UiFlags::AlignCenter | UiFlags::ColorUiGold | UiFlags::FontSize42;
	menu.entries = {
		{ Translated("Single Player"), MainMenuSinglePlayer },
		{ Translated("Survivors Mode"), MainMenuSurvivors },
		{ Translated("Multi Player"), MainMenuMultiPlayer },
		{ Translated("Settings"), MainMenuSettings },
		{ Translated("Support"), MainMenuSupport },
		{ Translated("Show Credits"), MainMenuCredits },
		{ Translated(AshmournActive ? "Exit Ashmourn" : "Exit Vhorak"), MainMenuExit },
	};
	// Must come before the list runs: a deadline left from an earlier visit, or the initial 0,
	// could already have passed and start the attract video at once.
	ResetFrontEndIdleDeadline();
	menu.onInput = ResetFrontEndIdleDeadline;
	menu.timedOut = FrontEndIdleDeadlinePassed;
	SetFrontendScreen(FrontendScreenKind::MainMenu);
	UiLoadBackground(MainMenuBackground);
	UiAddBackground(menu);
	const ListScreenResult result = RunListScreen(menu);
	UiFreeBackground();
	SetFrontendScreen(FrontendScreenKind::None);
	switch (result.end) {
	// The entry's value is returned, not its row: the second row has index 1 but yields
	// MainMenuSurvivors, 8.
	case ListScreenEnd::Chosen: return menu.entries[result.index].value;
	case ListScreenEnd::TimedOut: return MainMenuAttract;
	case ListScreenEnd::Quit: return MainMenuExit;
	case ListScreenEnd::Escape:
	case ListScreenEnd::Deleted: break;
	}
	// Zero matches no menu choice, so after Escape the main loop simply shows the menu again.
	return 0;
}

bool StartMultiPlayerGame()
{
	if (HasOverriddenAssets()) {
		ShowOverriddenAssetsMessage(FrontendScreenKind::MainMenu);
		// A refusal still counts as staying; no game ran, so the music is left as it is.
		return true;
	}
	const bool stay = StartGameFromMenu(false);
	if (stay)
		PickMenuMusic();
	return stay;
}

bool RunSurvivorsFlow()
{
	LoadSurvivorsProfile();
	while (CampfireMenu()) {
		// Copied so that the tests below agree even if the started game changes the shared choice.
		const int32_t choice = CampfireChoice;
		SetSurvivorsMode(true);
		SetSurvivorsCampMode(choice == CampfireCampShop);
		bool stay = true;
		if (choice == CampfireCoopHunt && HasOverriddenAssets()) {
			ShowOverriddenAssetsMessage(FrontendScreenKind::SurvivorsCamp);
		} else {
			// Only the cooperative hunt starts as multiplayer; the hunt and the camp shop run as
			// single player.
			stay = StartGameFromMenu(choice != CampfireCoopHunt);
			if (stay)
				PickMenuMusic();
		}
		// Leaving the mode records a run that was not recorded yet.
		SetSurvivorsMode(false);
		// Tested only after the mode is switched off, so a quit from inside a game also leaves
		// Survivors mode.
		if (!stay)
			return false;
	}
	return true;
}

void RunMainMenu()
{
	PickMenuMusic();
	while (true) {
		int choice;
		// While a demo is active this branch is taken on each pass without showing the menu, and
		// the host start is not queried.
		if (GetGameplayServices().IsDemoActive() || TakeHostHeroStart()) {
			choice = MainMenuSinglePlayer;
		} else if (!inviteHandled && !lobby::PeekLobbyInviteLink().empty()) {
			// Marked before the start, so an invite refused for overridden assets leads to the
			// menu next, not to the same refusal again.
			inviteHandled = true;
			choice = MainMenuMultiPlayer;
		} else {
			choice = ShowMainMenu();
		}
		bool leave = false;
		switch (choice) {
		case MainMenuSinglePlayer:
			if (!StartGameFromMenu(true))
				leave = true;
			else
				PickMenuMusic();
			break;
		case MainMenuMultiPlayer: leave = !StartMultiPlayerGame(); break;
		case MainMenuExit:
			FadeToBlack();
			leave = true;
			break;
		case MainMenuSettings: ShowSettingsMenu(); break;
		case MainMenuSupport: ShowSupportScreen(GetHostStartOptions().settingsDir); break;
		case MainMenuCredits: ShowCreditsScreen(); break;
		case MainMenuAttract: PlayAttract(); break;
		case MainMenuSurvivors: leave = !RunSurvivorsFlow(); break;
		default: break;
		}
		if (leave)
			break;
	}
	// Leaving the loop by any choice ends here, so the menu music stops for an exit and for a quit
	// from a game alike.
	GetEngineServices().StopMusic();
}

} // namespace morvellian
