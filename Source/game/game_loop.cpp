/*
 * Plays one game after another until the player goes back to the menus or quits, and drives the
 * single loop inside each game. Control passes from `RunGameSessions` to `RunGameLoop`, which sets
 * the game up, loops while `GameRunning` holds and then tears everything down. A pass of the loop
 * first drains the events, then either runs the due ticks or, when none are due, takes an input
 * step and serves the network. Shared flags carry the outcome back: `KeepRunningAfterGame` and
 * `ReturnToMainMenu`, set by the loop or by the menu's actions, decide whether another session
 * starts.
 */
#include "game/game_loop.hpp"

#include "companions/hireling_upkeep.hpp"
#include "game/gameplay_module_services.hpp"
#include "game/mouse_repeat_services.hpp"
#include "game/net_game_services.hpp"
#include "game/save_game_services.hpp"
#include "game/world_module_services.hpp"
#include "saves/save_edition.hpp"

#include <optional>

#include <SDL.h>

#include "companions/companion_bridge.hpp"
#include "controls/virtual_gamepad.hpp"
#include "first_person/first_person.hpp"
#include "floor/floor_items.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "menus/engine_services.hpp"
#include "view/view_geometry.hpp"
#include "game/game_ticks.hpp"
#include "game/level_loading.hpp"
#include "game/level_transition.hpp"
#include "game/mouse_commands.hpp"
#include "game/remote_commands.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/core_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "lobby/lobby_services.hpp"
#include "lua/lua_events.hpp"
#include "lua/lua_runtime.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object_services.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "players/player_services.hpp"
#include "sound/sound_video_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "world/world_services.hpp"

namespace morvellian {

// A reference, not a copy: whoever reads `GameLoop.runGame` sees a write made here at once.
bool &GameRunning = GameLoop.runGame;
bool KeepRunningAfterGame = false;
bool ReturnToMainMenu = false;
bool ProcessPlayers = true;
uint32_t GameTickCount = 0;
bool PlayEnding = false;

namespace {

/// Set while the provider selection runs (the network start reads it).
bool SelectProvider = false;

// Moves the palette by one step for the level types that have moving colours and leaves the others
// alone. `RunGameLoop` calls it only after ticks that ran, with the option on and no pause.
void CycleLevelPalette()
{
	switch (CurrentLevelType) {
	case DTYPE_CAVES:
		// `SetLevelId` is compared only while `OnSetLevel` holds, so an ordinary cave level keeps
		// the plain colour cycle.
		if (OnSetLevel && GetWorldServices().QuestSetLevelId(QuestPoisonedWater) == SetLevelId)
			GetPlayerServices().CyclePoisonedWaterPalette();
		else
			GetEngineServices().CyclePaletteColors();
		break;
	case DTYPE_HELL:
		CycleHellPalette();
		break;
	case DTYPE_HIVE:
		GetEngineServices().CycleHivePalette();
		break;
	case DTYPE_CRYPT:
		GetEngineServices().CycleCryptPalette();
		break;
	default:
		break;
	}
}

// Brings in what the game needs before its first frame, then clears the input state left from
// before. `GameLoopTearDown` frees the art loaded here, so a new load needs its counterpart there.
void GameLoopSetUp(ProgressMode firstTransition)
{
	GetGameplayServices().NotifyGameLoopStart();
	// Stays released for the whole of the set-up and level load; `RunGameLoop` takes it back just
	// before the loop starts.
	SetNetMutexReleased(true);
	GetEngineServices().UpdateViewSize();
	// Cleared so that an ending asked for in an earlier game is not played after this one.
	PlayEnding = false;
	GetItemServices().LoadCursorGraphics();
	GetEngineServices().StopMusic();
	GetGameplayServices().LoadBarArt();
	// A game brings the crypt pedestal's stored item anew.
	ForgetCornerStoneItem();
	RunLevelTransition(firstTransition);
	LoadGameMenuArt();
	GetItemServices().ResetCursorTargets();
	ResetPadDispatch();
	ResetPointerStick();
	ClearTimeoutOverlay();
	// A button held while the level loaded must not go on repeating its last command in the new
	// game.
	MouseButtonHeld = 0;
	LastMouseCommand = 0;
	GetEngineServices().ShowDisplayNotice();
}

// Leaves the game in a fixed order: saves while the hero is still loaded, a last empty frame, the
// old event handler, and only then the freeing of the art that drawing uses.
void GameLoopTearDown(EventHandler previousHandler)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	MultiplayerServices &multiplayer = GetMultiplayerServices();
	if (survivors.IsSurvivorsMode() && MultiplayerFlag && multiplayer.IsAsyncNetActive() && multiplayer.IsWorldAuthority()) {
		// A refusal here is only reported to the player; the tear-down goes on all the same.
		if (!survivors.SurvivorsAuthorityGate()) {
			GetGameplayServices().AddPlayerMessageTimed(
			    TranslateText("Cooperative gear could not be saved before leaving. Check the shared save folder."), 0x20000);
		}
	}
	if (GetSurvivorsServices().IsSurvivorsMode() && !MultiplayerFlag && LocalPlayer() != nullptr) {
		// The item on the cursor goes to the inventory before the save is written, so the save
		// finds it there.
		if (GetItemServices().IsHoldingItem())
			GetItemServices().PlaceHeldItemInInventory();
		GetSaveServices().SaveSurvivorsGameAtomically();
	}
	LeaveFirstPersonView();
	GetLobbyServices().EndUsageSession();
	GetGameplayServices().NotifyGameLoopEnd();
	// Multiplayer writes the hero and the stash on leaving. An ordinary single-player game writes
	// neither here and keeps what its last save holds.
	if (MultiplayerFlag) {
		GetSaveServices().SaveHeroToArchive(false);
		GetSaveServices().WriteStash();
	}
	GetEngineServices().PaletteFadeOut(8);
	GetItemServices().ChangeCursor(CursorNone);
	GetEngineServices().ClearScreenBuffer();
	GetMenuServices().RedrawEverything();
	GetEngineServices().RenderModalFrame();
	ReleaseAllPadActions();
	InstallEventHandler(previousHandler);

