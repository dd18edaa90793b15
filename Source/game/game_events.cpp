/*
 * Routes each event taken from the poll to whatever is on screen: GameEventHandler sorts it into
 * pad, text, key, mouse, level transition or window work, and HandleGameKeyDown passes a key down
 * a chain of screens until one takes it. The order of that chain decides which of several open
 * screens reacts. The panel toggles further down keep the open panel flags consistent and slide
 * the pointer along with the view. State is shared through globals such as OpenPanels,
 * MouseButtonHeld and LastMouseCommand. InstallGameInput has to run first, as it sets the poll
 * filter and installs the command handlers.
 */
#include "game/game_events.hpp"

#include "chat/chat_box.hpp"
#include "engine/core_events.hpp"
#include "engine/lifecycle.hpp"
#include "game/controller_input.hpp"
#include "game/game_loop.hpp"
#include "game/game_menu.hpp"
#include "game/movie_playback.hpp"
#include "game/game_ticks.hpp"
#include "game/input_services.hpp"
#include "game/key_actions.hpp"
#include "game/level_transition.hpp"
#include "game/local_commands.hpp"
#include "game/net_game_services.hpp"
#include "game/remote_commands.hpp"
#include "game/game_interface.hpp"
#include "game/mouse_commands.hpp"
#include "game/pad_actions.hpp"
#include "game/pad_navigation.hpp"
#include "engine/gameplay_services.hpp"
#include "game/save_game_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_input.hpp"
#include "chat/chat_log.hpp"
#include "hud/help_screen.hpp"
#include "hud/side_panels.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "players/player_services.hpp"
#include "quests/quest_log.hpp"
#include "render/ui_canvas.hpp"
#include "menus/engine_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "world/world_services.hpp"

namespace morvellian {

// Raised at the end of RunLevelTransitionEvent, once the new level has been faded in.
bool LevelStartupPending = false;

namespace {

// Net command sent when a dead hero's player presses Escape in a multiplayer game.
constexpr uint8_t CommandRestartInTown = 67;
// Pixels the pointer slides when a side panel opens or closes. Callers move left only from x above
// 160 and right only from x below 480, so the result stays between 1 and 639.
constexpr int PanelShift = 160;

/// A Survivors draft or the end panel of a finished run (won or lost) is on screen.
bool IsDraftOrOver()
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	return survivors.IsSurvivorsDraftPending() || survivors.IsSurvivorsRunOver();
}

bool IsReturnKey(SDL_Keycode key)
{
	return key == SDLK_RETURN || key == SDLK_KP_ENTER;
}

/// The pointer may move with a panel: on the classic view size and above the main panel.
bool PointerMovesWithPanels()
{
	return IsClassicViewSize() && MousePosition.y < MainPanelRect().y;
}

void MovePointerBy(int dx)
{
	SetCursorPosition({ MousePosition.x + dx, MousePosition.y });
}

void CloseInventoryPanel()
{
	OpenPanels.InventoryOpen = false;
	GetItemServices().CloseInventory();
}

void CloseStashPanel()
{
	GetInputServices().ReturnHeldItem();
	GetInputServices().CloseStash();
}

bool IsSurvivorsKeyActive()
{
	// In a networked game the "b" and "v" keys work only while the async net is active; in single
	// player the mode alone is enough.
	return GetSurvivorsServices().IsSurvivorsMode() && (!MultiplayerFlag || GetMultiplayerServices().IsAsyncNetActive());
}

void LeaveCampToMainMenu()
{
	ReturnToMainMenu = true;
	LeaveToMainMenu();
}

/// The Survivors keys "n", "b" and "v" (step 2 of the key path); true when the key was taken.
bool HandleSurvivorsKeys(SDL_Keycode key)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	ItemServices &items = GetItemServices();
	// When the travel request is refused, "n" is not taken here and goes on down the key path like
	// any other key.
	if (key == SDLK_n && !IsGameMenuOpen() && !survivors.IsSurvivorsDraftPending() && survivors.RequestSurvivorsTravel())
		return true;
	if (!IsSurvivorsKeyActive())
		return false;
	if (key == SDLK_b && items.IsVisualStoreOpen()) {
		GetInputServices().ToggleBuybackTab();
		GetMenuServices().RedrawEverything();
		return true;
	}
	const Player *player = LocalPlayer();
	if (key != SDLK_v || survivors.IsSurvivorsDraftPending() || survivors.IsSurvivorsTravelPending() || IsGameMenuOpen() || player == nullptr)
		return false;
	// A dead hero may use the store only in single player and only after the run is over;
	// otherwise the key is passed on.
	if (player->_pHitPoints <= 0 && (MultiplayerFlag || !survivors.IsSurvivorsRunOver()))
		return false;
	// "v" toggles the store. With an item on the cursor neither branch runs, so the store stays as
	// it is, but the key still counts as taken.
	const bool holding = items.IsHoldingItem();
	if (items.IsVisualStoreOpen() && !holding) {
		items.CloseVisualStore();
		GetInputServices().CloseStash();
		if (survivors.IsSurvivorsCampMode())
			LeaveCampToMainMenu();
	} else if (!items.IsVisualStoreOpen() && !holding) {
		SaveServices &saves = GetSaveServices();
		// In single player the store opens only if a Survivors save exists and writing it
		// succeeds; the existence test comes first, so no save is attempted without one. On
		// failure the player gets a message and no panel changes.
		if (MultiplayerFlag || (saves.HasSurvivorsSave() && saves.SaveSurvivorsGameAtomically())) {
			if (OpenPanels.CharacterPanelOpen)
				CloseCharacterPanel();
			GetInputServices().ReturnHeldItem();
			CloseQuestLog();
			OpenPanels.SpellBookOpen = false;
			items.OpenVisualStore(0);
		} else {
			GetGameplayServices().AddPlayerMessageTimed(TranslateText("Survivors gear could not be saved. Check the save files before shopping."),
			    TextFlagColorWhitegold);
			return true;
		}
	}
	GetMenuServices().RedrawEverything();
	return true;
}

