/*
 * Drives the running game in ticks: RunGameTicks takes in network turns, RunGameTick picks what
 * the current mode may do, and UpdateWorld moves players, monsters, objects, missiles and items
 * when the world advances. A missing turn ends the loop and puts up the timeout overlay, whose
 * flag and saved cursor last until turns arrive again or they are cleared. The pause toggle and
 * the focus handlers share PauseMode; losing focus records what regaining it needs. Apart from the
 * ticks, UseCursorActionOnTarget turns a special cursor and the target under it into a network
 * command or an item call.
 */
#include "game/game_ticks.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "companions/hireling_upkeep.hpp"
#include "engine/lifecycle.hpp"
#include "game/net_game_services.hpp"
#include "menus/engine_services.hpp"
#include "game/game_interface.hpp"
#include "game/game_loop.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "lobby/lobby_services.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object_services.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_services.hpp"
#include "sound/sound_video_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "text/translate_format.hpp"
#include "utils/display.hpp"
#include "world/world_services.hpp"

namespace morvellian {

// Zero means not paused; the pausing code here stores 2, and its tests only ask whether the value
// is zero.
int32_t PauseMode = 0;

namespace {

bool timeoutOverlayShown = false;
int32_t savedCursor = CursorNone;
// Whether a pause was already on when the focus went. If PauseMode was 2 by then, this is true and
// regaining the focus leaves the 2 in place.
bool pausedBeforeFocusLoss = false;
bool pausedByFocusLoss = false;

bool IsTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

// The camp has no world step: while the store is closed, each tick tries to save and then open it.
void RunSurvivorsCampTick()
{
	if (!GetItemServices().IsVisualStoreOpen() && LocalPlayer() != nullptr) {
		// The store opens only after a successful save, so shopping starts from gear that is on
		// disk. A missing save counts as a failure without a write being tried, and either failure
		// leads to the main menu.
		if (!GetSaveServices().HasSurvivorsSave() || !GetSaveServices().SaveSurvivorsGameAtomically()) {
			GetGameplayServices().AddPlayerMessageTimed(
			    TranslateText("Survivors gear could not be saved. Check the save files before shopping."), TextFlagColorWhitegold);
			ReturnToMainMenu = true;
			GameMenuExitToMainMenu();
		} else {
			GetItemServices().OpenVisualStore(0);
			GetMenuServices().RedrawEverything();
		}
	}
	GetMenuServices().RedrawViewport();
}

// May be null. It runs right after UpdateWorld, so ticks that leave RunGameTick early do not reach
// it.
AdvancingTickHook advancingTickHook = nullptr;

// The order of the early returns decides how much of a tick runs. The tick counter rises before
// all of them, so it also counts ticks in which the world stands still.
void RunGameTick()
{
	GameTickCount++;
	if (GetSurvivorsServices().IsSurvivorsCampMode()) {
		RunSurvivorsCampTick();
		return;
	}
	// An open store freezes the world in single player only; in multiplayer the tick goes on.
	if (GetSurvivorsServices().IsSurvivorsMode() && !MultiplayerFlag && GetItemServices().IsVisualStoreOpen()) {
		GetMenuServices().RedrawViewport();
		return;
	}
	if (SurvivorsRunServices *run = GetSurvivorsRunServices(); run != nullptr)
		run->SurvivorsTick();
	// A machine that does not run the simulation only predicts its own player. It must stop here,
	// before UpdateWorld, the hook and the hero save.
	if (GetMultiplayerServices().IsAsyncNetActive() && !GetMultiplayerServices().RunsWorldSimulation()) {
		GetMultiplayerServices().PredictLocalPlayer();
		GetMenuServices().RedrawViewport();
		return;
	}
	// A held world skips its update, but the authority's network step still runs.
	if (GetSurvivorsServices().IsSurvivorsWorldHeld()) {
		GetMultiplayerServices().AuthorityWorldStep();
		GetMenuServices().RedrawViewport();
		return;
	}
	UpdateWorld();
	if (advancingTickHook != nullptr)
		advancingTickHook();
	GetEngineServices().UpdateStreamedEffect();
	if (!GetSurvivorsServices().IsSurvivorsMode()) {
		GetGameplayServices().ProcessHeroTriggers();
		GetWorldServices().ProcessQuestLevelEvents();
	}
	GetMenuServices().RedrawViewport();
	GetSaveServices().SaveHeroIfDue(false);
	WalkWithPad();
	GetMultiplayerServices().AuthorityWorldStep();
}

// Builds up to three lines, for example "Player Ann is timing out!", "Echo latency: 120 ms" and
// "Provider latency: 80 ms (Relayed)". The last is left out when the provider latency is unknown,
// and the suffix needs a relay state that is both known and relayed.
std::string TimeoutMessage(int player)
{
	const PlayerConnectionInfo info = GetLobbyServices().GetPlayerLatencyStats(player);
	std::string text = FormatTranslated("Player {:s} is timing out!", std::string(GetPlayerServices().PlayerName(player)));
	text += "\n  ";
	text += FormatTranslated("Echo latency: {:d} ms", info.echoLatency);
	if (info.providerLatencyKnown) {
		text += "\n  ";
		if (info.relayStateKnown && info.relayed)
			text += FormatTranslated("Provider latency: {:d} ms (Relayed)", info.providerLatency);
		else
			text += FormatTranslated("Provider latency: {:d} ms", info.providerLatency);
	}
	return text;
}

void PauseForFocusLoss()
{
	PauseMode = 2;
	GetEngineServices().StopAllEffects();
	LastMouseCommand = 0;
}

} // namespace

// GameLogicPhase names the step in progress for code called from within it, and is back at 0 once
// the update ends. Town skips monsters, objects, lighting and vision, and updates ground items
// before missiles, the reverse of the other levels.
void UpdateWorld()
{
	if (ProcessPlayers) {
		GameLogicPhase = 1;
		GetPlayerServices().UpdatePlayers();
	}
	if (!IsTown()) {
		GameLogicPhase = 2;
		GetMonsterServices().UpdateMonsters();
		GameLogicPhase = 3;
		GetObjectServices().UpdateObjects();
		GameLogicPhase = 4;
		GetMissileServices().UpdateMissiles();
		GameLogicPhase = 5;
		GetItemServices().UpdateGroundItems();
		GetEngineServices().ProcessLightList();
		GetEngineServices().ProcessVisionList();
	} else {
		GameLogicPhase = 6;
		GetWorldServices().UpdateTowners();
		GameLogicPhase = 7;
		GetItemServices().UpdateGroundItems();
		GameLogicPhase = 8;
		GetMissileServices().UpdateMissiles();
	}
	GameLogicPhase = 0;
}

void SetAdvancingTickHook(AdvancingTickHook hook)
{
	advancingTickHook = hook;
}

AdvancingTickHook GetAdvancingTickHook()
{
	return advancingTickHook;
}

// Returns false only when network turns are missing; using up the allowance still returns true. At
// startup the allowance is three seconds' worth of ticks: a tick rate of 20 gives 60 rounds
// instead of 3.
bool RunGameTicks(bool startup)
{
	const int allowed = startup ? 3 * GetMultiplayerServices().TickRate() : 3;
	for (int iteration = 0; iteration < allowed; iteration++) {
		if (!ReceiveNetworkTurns()) {
			PlayerTimeoutOverlay(true);
			return false;
		}
		PlayerTimeoutOverlay(false);
		RunAsyncBeforeTick();
		UpdateHirelings();

		if (BeginGameTick())
			RunGameTick();

		CountGameFrame();
		GetMultiplayerServices().ResetLastSentCommand();
		// Single player and demos stop after one round; only multiplayer goes on to catch up, and
		// only while the next turn is already due.
		if (!GameRunning || !MultiplayerFlag || GetGameplayServices().IsDemoActive() || GetGameplayServices().IsDemoRecording())
			break;
		bool drawFrame;
		if (!IsNextTurnDue(drawFrame))
			break;
	}
	return true;
}

bool IsTimeoutOverlayShown()
{
	return timeoutOverlayShown;
}

void ClearTimeoutOverlay()
{
	timeoutOverlayShown = false;
	savedCursor = CursorNone;
}

void PlayerTimeoutOverlay(bool timedOut)
{
	if (!timedOut) {
		if (timeoutOverlayShown) {
			// The cursor is put back only if it is still the hourglass, so a change made meanwhile
			// survives. This has to come before ClearTimeoutOverlay, which resets the saved
			// cursor.
			if (GetItemServices().CurrentCursor() == CursorHourglass)
				GetItemServices().ChangeCursor(savedCursor);
			ClearTimeoutOverlay();
			GetPlayerServices().ClearInfoLines();
			GetMenuServices().RedrawEverything();
		}
		return;
	}

	// While a mouse button is held the overlay is put off to a later call, though the modal frame
	// below is still drawn.
	if (!timeoutOverlayShown && !MouseButtonHeld) {
		// The overlay's own flag, not the saved cursor number, says whether it is up: a saved cursor of
		// 0 (none) would otherwise rebuild the overlay on every missing turn.
		timeoutOverlayShown = true;
		// The wait for the others' turns starts now: 10 s on the silent ones are dropped, 20 s on the game ends.
		(void)GetMultiplayerServices().turns.StartTurnWaitTimer();
		savedCursor = GetItemServices().CurrentCursor();
		GetPlayerServices().ClearInfoLines();
		GetPlayerServices().AddInfoLine(TranslateText("-- Network timeout --"));
		GetPlayerServices().AddInfoLine(TranslateText("-- Waiting for players --"));
		for (int player = 0; player < MaxPlrs; player++) {
			// Empty slots and players already leaving get no timeout message.
			const uint32_t status = GetMultiplayerServices().PlayerNetStatus[player];
			if ((status & PlayerStatusConnected) == 0 || (status & PlayerStatusLeaving) != 0)
				continue;
			GetGameplayServices().AddPlayerMessageTimed(TimeoutMessage(player), TextFlagColorWhitegold);
		}
		GetItemServices().ChangeCursor(CursorHourglass);
		GetMenuServices().RedrawEverything();
	}
	GetEngineServices().RenderModalFrame();
}

void TogglePause()
{
	if (MultiplayerFlag)
		return;
	if (PauseMode != 0) {
		PauseMode = 0;
	} else {
		PauseMode = 2;
		GetEngineServices().StopAllEffects();
		if (QuestTextActive())
			CloseQuestText();
		LastMouseCommand = 0;
	}
	GetMenuServices().RedrawEverything();
}

void PauseOnFocusLost()
{
	// The window events and the video player both report one focus loss: a second call must not take
	// the first one's pause for the user's, or the game would stay paused when the focus comes back.
	if (pausedByFocusLoss)
		return;
	// A multiplayer game cannot stop for one player, so it is paused here only while a video
	// plays.
	if (!GetSoundVideoServices().IsVideoPlaying() && MultiplayerFlag)
		return;
	pausedBeforeFocusLoss = PauseMode != 0;
	if (PauseMode == 0)
		PauseForFocusLoss();
	GetSoundVideoServices().PauseVideoSound();
	GetEngineServices().MuteMusic();
	pausedByFocusLoss = true;
}

void ResumeOnFocusGained()
{
	if (!pausedBeforeFocusLoss)
		PauseMode = 0;
	GetSoundVideoServices().ResumeVideoSound();
	GetEngineServices().UnmuteMusic();
	pausedByFocusLoss = false;
}

bool WindowHasKeyboardFocus()
{
	// The core has no window of its own: the host reports its window's activity.
	return WindowActiveFlag != 0;
}

// False means the cursor did nothing with the target and stays as it is. True means the action was
// handled, and the cursor normally turns back into the hand, even when there was nothing to
// identify, repair or recharge.
bool UseCursorActionOnTarget()
{
	ItemServices &items = GetItemServices();
	const CursorTargets &target = items.targets;
	const int32_t cursor = items.CurrentCursor();
	switch (cursor) {
	case CursorResurrect:
	case CursorHealOther:
		if (target.player < 0)
			return false;
		GetMultiplayerServices().SendParam1Command(true, cursor == CursorResurrect ? CmdResurrect : CmdHealOther, target.player);
		items.ChangeCursor(CursorHand);
		return true;
	case CursorTelekinesis:
		// A blocked shrine is passed over, so a floor item under the cursor can still be taken.
		if (target.object >= 0 && !GetWorldServices().IsBlockedCripplingShrine(target.object))
			GetMultiplayerServices().SendLocationCommand(true, CmdTelekinesis, target.tileX, target.tileY);
		else if (target.floorItem >= 0)
			items.TakeFloorItemFromAfar(target.floorItem);
		items.ChangeCursor(CursorHand);
		return true;
	case CursorIdentify:
		if (target.inventorySlot >= 0)
			items.IdentifyInventoryItem(target.inventorySlot);
		else if (target.stashSlot >= 0)
			items.IdentifyStashItem(target.stashSlot);
		break;
	case CursorRepair:
		if (target.inventorySlot >= 0)
			items.RepairInventoryItem(target.inventorySlot);
		else if (target.stashSlot >= 0)
			items.RepairStashItem(target.stashSlot);
		break;
	case CursorRecharge:
		if (target.inventorySlot >= 0)
			items.RechargeInventoryItem(target.inventorySlot);
		else if (target.stashSlot >= 0)
			items.RechargeStashItem(target.stashSlot);
		break;
	case CursorDisarm:
		if (target.object >= 0)
			return false;
		break;
	case CursorOil: {
		bool applied = false;
		if (target.inventorySlot >= 0)
			applied = items.ApplyOilToInventoryItem(target.inventorySlot);
		else if (target.stashSlot >= 0)
			applied = items.ApplyOilToStashItem(target.stashSlot);
		// Oil that was not applied keeps its cursor, so the player can pick another item.
		if (!applied)
			return true;
		break;
	}
	case CursorTargetedSpell: {
		const int32_t spell = items.cursorSpell;
		const int32_t kind = items.cursorSpellKind;
		// These two spells are tested first because they go to a tile with a direction, even when
		// a monster or player is targeted. Without a local hero the direction is 0.
		if (spell == 6 || spell == 40) {
			const Player *hero = LocalPlayer();
			const int direction = hero != nullptr ? GetDirection(hero->position.tile.x, hero->position.tile.y, target.tileX, target.tileY) : 0;
			GetMultiplayerServices().SendLocationParam3Command(true, CmdWallSpell, target.tileX, target.tileY, spell, kind, direction);
		} else if (target.monster >= 0 && !IsTown()) {
			// Monsters are targets only outside town.
			GetMultiplayerServices().SendLocationParam3Command(true, CmdSpellAtMonster, 0, 0, target.monster, spell, kind);
		} else if (target.player < 0 || (GetPlayerServices().PlayerLife(target.player) < 64 && !IsTown())
		    || GetPlayerServices().IsLocalPlayerFriendly()) {
			GetMultiplayerServices().SendLocationParam2Command(true, CmdSpellAtTile, target.tileX, target.tileY, spell, kind);
		} else {
			GetMultiplayerServices().SendLocationParam3Command(true, CmdSpellAtPlayer, 0, 0, target.player, spell, kind);
		}
		break;
	}
	default:
		return false;
	}
	items.ChangeCursor(CursorHand);
	return true;
}

} // namespace morvellian