	GetGameplayServices().FreeBarArt();
	GetMenuServices().FreeControlPanel();
	GetItemServices().FreeInventoryArt();
	FreeGameMenuArt();
	GetMenuServices().FreeTextPanels();
	GetMenuServices().FreeSpellPanels();
	GetItemServices().FreeStores();
	// Runs over the whole player table, not just the players present, so the graphics of someone
	// who left earlier are covered too.
	for (int player = 0; player < MaxPlrs; player++)
		GetPlayerServices().FreePlayerGraphics(player);
	GetItemServices().FreeCursorGraphics();
	FreeLevelResources();

	GetEngineServices().StopStreamedSpeech();
	GetEngineServices().StopMusic();
	// The ending plays last, after the level's resources are freed and the music is stopped. The
	// flag is cleared first, so one request plays it once.
	if (PlayEnding) {
		PlayEnding = false;
		GetWorldServices().PlayGameEnding();
	}
}

/// The steps of `BeginGameTick`, also run in the loop's idle passes.
bool GameTickInput()
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	survivors.SurvivorsFrameUpdate();
	// The Survivors update above runs even in this pause; the pointer and the targets stand still.
	if (PauseMode == 2)
		return false;
	// A pending Survivors choice holds back the pointer, target and repeat steps but still lets
	// the game advance, unless the single-player menu is open.
	if (!GetItemServices().IsVisualStoreOpen()
	    && (survivors.IsSurvivorsDraftPending() || survivors.IsSurvivorsRunOver() || survivors.IsSurvivorsTravelPending())) {
		GetMenuServices().RedrawViewport();
		return !(!MultiplayerFlag && IsGameMenuOpen());
	}
	MovePointerWithStick();
	FirstPersonFrameUpdate();
	// An open menu stops a single-player game. In multiplayer the others play on, so the step
	// continues and returns true.
	if (!MultiplayerFlag && IsGameMenuOpen()) {
		GetMenuServices().RedrawViewport();
		return false;
	}
	// The pointer has moved by now, so the targets are found at its new place, and the repeated
	// mouse command comes after them. Under a menu or the timeout overlay neither may happen.
	if (!IsGameMenuOpen() && !IsTimeoutOverlayShown()) {
		GetItemServices().UpdateCursorTarget();
		UpdatePadTargets();
		RepeatMouseCommand();
	}
	return true;
}

} // namespace

bool BeginGameTick()
{
	return GameTickInput();
}