/// The Survivors draft and camp screens (step 3); true when the key was taken.
bool HandleDraftScreenKeys(SDL_Keycode key, uint16_t modState)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	ItemServices &items = GetItemServices();
	// In camp, closing the store also leaves to the main menu. Escape with an item still held is
	// not handled here, so the item is not dropped by leaving.
	if (survivors.IsSurvivorsCampMode() && items.IsVisualStoreOpen()) {
		if (key == SDLK_ESCAPE && !items.IsHoldingItem()) {
			items.CloseVisualStore();
			GetInputServices().CloseStash();
			LeaveCampToMainMenu();
			return true;
		}
	}
	// The game menu and the visual store lie above the draft: while either is open, the keys go
	// past this step to them.
	if (IsGameMenuOpen() || items.IsVisualStoreOpen() || !IsDraftOrOver())
		return false;
	if (key == SDLK_ESCAPE && survivors.IsSurvivorsRunOver()) {
		LeaveCampToMainMenu();
		return true;
	}
	if (SurvivorsRunServices *run = GetSurvivorsRunServices(); run != nullptr && survivors.IsSurvivorsDraftPending()) {
		// Keys 1 to 3 become offers 0 to 2, so "2" picks offer 1 and Shift with "2" passes the
		// same offer to the second pick.
		if (key >= SDLK_1 && key <= SDLK_3) {
			const int offer = static_cast<int>(key - SDLK_1);
			if ((modState & ShiftModifiers) != 0)
				run->SurvivorsDraftPickSecond(offer);
			else
				run->SurvivorsDraftPick(offer);
		} else if (key == SDLK_r) {
			run->SurvivorsDraftAction1();
		} else if (key == SDLK_SPACE) {
			run->SurvivorsDraftAction2();
		}
	}
	// Every key but Escape is swallowed while the draft or end panel shows, even one without a
	// meaning there. Escape during a draft goes on, so the game menu can still be opened.
	return key != SDLK_ESCAPE;
}

/// The last steps of the key path: the keys that act on the open screens.
void HandleScreenKeys(SDL_Keycode key, uint16_t modState)
{
	InputServices &input = GetInputServices();
	const bool store = IsStoreOpen();
	const bool automap = OpenPanels.automap;
	switch (key) {
	case SDLK_RETURN:
	case SDLK_KP_ENTER:
		if ((modState & AltModifiers) != 0)
			ToggleFullscreen();
		else if (store)
			input.StoreEnter();
		else if (OpenPanels.questLog)
			input.QuestLogEnter();
		else
			OpenChatInput();
		break;
	case SDLK_PLUS:
	case SDLK_EQUALS:
	case SDLK_KP_PLUS:
	case SDLK_KP_EQUALS:
		if (automap)
			input.AutomapZoomIn();
		break;
	case SDLK_MINUS:
	case SDLK_UNDERSCORE:
	case SDLK_KP_MINUS:
		if (automap)
			input.AutomapZoomOut();
		break;
	case SDLK_PAGEUP:
		if (store)
			StoreScrollPageUp();
		else if (OpenPanels.ChatHistoryOpen)
			input.ChatLogPageUp();
		break;
	case SDLK_PAGEDOWN:
		if (store)
			StoreScrollPageDown();
		else if (OpenPanels.ChatHistoryOpen)
			input.ChatLogPageDown();
		break;
	// The first open screen in this order takes the key and the rest do not see it: with the store
	// and the automap both open, Up moves the store's selection and the map stays put. Down
	// follows the same order, and a new screen has to be added to both.
	case SDLK_UP:
		if (store)
			StoreSelectPreviousLine();
		else if (OpenPanels.questLog)
			input.QuestLogUp();
		else if (OpenPanels.help)
			input.HelpScrollUp();
		else if (OpenPanels.ChatHistoryOpen)
			input.ChatLogScrollUp();
		else if (automap)
			input.ScrollAutomapUp();
		else if (OpenPanels.StashOpen)
			input.StashPreviousPage();
		else if (GetItemServices().IsVisualStoreOpen())
			input.VisualStorePreviousPage();
		break;
	case SDLK_DOWN:
		if (store)
			StoreSelectNextLine();
		else if (OpenPanels.questLog)
			input.QuestLogDown();
		else if (OpenPanels.help)
			input.HelpScrollDown();
		else if (OpenPanels.ChatHistoryOpen)
			input.ChatLogScrollDown();
		else if (automap)
			input.ScrollAutomapDown();
		else if (OpenPanels.StashOpen)
			input.StashNextPage();
		else if (GetItemServices().IsVisualStoreOpen())
			input.VisualStoreNextPage();
		break;
	case SDLK_LEFT:
		if (automap && !OpenPanels.chatOpen)
			input.ScrollAutomapLeft();
		break;
	case SDLK_RIGHT:
		if (automap && !OpenPanels.chatOpen)
			input.ScrollAutomapRight();
		break;
	default: break;
	}
}

void HandleWheel(const SDL_MouseWheelEvent &wheel, uint16_t modState)
{
	InputServices &input = GetInputServices();
	// A purely sideways movement only triggers key mapper actions and never scrolls a list.
	if (wheel.y == 0) {
		if (wheel.x > 0)
			PressKeymapperAction(WheelLeftKey);
		else if (wheel.x < 0)
			PressKeymapperAction(WheelRightKey);
		return;
	}
	const bool up = wheel.y >= 1;
	if (IsStoreOpen()) {
		up ? StoreSelectPreviousLine() : StoreSelectNextLine();
	} else if (OpenPanels.questLog) {
		up ? input.QuestLogUp() : input.QuestLogDown();
	} else if (OpenPanels.help) {
		up ? input.HelpScrollUp() : input.HelpScrollDown();
	} else if (OpenPanels.ChatHistoryOpen) {
		up ? input.ChatLogScrollUp() : input.ChatLogScrollDown();
	} else if (OpenPanels.StashOpen) {
		// The visual store turns pages only with the pointer over the left panel. Elsewhere the
		// wheel falls through to zoom, the first-person view or the key mapper even though the
		// store is open.
		up ? input.StashPreviousPage() : input.StashNextPage();
	} else if (GetItemServices().IsVisualStoreOpen() && PointerIn(LeftPanelRect())) {
		up ? input.VisualStorePreviousPage() : input.VisualStoreNextPage();
	} else if ((modState & CtrlModifiers) != 0) {
		input.StepZoom(up ? 1 : -1);
	} else if (!input.FirstPersonWheel(up ? 1 : -1)) {
		PressKeymapperAction(up ? WheelUpKey : WheelDownKey);
	}
}