// In multiplayer the quest state is ignored and the answer is true. `RunGameLoop` stores the
// answer in `ProcessPlayers`, so a single-player game entered with this quest done starts without
// processing its players.
bool IsFinalBossAlive(bool playSound)
{
	if (!MultiplayerFlag && GetWorldServices().QuestState(QuestVhorak) == QuestStateDone) {
		if (playSound)
			GetEngineServices().PlaySfx(803);
		return false;
	}
	return true;
}

void FreeLevelResources()
{
	// The level's tile pixels, mega-tiles and special art, then what the other areas loaded for the level.
	FreeLevelGraphicsData();
	GetMonsterServices().FreeMonsterTypes();
	GetWorldServices().FreeLevelGraphics();
	GetObjectServices().FreeObjectGraphics();
	GetItemServices().FreeStashAndStoreArt();
	FreeVirtualGamepadTextures();
}

void RunGameLoop(ProgressMode firstTransition)
{
	ResetFirstPersonState();
	GameLoopSetUp(firstTransition);
	ComputeViewportGeometry();

	// Installed only once the level is loaded; the handler it replaces is kept for the tear-down
	// to put back.
	const EventHandler previousHandler = InstallEventHandler(GameEventHandler);
	GameTickCount = 0;
	GetMultiplayerServices().ApplyDeltaInfo();
	GameRunning = true;
	ProcessPlayers = IsFinalBossAlive(true);
	// Staying in the program is the default; a quit event or the menu's quit action clears this
	// during the loop.
	KeepRunningAfterGame = true;

	// Frames are drawn under a black palette until no full redraw is pending, so the fade-in below
	// uncovers a finished picture.
	if (!GetEngineServices().IsHeadless()) {
		GetEngineServices().SetPaletteBlack();
		GetMenuServices().RedrawEverything();
		do {
			GetEngineServices().RenderGameFrame();
		} while (GetMenuServices().IsFullRedrawPending());
	}
	GetWorldServices().LoadSetLevelWaterPalette();
	GetEngineServices().PaletteFadeIn(8);
	GetMenuServices().ResetRedrawStates();
	GetMenuServices().RedrawEverything();

	bool startup = true;
	SetNetMutexReleased(false);
	GetLobbyServices().StartUsageSession();
	LuaGameStart();
	// The level ticks from the moment it is shown: the frames that showed it owe it no ticks. (A state
	// restored into the level meanwhile goes on from its first tick as the game it was taken from.)
	GetMultiplayerServices().ResetTurnTiming();

	// Filled in the first multiplayer pass and reused afterwards, so the search for overriding
	// files is not repeated in each pass.
	std::optional<bool> gameDataOverridden;
	while (GameRunning) {
		// The mods' scripts share one time budget in each pass of the loop.
		LuaBeginFrame();
		if (MultiplayerFlag) {
			if (!gameDataOverridden)
				gameDataOverridden = HasOverridingGameDataFiles();
			if (*gameDataOverridden)
				FatalError(TranslateText("Cannot play Multiplayer with overridden *.lua, *.tsv, or *.sol assets."));
		}

		SDL_Event event;
		uint16_t modState;
		bool quit = false;
		while (FetchEvent(&event, &modState)) {
			if (event.type == SDL_QUIT) {
				KeepRunningAfterGame = false;
				GameRunning = false;
				quit = true;
				break;
			}
			GetGameplayServices().CallEventHandler(event, modState);
		}
		// Leaves before any tick or frame of this pass; the code after the loop still runs, so
		// quitting also tears down properly.
		if (quit)
			break;

		PollCompanionBridge();

		bool drawFrame = true;
		bool processInput = true;
		bool runTicks;
		// A demo decides by itself whether ticks run. Otherwise the turn timing does, and
		// `processInput` stays true.
		if (GetGameplayServices().IsDemoActive())
			runTicks = GetGameplayServices().GetRunGameLoop(drawFrame, processInput);
		else
			runTicks = IsNextTurnDue(drawFrame);
		if (GetGameplayServices().IsDemoRecording())
			GetGameplayServices().RecordGameLoopResult(runTicks);
		GetLobbyServices().TickUsageStatistics();

		// A one-time request: it is consumed here, but `startup` stays set until a pass that
		// really runs ticks, so an idle pass in between does not lose it.
		if (LevelStartupPending) {
			LevelStartupPending = false;
			startup = true;
		}
		if (runTicks) {
			GetMultiplayerServices().ProcessGameMessagePackets();
			// `RunGameTicks` stands first in the condition because it must run whether or not
			// colour cycling is switched on.
			if (RunGameTicks(startup) && *OptionsInstance().Graphics.colorCycling && PauseMode == 0)
				CycleLevelPalette();
			startup = false;
			if (drawFrame)
				GetEngineServices().RenderGameFrame();
		} else {
			// Keeps the pointer and targets moving between ticks. The result is dropped, since no
			// tick depends on it here.
			if (processInput)
				GameTickInput();
			GetLobbyServices().ProcessNetworkPackets();
			if (drawFrame) {
				GetMenuServices().RedrawViewport();
				GetEngineServices().RenderGameFrame();
			}
		}
	}

	LuaGameClosed();
	GameLoopTearDown(previousHandler);
}