void RunLevelTransitionEvent(const SDL_Event &event)
{
	MultiplayerServices &net = GetMultiplayerServices();
	EngineServices &engine = GetEngineServices();
	// The hero is saved before the old level is torn down, and only in multiplayer games.
	if (MultiplayerFlag)
		GetSaveServices().SaveHeroToArchive(false);
	SetNetMutexReleased(true);
	engine.PaletteFadeOut(8);
	engine.StopAllEffects();
	RunLevelTransition(GetCustomEventCode(event));
	if (!engine.IsHeadless()) {
		engine.SetPaletteBlack();
		GetMenuServices().RedrawEverything();
		// Frames are drawn under the black palette until no full redraw is pending, so that the
		// fade-in starts on a complete picture. The loop draws at least one frame.
		do {
			engine.RenderGameFrame();
		} while (GetMenuServices().IsFullRedrawPending());
	}
	GetWorldServices().LoadSetLevelWaterPalette();
	// The transition can end with the game no longer running; then there is nothing to fade in.
	if (GameRunning)
		engine.PaletteFadeIn(8);
	SetNetMutexReleased(false);
	LevelStartupPending = true;
	// The level ticks from the moment it is shown: the frames that showed it owe it no ticks.
	net.ResetTurnTiming();
}

/// The window's own events.
void MainWindowEventHandler(const SDL_Event &event)
{
	if (event.type != SDL_WINDOWEVENT)
		return;
	if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && *OptionsInstance().Gameplay.pauseOnFocusLoss)
		PauseOnFocusLost();
	else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && *OptionsInstance().Gameplay.pauseOnFocusLoss)
		ResumeOnFocusGained();
}

/// Step 2 of the handler: while a draft or a finished run is on screen the pad chooses; true when the event
/// was used or dropped.
bool HandleDraftPadButtons(const SDL_Event &event, const std::vector<PadButtonEvent> &pads, uint16_t modState)
{
	if (IsGameMenuOpen() || GetItemServices().IsVisualStoreOpen() || !IsDraftOrOver())
		return false;
	SurvivorsServices &survivors = GetSurvivorsServices();
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	// Clears the held mouse and pad commands so that an action held when the draft appeared does
	// not go on repeating behind it.
	LastMouseCommand = MouseCommandNone;
	PadHeldCommand = 0;
	MouseButtonHeld = 0;
	for (const PadButtonEvent &pad : pads) {
		if (pad.button == PadButton::None)
			continue;
		// Releases are still passed on, otherwise a button pressed before the draft opened would
		// stay held in the pad actions.
		if (pad.up) {
			ReleasePadAction(pad.button, false);
			return true;
		}
		const bool over = survivors.IsSurvivorsRunOver();
		// Sent as Escape so that the key path decides: after a finished run it leaves to the main
		// menu, during a draft it goes on to the game menu.
		if (pad.button == PadButton::Start || (over && (pad.button == PadButton::A || pad.button == PadButton::B))) {
			HandleGameKeyDown(SDLK_ESCAPE, modState);
			return true;
		}
		if (run == nullptr)
			return true;
		switch (pad.button) {
		case PadButton::A: run->SurvivorsDraftPick(0); break;
		case PadButton::X: run->SurvivorsDraftPick(1); break;
		case PadButton::Y: run->SurvivorsDraftPick(2); break;
		case PadButton::B: run->SurvivorsDraftAction2(); break;
		case PadButton::RightShoulder: run->SurvivorsDraftAction1(); break;
		default: break;
		}
		// The first real button settles the event; further entries made from the same event are
		// dropped.
		return true;
	}
	// Stick motion and the wheel are dropped here, while keys, mouse buttons and window events go
	// on to the normal handling.
	return IsStickMotionEvent(event) || event.type == SDL_MOUSEWHEEL;
}

void SetMouseFromEvent(int32_t x, int32_t y)
{
	GetEngineServices().SetMousePosition(x, y);
}

/// The poll's filter: the controller layer sees every event; device events have nothing for the handler,
/// nor have mouse events made from touches, except while a video plays (a tap skips it).
bool FilterPolledEvent(const SDL_Event &event)
{
	ClearControllerInputForEvent(event);
	EndDpadMouseSimulationOnEvent(event);
	const bool touchMouse = (event.type == SDL_MOUSEMOTION && event.motion.which == SDL_TOUCH_MOUSEID)
	    || ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) && event.button.which == SDL_TOUCH_MOUSEID)
	    || (event.type == SDL_MOUSEWHEEL && event.wheel.which == SDL_TOUCH_MOUSEID);
	if (touchMouse && !MoviePlaying)
		return false;
	return !HandleControllerDeviceEvent(event);
}

} // namespace

void InstallGameInput()
{
	SetEventPollFilter(FilterPolledEvent);
	InstallLocalCommands();
	InstallRemoteCommands();
	InstallGameFrameOverlays();
}

bool IsStoreDialogOpen()
{
	return IsStoreOpen();
}

void OpenQuestLog()
{
	OpenQuestLogPanel();
}

void CloseQuestLog()
{
	CloseQuestLogPanel();
}

void OpenHelp()
{
	OpenPanels.help = true;
	ResetHelpScroll();
}

void ToggleChatLog()
{
	OpenPanels.ChatHistoryOpen = !OpenPanels.ChatHistoryOpen;
	if (OpenPanels.ChatHistoryOpen) {
		OpenPanels.help = false;
		ChatHistoryScroll = 0;
	}
}

void StopQuestText()
{
	if (!QuestTextActive())
		return;
	CloseQuestText();
	GetEngineServices().StopStreamedSpeech();
}

void GameEventHandler(const SDL_Event &event, uint16_t modState)
{
	// Host pointer events are applied before anything else looks at them, so an open draft or text
	// field cannot hold them back.
	if (IsHostPointerEventType(event.type)) {
		ApplyHostPointerEvent(event);
		return;
	}
	const std::vector<PadButtonEvent> pads = TranslatePadEvent(event);
	if (HandleDraftPadButtons(event, pads, modState))
		return;

	InputServices &input = GetInputServices();
	for (const PadButtonEvent &pad : pads) {
		ControllerCommand command;
		RoutePadButtonEvent(event, pad, command);
		if (command.kind != ControllerCommandKind::SendKey)
			continue;
		// A key with its top bit set stands for a mouse button in its low byte: 0x80000001 is
		// negative as a signed number and gives button 1, the left one. SDL's own key codes are
		// positive and go to the key functions.
		const auto key = static_cast<uint32_t>(command.key);
		if (static_cast<int32_t>(key) < 0) {
			const auto button = static_cast<uint8_t>(key & 0xFF);
			command.up ? HandleGameMouseUp(button, modState) : HandleGameMouseDown(button, modState);
		} else if (!command.up) {
			HandleGameKeyDown(command.key, modState);
		} else {
			HandleGameKeyUp(command.key);
		}
	}
	// An event that produced a real pad button is finished here, so it is not handled a second
	// time as a key or mouse event. One whose first entry is None goes on.
	if (!pads.empty() && pads.front().button != PadButton::None)
		return;

	// The open text fields see the event before the key handling below. One that answers false
	// lets it through, so keys it does not want still work.
	if (OpenPanels.chatOpen && input.HandleChatTextEvent(event))
		return;
	if (OpenPanels.goldDrop && input.HandleGoldDropTextEvent(event))
		return;
	if (OpenPanels.goldWithdraw && input.HandleGoldWithdrawTextEvent(event))
		return;

	switch (event.type) {
	case SDL_KEYDOWN:
		// While a draft is pending the modifiers come from the key event itself, not from the
		// state handed in; HandleDraftScreenKeys reads Shift from them to choose between first and
		// second pick.
		HandleGameKeyDown(event.key.keysym.sym, GetSurvivorsServices().IsSurvivorsDraftPending() ? event.key.keysym.mod : modState);
		return;
	case SDL_KEYUP: HandleGameKeyUp(event.key.keysym.sym); return;
	case SDL_MOUSEMOTION:
		if (!IsDraftOrOver() && input.FirstPersonMouseMotion(event))
			return;
		if (ActiveInputMode == InputDeviceKind::KeyboardAndMouse && OpenPanels.InventoryOpen)
			ClearPadSlotFocus();
		SetMouseFromEvent(event.motion.x, event.motion.y);
		GameMenuMouseMove();
		return;
	case SDL_MOUSEBUTTONDOWN:
		// During mouse look a click leaves the pointer position alone. A draft or end panel needs
		// the real pointer, so there the position is taken from the event even if mouse look is
		// active.
		if (!(input.IsMouseLookActive() && !IsDraftOrOver()))
			SetMouseFromEvent(event.button.x, event.button.y);
		// First-person control is offered the click first and the ordinary mouse handling runs
		// only if it declines. With a draft or end panel up it is not asked at all.
		if (IsDraftOrOver() || !input.FirstPersonClick(event))
			HandleGameMouseDown(event.button.button, modState);
		return;
	case SDL_MOUSEBUTTONUP:
		if (!(input.IsMouseLookActive() && !IsDraftOrOver()))
			SetMouseFromEvent(event.button.x, event.button.y);
		HandleGameMouseUp(event.button.button, modState);
		return;
	case SDL_MOUSEWHEEL: HandleWheel(event.wheel, modState); return;
	default: break;
	}
	if (IsCoreEventType(event.type)) {
		RunLevelTransitionEvent(event);
		return;
	}
	MainWindowEventHandler(event);
}