// Returns true to go back to the menus and false to leave the program. Each round is a complete
// session, from network start to `NetClose`.
bool RunGameSessions(bool newGame, bool singlePlayer)
{
	SelectProvider = true;
	ReturnToMainMenu = false;
	while (true) {
		// A start that continues its hero's game asks for the saved game; a later session starts anew.
		GetSaveServices().loadGameRequested = !newGame;
		newGame = true;
		RegisterHirelingHooks();
		ResetHirelings();
		// Without a network game there is nothing to play, and the player returns to the menus
		// rather than leaving the program.
		if (!InitNetworkGame(singlePlayer)) {
			KeepRunningAfterGame = true;
			GetLobbyServices().DestroyNetwork();
			return true;
		}
		GetMenuServices().UiDestroy();
		SelectProvider = false;
		// The others learn the chosen hero at once; each answers with its own.
		if (MultiplayerFlag)
			SendLocalPlayerInfo();

		// World state is prepared afresh unless a load is both requested and possible. With a
		// request but no save, this block runs and the mode below becomes `WM_NEW_GAME`.
		if (!GetSaveServices().loadGameRequested || !HasLoadableSave()) {
			ResetLevelState();
			GetWorldServices().InitQuests();
			GetWorldServices().ClearPortals();
			GetPlayerServices().ClearDungeonMessageFlags();
			GetMultiplayerServices().DeltaLoadPortalsAndQuests();
		}
		LevelCount = AshmournActive ? 25 : 17;
		ProgressMode mode = HasLoadableSave() && GetSaveServices().loadGameRequested ? WM_LOAD_GAME : WM_NEW_GAME;
		// Survivors overrides the choice just made: both load conditions are cleared and the hero
		// starts on level 1, whatever was asked for.
		if (GetSurvivorsServices().IsSurvivorsMode()) {
			GetSaveServices().loadGameRequested = false;
			HasLoadableSave() = false;
			CurrentLevel = 1;
			CurrentLevelType = DTYPE_CATHEDRAL;
			OnSetLevel = false;
			GetPlayerServices().PlaceLocalPlayerOnFirstLevel();
			mode = WM_NEW_GAME;
		}

		RunGameLoop(mode);

		GetSurvivorsServices().SurvivorsAfterGame();
		if (GetSurvivorsServices().IsSurvivorsMode() && KeepRunningAfterGame)
			ReturnToMainMenu = true;
		// A single-player game that ends (left to the menu, or the dead hero's Escape without a save) goes back
		// to the main menu, whose hero selection takes the hero again from its save: a game started over here
		// would go on with the hero as the last one left it, dead or alive, and store that over its save.
		if (singlePlayer && KeepRunningAfterGame)
			ReturnToMainMenu = true;
		GetMultiplayerServices().NetClose();
		ResetHirelings();
		GetMenuServices().UnloadFonts();
		// The menus' art is needed again only if the program stays open.
		if (KeepRunningAfterGame)
			GetMenuServices().InitFrontendArt();

		if (ReturnToMainMenu)
			return true;
		// What passes both tests is a multiplayer game outside Survivors that ended without
		// quitting; it goes round to a new session.
		if (!KeepRunningAfterGame) {
			GetLobbyServices().DestroyNetwork();
			return false;
		}
	}
}

} // namespace morvellian