// Used while input is locked: keys and the wheel do nothing, but the pointer and the held button
// are still tracked, so they are right when the normal handler takes over again.
void InputLockedEventHandler(const SDL_Event &event, uint16_t modState)
{
	(void)modState;
	if (IsHostPointerEventType(event.type)) {
		ApplyHostPointerEvent(event);
		return;
	}
	switch (event.type) {
	case SDL_MOUSEMOTION: SetMouseFromEvent(event.motion.x, event.motion.y); break;
	case SDL_MOUSEBUTTONDOWN:
		// Only the first button pressed is remembered: left down then right down keeps 1.
		// Releasing either button sets it back to 0.
		if (MouseButtonHeld == 0) {
			if (event.button.button == SDL_BUTTON_LEFT)
				MouseButtonHeld = 1;
			else if (event.button.button == SDL_BUTTON_RIGHT)
				MouseButtonHeld = 2;
		}
		break;
	case SDL_MOUSEBUTTONUP: MouseButtonHeld = 0; break;
	default: MainWindowEventHandler(event); break;
	}
}

void HandleGameKeyUp(SDL_Keycode key)
{
	// First-person control is told of the release before the overlay test, so it hears of it even
	// while the timeout overlay is shown.
	if (GetInputServices().FirstPersonKey(key, true) || IsTimeoutOverlayShown())
		return;
	ReleaseKeymapperAction(static_cast<uint32_t>(key));
}

// Each step may take the key and end the chain, so moving a step changes which screen wins.
// Survivors keys and the draft come before the menu, then chat, death, Escape, gold entry,
// first-person control, the key mapper and last the open screens.
void HandleGameKeyDown(SDL_Keycode key, uint16_t modState)
{
	if (key == 0)
		return;
	if (HandleSurvivorsKeys(key))
		return;
	if (HandleDraftScreenKeys(key, modState))
		return;
	if (IsGameMenuOpen() && HandleGameMenuKey(key))
		return;
	InputServices &input = GetInputServices();
	if (OpenPanels.chatOpen && input.HandleChatInputKey(key))
		return;

	const Player *player = LocalPlayer();
	const bool alt = (modState & AltModifiers) != 0;
	// A dead hero's keys stop here unless the visual store is open. Escape restarts in town in
	// multiplayer; in single player it loads a save if there is one and otherwise leaves to the
	// main menu. Other keys still reach the key mapper.
	if (localPlayerDead && !GetItemServices().IsVisualStoreOpen()) {
		if (key == SDLK_ESCAPE) {
			if (MultiplayerFlag)
				GetMultiplayerServices().SendNetCommand(true, CommandRestartInTown);
			else if (HasLoadableSave())
				GameMenuLoad();
			else
				LeaveToMainMenu();
			return;
		}
		if (IsTimeoutOverlayShown())
			return;
		PressKeymapperAction(static_cast<uint32_t>(key));
		if (IsReturnKey(key)) {
			if (alt)
				ToggleFullscreen();
			else
				OpenChatInput();
		}
		return;
	}
	if (key == SDLK_ESCAPE && player != nullptr && player->_pHitPoints > 0) {
		// One Escape closes the open screens and stops; the game menu opens only when there was
		// nothing to close.
		if (CloseInformationScreens())
			return;
		LastMouseCommand = MouseCommandNone;
		OpenGameMenu();
		return;
	}
	if (OpenPanels.goldDrop) {
		input.HandleGoldDropKey(key);
		return;
	}
	if (OpenPanels.goldWithdraw) {
		input.HandleGoldWithdrawKey(key);
		return;
	}
	if (IsTimeoutOverlayShown() || input.FirstPersonKey(key, false))
		return;
	// Runs before the pause test, so mapped actions also fire while paused. The key is not used up
	// by it and can still act on the open screens below.
	PressKeymapperAction(static_cast<uint32_t>(key));
	if (PauseMode == 2) {
		if (IsReturnKey(key) && alt)
			ToggleFullscreen();
		return;
	}
	if (input.IsTownMapOpen()) {
		input.CloseTownMap();
		return;
	}
	HandleScreenKeys(key, modState);
}

void ToggleFullscreen()
{
	OptionsInstance().Graphics.fullscreen.SetValue(!GetInputServices().IsFullscreen());
	// A demo runs under forced settings; saving now would write those into the player's settings
	// file.
	if (!GetGameplayServices().IsDemoActive())
		SaveOptions();
}

void ToggleInventoryPanel()
{
	if (IsStoreOpen())
		return;
	OpenPanels.InventoryOpen = !OpenPanels.InventoryOpen;
	// Runs after the flag has flipped, so it describes the new state. With no left panel open,
	// opening at x 400 moves the pointer to 240 and closing moves it back to 400. If the spellbook
	// was already open on that side, nothing moves.
	if (!AnyLeftPanelOpen() && PointerMovesWithPanels()) {
		if (OpenPanels.InventoryOpen && !OpenPanels.SpellBookOpen && MousePosition.x > PanelShift)
			MovePointerBy(-PanelShift);
		else if (!OpenPanels.InventoryOpen && MousePosition.x < 480)
			MovePointerBy(PanelShift);
	}
	OpenPanels.SpellBookOpen = false;
	GetInputServices().StopGoldWithdrawInput();
	CloseStashPanel();
}

void ToggleSpellbook()
{
	if (IsStoreOpen())
		return;
	OpenPanels.SpellBookOpen = !OpenPanels.SpellBookOpen;
	if (!AnyLeftPanelOpen() && PointerMovesWithPanels()) {
		if (OpenPanels.SpellBookOpen && !OpenPanels.InventoryOpen && MousePosition.x > PanelShift)
			MovePointerBy(-PanelShift);
		else if (!OpenPanels.SpellBookOpen && MousePosition.x < 480)
			MovePointerBy(PanelShift);
	}
	// The spellbook and the inventory exclude each other, so the inventory is closed after the
	// pointer test has read its old state.
	CloseInventoryPanel();
	CloseStashPanel();
}

void ToggleCharacterPanel()
{
	if (IsStoreOpen())
		return;
	// Unlike the inventory and spellbook toggles, this test runs before the flag changes: an open
	// panel here is about to close, so the pointer goes left. An open quest log already holds the
	// left side, so replacing it moves nothing.
	if (!AnyRightPanelOpen() && PointerMovesWithPanels()) {
		if (OpenPanels.CharacterPanelOpen && MousePosition.x > PanelShift)
			MovePointerBy(-PanelShift);
		else if (!OpenPanels.CharacterPanelOpen && !OpenPanels.questLog && MousePosition.x < 480)
			MovePointerBy(PanelShift);
	}
	if (OpenPanels.CharacterPanelOpen) {
		CloseCharacterPanel();
		return;
	}
	CloseQuestLog();
	GetInputServices().StopGoldWithdrawInput();
	CloseStashPanel();
	OpenPanels.CharacterPanelOpen = true;
}

void ToggleQuestLog()
{
	if (IsStoreOpen())
		return;
	if (!OpenPanels.questLog)
		OpenQuestLog();
	else
		CloseQuestLog();
	// The log has already been switched, but the character panel is still as it was; it is closed
	// only below, so that swapping one for the other leaves the pointer in place.
	if (!AnyRightPanelOpen() && PointerMovesWithPanels()) {
		if (OpenPanels.questLog && !OpenPanels.CharacterPanelOpen && MousePosition.x < 480)
			MovePointerBy(PanelShift);
		else if (!OpenPanels.questLog && MousePosition.x > PanelShift)
			MovePointerBy(-PanelShift);
	}
	if (OpenPanels.CharacterPanelOpen)
		CloseCharacterPanel();
	GetInputServices().StopGoldWithdrawInput();
	CloseStashPanel();
}

void ToggleHelp()
{
	if (OpenPanels.help) {
		OpenPanels.help = false;
		return;
	}
	// In a store the help screen does not open; two info lines say so, and the last mouse command
	// is cleared.
	if (IsStoreOpen()) {
		PlayerServices &players = GetPlayerServices();
		players.ClearInfoLines();
		players.AddInfoLine(TranslateText("No help available"));
		players.AddInfoLine(TranslateText("while in stores"));
		LastMouseCommand = MouseCommandNone;
		return;
	}
	CloseInventoryPanel();
	if (OpenPanels.CharacterPanelOpen)
		CloseCharacterPanel();
	OpenPanels.SpellBookOpen = false;
	OpenPanels.SpellListOpen = false;
	if (CurrentLevelType == DTYPE_TOWN)
		StopQuestText();
	CloseQuestLog();
	DismissGameMessage();
	CloseGameMenu();
	OpenHelp();
	GetInputServices().CloseTownMap();
}

void TogglePartyPanel()
{
	PartyPanelOpen = !PartyPanelOpen;
}

void CloseSidePanels()
{
	// Must come before the panels are closed, since it reads which sides are open. With both sides
	// open the two shifts cancel out and the pointer stays.
	if (PointerMovesWithPanels()) {
		const bool left = AnyLeftPanelOpen();
		const bool right = AnyRightPanelOpen();
		if (right && !left && MousePosition.x < 480)
			MovePointerBy(PanelShift);
		else if (left && !right && MousePosition.x > PanelShift)
			MovePointerBy(-PanelShift);
	}
	CloseInventoryPanel();
	if (OpenPanels.CharacterPanelOpen)
		CloseCharacterPanel();
	OpenPanels.SpellBookOpen = false;
	OpenPanels.questLog = false;
}

// Goes through all the screens instead of stopping at the first, so one Escape can close several
// at once. The result tells HandleGameKeyDown whether the key was used up.
bool CloseInformationScreens()
{
	InputServices &input = GetInputServices();
	bool closed = false;
	if (input.IsTownMapOpen()) {
		input.CloseTownMap();
		closed = true;
	}
	if (OpenPanels.help) {
		OpenPanels.help = false;
		closed = true;
	}
	if (OpenPanels.ChatHistoryOpen) {
		OpenPanels.ChatHistoryOpen = false;
		closed = true;
	}
	if (QuestTextActive()) {
		StopQuestText();
		closed = true;
	}
	if (IsStoreOpen()) {
		StoreGoBack();
		closed = true;
	}
	if (HasGameMessages()) {
		DismissGameMessage();
		closed = true;
	}
	if (OpenPanels.chatOpen) {
		CloseChatInput();
		closed = true;
	}
	// The gold fields are sent an Escape key instead of having their flag cleared, so their own
	// handler does the cancelling.
	if (OpenPanels.goldDrop) {
		input.HandleGoldDropKey(SDLK_ESCAPE);
		closed = true;
	}
	if (OpenPanels.goldWithdraw) {
		input.HandleGoldWithdrawKey(SDLK_ESCAPE);
		closed = true;
	}
	if (OpenPanels.SpellListOpen) {
		OpenPanels.SpellListOpen = false;
		closed = true;
	}
	if (AnyLeftPanelOpen() || AnyRightPanelOpen()) {
		CloseSidePanels();
		closed = true;
	}
	return closed;
}

bool NoInformationScreenOpen()
{
	// Changes nothing. The set differs from CloseInformationScreens: the game menu counts here,
	// while chat, the gold drop and the town map do not, so one cannot stand in for the other.
	if (OpenPanels.questLog || OpenPanels.goldWithdraw || OpenPanels.StashOpen || GetItemServices().IsVisualStoreOpen() || OpenPanels.CharacterPanelOpen
	    || OpenPanels.SpellBookOpen || OpenPanels.InventoryOpen || GameMenuOpenFlag)
		return false;
	return !QuestTextActive() && !OpenPanels.SpellListOpen && !OpenPanels.ChatHistoryOpen && !OpenPanels.help;
}

} // namespace morvellian
