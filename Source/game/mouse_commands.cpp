/*
 * Turns mouse presses, releases and held buttons into interface actions and into network commands
 * for the local hero. A press handler offers the click to overlays, dialogs and panels in a fixed
 * order, and the first that takes it ends the handling; only what is left reaches the world. The
 * hero's commands are sent through the multiplayer services, aimed by the cursor targets that the
 * item services hold. Presses record a repeatable command in LastMouseCommand and the button in
 * MouseButtonHeld, RepeatHeldMouseAction sends that command again, and the matching release clears
 * both.
 */
#include "game/mouse_commands.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/lifecycle.hpp"
#include "game/controller_input.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/input_services.hpp"
#include "game/key_actions.hpp"
#include "game/pad_actions.hpp"
#include "game/pad_walking.hpp"
#include "host_interface/host_input.hpp"
#include "hud/spell_book.hpp"
#include "hud/spell_list.hpp"
#include "inventory/item_use.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "players/player_inventory.hpp"
#include "player_actions/walk_paths.hpp"
#include "render/ui_canvas.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_overlay.hpp"
#include "utils/display.hpp"
#include "world/world_services.hpp"

namespace morvellian {

uint8_t MouseButtonHeld = 0;
int32_t LastMouseCommand = MouseCommandNone;

namespace {

/// The item kinds that open the town's entrances and the tiles they are used on.
constexpr int16_t SecondEntranceKey = 39;
constexpr int16_t FirstEntranceKey = 22;

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

// The tile can lie off the map, so code that needs a real tile has to check it, as
// RepeatHeldMouseAction does.
Point CursorTile()
{
	const CursorTargets &targets = GetItemServices().targets;
	return { targets.tileX, targets.tileY };
}

bool IsHandCursor()
{
	return GetItemServices().CurrentCursor() == CursorHand;
}

// A range test with both ends included: it relies on the cursor numbers between CursorIdentify and
// CursorHourglass all being item or spell cursors, so a new cursor numbered in between would count
// as one too.
bool IsSpecialCursor()
{
	const int32_t cursor = GetItemServices().CurrentCursor();
	return cursor >= CursorIdentify && cursor <= CursorHourglass;
}

bool IsHoldingItem()
{
	const Player *player = LocalPlayer();
	return player != nullptr && !player->_pHeldItem.isEmpty();
}

// Recording the walk in LastMouseCommand is what lets a held button keep steering the hero. The
// tile sent is the one ResolveHostWalkTarget leaves in its first argument, which starts out as the
// clicked tile.
void SendWalk(Point target)
{
	Point tile = target;
	ResolveHostWalkTarget(tile, target);
	LastMouseCommand = MouseCommandWalk;
	GetMultiplayerServices().SendLocationCommand(true, CmdWalk, tile.x, tile.y);
}

// With the inventory open the item goes to the hand, otherwise straight into the inventory.
// LastMouseCommand stays at none, so a held button does not repeat the pick-up.
void SendPickUp(int item)
{
	const Point tile = CursorTile();
	GetMultiplayerServices().SendLocationParam1Command(true, OpenPanels.InventoryOpen ? CmdPickUpToHand : CmdPickUpToInventory, tile.x, tile.y, item);
}

/// The player under the pointer may be attacked: in town or alive, while the hero is not friendly.
bool IsAttackablePlayer(int index, const Player &hero)
{
	// The range check comes before the table is indexed, because the index is negative when no
	// player is under the pointer.
	if (index < 0 || static_cast<std::size_t>(index) >= PlayerTable.size() || hero._pFriendlyMode)
		return false;
	const Player &other = PlayerTable[index];
	return InTown() || other._pHitPoints >= 64;
}

// An index outside the monster table gives false, which lets the Shift click of a melee hero ask
// without first checking that there is a target.
bool IsTalkingMonster(int index)
{
	return index >= 0 && index < MaxMonsters && IsMonsterTalking(Monsters[index]);
}

// The larger of the two axis distances, so diagonal neighbours count as adjacent: from (10, 10)
// the tile (11, 11) is at 1 and (12, 11) at 2.
int DistanceToCursor(const Player &hero)
{
	const Point tile = CursorTile();
	return std::max(std::abs(hero.position.tile.x - tile.x), std::abs(hero.position.tile.y - tile.y));
}

void DraftClick(uint8_t button)
{
	// A left click on the end panel of a finished run leaves it as Escape does, for the camp.
	if (GetSurvivorsServices().IsSurvivorsRunOver()) {
		if (button == SDL_BUTTON_LEFT && SurvivorsEndPanelRect(GetUiCanvasWidth(), GetUiCanvasHeight()).contains(MousePosition))
			HandleGameKeyDown(SDLK_ESCAPE, 0);
		// Once the run is over, other clicks are swallowed here and never reach the draft's cards.
		return;
	}
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	if (run == nullptr || !GetSurvivorsServices().IsSurvivorsDraftPending())
		return;
	// Hit codes 5 to 7 become card numbers by subtracting 5: a left click on the small button of
	// card 1 gives 6 and calls SurvivorsDraftPickSecond(1), the same call as a right click on card
	// 1 itself.
	const int hit = SurvivorsDraftHitTest(MousePosition, GetUiCanvasWidth(), GetUiCanvasHeight());
	if (button == SDL_BUTTON_LEFT) {
		if (hit >= 0 && hit <= 2)
			run->SurvivorsDraftPick(hit);
		else if (hit == 3)
			run->SurvivorsDraftAction1();
		else if (hit == 4)
			run->SurvivorsDraftAction2();
		else if (hit >= 5 && hit <= 7)
			run->SurvivorsDraftPickSecond(hit - 5);
	} else if (button == SDL_BUTTON_RIGHT && hit >= 0 && hit <= 2) {
		run->SurvivorsDraftPickSecond(hit);
	}
}

/// Steps 6 to 8 of the left press over the world and the panels; the interface steps come first.
void PressLeftOverPanelsOrWorld(bool shift, bool ctrl)
{
	InputServices &input = GetInputServices();
	if (IsGameMenuOpen())
		return;
	// When the cursor's action finds nothing to act on, the click is not lost: it goes on to the
	// panels and the world below.
	if (IsSpecialCursor() && UseCursorActionOnTarget())
		return;

	// Several panels share the left rectangle, so the order of these tests decides which one gets
	// the click. The open quest log comes before the quest text, so a click inside the log does
	// not stop the text.
	if (OpenPanels.questLog && PointerIn(LeftPanelRect())) {
		input.QuestLogClick();
		return;
	}
	if (QuestTextActive()) {
		StopQuestText();
		return;
	}
	if (OpenPanels.CharacterPanelOpen && PointerIn(LeftPanelRect())) {
		input.PressStatButton();
		return;
	}
	if (OpenPanels.InventoryOpen && PointerIn(RightPanelRect())) {
		// While the gold prompt is open, a click on the inventory is swallowed without moving an
		// item. The stash below does the same during a withdrawal, but still presses its buttons.
		if (!OpenPanels.goldDrop)
			HandleInventoryClick(shift, ctrl);
		return;
	}
	if (OpenPanels.StashOpen && PointerIn(LeftPanelRect())) {
		if (!OpenPanels.goldWithdraw)
			input.StashClick(MousePosition, shift, ctrl);
		input.PressStashButtons();
		return;
	}
	if (GetItemServices().IsVisualStoreOpen() && PointerIn(LeftPanelRect())) {
		// With an item in hand, a click on the store drops that item there instead of picking a
		// ware.
		if (!IsHoldingItem())
			input.VisualStoreClick(MousePosition, ctrl, shift);
		else
			input.VisualStoreDropHeldItem();
		input.PressVisualStoreButtons(MousePosition);
		return;
	}
	if (OpenPanels.SpellBookOpen && PointerIn(RightPanelRect())) {
		HandleSpellBookClick();
		return;
	}

	// No panel took the click, so it is meant for the world. IsHoldingItem is false without a
	// local player, so this branch also guarantees that LocalPlayer() can be dereferenced after
	// it.
	if (!IsHoldingItem()) {
		if (input.PressLevelUpButton())
			return;
		if (ctrl && input.IssueCompanionOrder(false))
			return;
		PrimaryClickCommand(shift);
		return;
	}

	// An item in hand: the town's entrance keys, else the item goes down next to the hero.
	Player &hero = *LocalPlayer();
	const Point tile = CursorTile();
	ItemServices &items = GetItemServices();
	// A key opens its entrance only on its own block of tiles, both limits included: x 79 to 82
	// and y 61 to 64 for the second, x 35 to 38 and y 20 to 24 for the first. On any other tile it
	// is dropped like an ordinary item.
	if (InTown()) {
		const int16_t kind = hero._pHeldItem.IDidx;
		if (kind == SecondEntranceKey && tile.x >= 79 && tile.x <= 82 && tile.y >= 61 && tile.y <= 64) {
			input.OpenSecondTownEntrance();
			items.ChangeCursor(CursorHand);
			return;
		}
		if (kind == FirstEntranceKey && tile.x >= 35 && tile.x <= 38 && tile.y >= 20 && tile.y <= 24) {
			input.OpenFirstTownEntrance();
			items.ChangeCursor(CursorHand);
			return;
		}
	}
	// A negative facing means there is no first-person direction; the item is then dropped towards
	// the tile under the pointer.
	const int facing = input.GetFirstPersonFacing();
	const int direction = facing >= 0 ? facing : GetDirection(hero.position.tile.x, hero.position.tile.y, tile.x, tile.y);
	Point drop;
	// FindItemDropPosition fills `drop` only for use after it succeeds. If it fails, or while a
	// Survivors travel is pending, nothing is sent and the item stays in the hand.
	if (GetSurvivorsServices().IsSurvivorsTravelPending() || !input.FindItemDropPosition(hero, direction, drop))
		return;
	GetMultiplayerServices().SendItemCommandAt(true, CmdPutItem, drop.x, drop.y, hero._pHeldItem);
	items.ChangeCursor(CursorHand);
}

} // namespace

// The right and bottom edges lie outside: a rectangle at x 0 with width 10 holds 0 to 9.
// Neighbouring rectangles therefore never both claim a pixel, and an empty one contains nothing.
bool PointerIn(const Rectangle &rect)
{
	return MousePosition.x >= rect.x && MousePosition.x < rect.x + rect.width && MousePosition.y >= rect.y && MousePosition.y < rect.y + rect.height;
}

// The mask ignores the higher bits of the graphic number, so 0x04 and 0x24 both count as a bow.
// Without a local player the answer is false.
bool HeroUsesBow()
{
	const Player *hero = LocalPlayer();
	return hero != nullptr && (hero->_pGfxNum & 0xF) == 4;
}

namespace {

/// The hero may take a new action now: standing, past the action frame of an attack or a cast, or on the
/// last frame of a walking step.
bool CanChangeAction(const Player &hero)
{
	// Attacks and casts open up once their action frame is reached, so a repeat cannot cancel the
	// blow or spell before it happens. A walking step of 8 frames opens at frame 7. Modes not
	// named here and not walking give false.
	const AnimationInfo &anim = hero._pAnimInfo;
	switch (ModeOf(hero)) {
	case PlayerMode::Stand: return true;
	case PlayerMode::Attack:
	case PlayerMode::RangedAttack: return anim.frame >= hero._pAttackActionFrame;
	case PlayerMode::Spell: return anim.frame >= hero._pCastingActionFrame;
	default: return IsPlayerWalking(hero) && anim.frame >= anim.frameCount - 1;
	}
}

// Consulted only by the repeat: the first click may operate a door, but holding the button does
// not operate it again.
bool IsDoor(int8_t type)
{
	constexpr int8_t Doors[] = { 1, 2, 42, 43, 74, 75, 105, 106 };
	return std::find(std::begin(Doors), std::end(Doors), type) != std::end(Doors);
}

// Only a cursor-aimed spell with keyboard and mouse passes true as the first argument, the one a
// right click fills from Shift. With a pad, AimSpellForPad has to run before the cast to choose
// the aim; a spell repeated at a monster or player keeps its target.
void RepeatSpell(Player &hero, bool aimFromCursor)
{
	InputServices &input = GetInputServices();
	const bool mouse = ActiveInputMode == InputDeviceKind::KeyboardAndMouse;
	if (aimFromCursor && !mouse)
		AimSpellForPad(hero._pReadySpell);
	input.TryCastSpell(aimFromCursor && mouse, hero._pReadySpell, hero._pReadySpellType);
}

} // namespace

void RepeatHeldMouseAction()
{
	ItemServices &items = GetItemServices();
	// Any cursor other than the hand suspends the repeat, as does an open store. A held pad action
	// counts as a held button, so pad and mouse share this path.
	if (items.CurrentCursor() != CursorHand || (MouseButtonHeld == 0 && PadHeldCommand == 0) || IsStoreOpen()
	    || LastMouseCommand == MouseCommandNone)
		return;
	Player *hero = LocalPlayer();
	// A destination action still waiting blocks the repeat, so the queued command is not replaced
	// on each tick.
	if (hero == nullptr || hero->_pDestAction != static_cast<int8_t>(DestAction::None) || hero->_pInvincible || !CanChangeAction(*hero))
		return;
	const CursorTargets &targets = items.targets;
	const Point tile = CursorTile();
	// The map limits are inclusive, 0 to 111 on each axis: (111, 0) passes and (112, 0) does not.
	const bool onMap = tile.x >= 0 && tile.y >= 0 && tile.x <= 111 && tile.y <= 111;
	const bool ranged = HeroUsesBow();
	MultiplayerServices &net = GetMultiplayerServices();
	switch (LastMouseCommand) {
	case MouseCommandWalk: {
		// Stricter than CanChangeAction: the hero must stand or be late in a walking step, so a
		// held walk does not cut short the rest of an attack or cast.
		if (!onMap || (ModeOf(*hero) != PlayerMode::Stand && !(IsPlayerWalking(*hero) && hero->_pAnimInfo.getFrameToUseForRendering() > 6)))
			return;
		Point target = tile;
		ResolveHostWalkTarget(target, tile);
		// Without this comparison the same walk would be sent again on every tick in which the
		// pointer rests on one tile.
		if (GetPlayerPathDestination(*hero) != target)
			net.SendLocationCommand(true, CmdWalk, target.x, target.y);
		return;
	}
	case MouseCommandSpell: RepeatSpell(*hero, true); return;
	// The targets are read afresh on each tick. When none is there nothing is sent, but
	// LastMouseCommand is kept, so the repeat resumes once a target is back under the pointer.
	case MouseCommandSpellMonster:
		if (targets.monster >= 0)
			RepeatSpell(*hero, false);
		return;
	case MouseCommandSpellPlayer:
		if (targets.player >= 0 && !hero->_pFriendlyMode)
			RepeatSpell(*hero, false);
		return;
	case MouseCommandAttack:
		if (onMap)
			net.SendLocationCommand(true, ranged ? CmdRangedAttackTile : CmdAttackTile, tile.x, tile.y);
		return;
	case MouseCommandAttackMonster:
		if (targets.monster >= 0)
			net.SendParam1Command(true, ranged ? CmdRangedAttackMonster : CmdAttackMonster, targets.monster);
		return;
	case MouseCommandAttackPlayer:
		if (targets.player >= 0 && !hero->_pFriendlyMode)
			net.SendParam1Command(true, ranged ? CmdRangedAttackPlayer : CmdAttackPlayer, targets.player);
		return;
	case MouseCommandOperate:
		if (targets.object >= 0 && targets.object < MaxObjects && !IsDoor(Objects[targets.object].type))
			net.SendLocationCommand(true, CmdOperateObjectAt, tile.x, tile.y);
		return;
	default: return;
	}
}

bool IsLastMouseActionWalk()
{
	return LastMouseCommand == MouseCommandWalk;
}

bool IsSurvivorsDraftOnScreen()
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	return !IsGameMenuOpen() && !GetItemServices().IsVisualStoreOpen() && (survivors.IsSurvivorsDraftPending() || survivors.IsSurvivorsRunOver());
}

Rectangle SurvivorsDraftCardRect(uint32_t index, int width, int height)
{
	return GetSurvivorsOfferCardRect(index, width, height);
}

Rectangle SurvivorsDraftBanishButtonRect(uint32_t index, int width, int height)
{
	return GetSurvivorsBanishButtonRect(index, width, height);
}

int SurvivorsDraftHitTest(Point pointer, int width, int height)
{
	if (SurvivorsRerollButtonRect(width, height).contains(pointer))
		return 3;
	if (SurvivorsSkipButtonRect(width, height).contains(pointer))
		return 4;
	// The small button is tested before its card, so it wins wherever the two overlap.
	for (uint32_t card = 0; card < 3; ++card) {
		if (SurvivorsDraftBanishButtonRect(card, width, height).contains(pointer))
			return 5 + static_cast<int>(card);
		if (SurvivorsDraftCardRect(card, width, height).contains(pointer))
			return static_cast<int>(card);
	}
	return -1;
}

void HandleGameMouseDown(uint8_t button, uint16_t modState)
{
	// Clearing both states stops a command that was being held when the draft appeared; otherwise
	// the hero could go on repeating it once the draft closes.
	if (IsSurvivorsDraftOnScreen()) {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 0;
		DraftClick(button);
		return;
	}
	if (IsStoreOpen() && button == SDL_BUTTON_X1) {
		StoreGoBack();
		return;
	}
	if (button == SDL_BUTTON_LEFT) {
		// One mouse command runs at a time: while a button is held, a press of the other is
		// ignored, and it does not go to the key mapper either.
		if (MouseButtonHeld == 0) {
			MouseButtonHeld = 1;
			PressLeftMouse(modState);
		}
	} else if (button == SDL_BUTTON_RIGHT) {
		if (MouseButtonHeld == 0) {
			MouseButtonHeld = 2;
			PressRightMouse((modState & ShiftModifiers) != 0, (modState & CtrlModifiers) != 0);
		}
	} else {
		PressKeymapperAction(MouseButtonKey(button));
	}
}

void HandleGameMouseUp(uint8_t button, uint16_t modState)
{
	if (IsSurvivorsDraftOnScreen()) {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 0;
		return;
	}
	// Only the button that started the command ends it. With the right button held, releasing the
	// left one clears nothing and goes to the key mapper instead.
	if (MouseButtonHeld == 1 && button == SDL_BUTTON_LEFT) {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 0;
		ReleaseLeftMouse(modState);
	} else if (MouseButtonHeld == 2 && button == SDL_BUTTON_RIGHT) {
		LastMouseCommand = MouseCommandNone;
		MouseButtonHeld = 0;
	} else {
		ReleaseKeymapperAction(MouseButtonKey(button));
	}
}

void PressLeftMouse(uint16_t modState)
{
	const bool shift = (modState & ShiftModifiers) != 0;
	const bool ctrl = (modState & CtrlModifiers) != 0;
	InputServices &input = GetInputServices();
	ItemServices &items = GetItemServices();

	// Cleared before any step can return, so a click taken by the interface never leaves an
	// earlier command for the repeat.
	LastMouseCommand = MouseCommandNone;
	if (IsGameMenuOpen() && OnGameMenuMouseButton(true))
		return;
	if (MultiplayerFlag && OpenPanels.chatOpen && input.PressChatPanelButtons())
		return;
	if (IsTimeoutOverlayShown())
		return;
	// A dead hero can only work the panel buttons, unless the visual store is open, in which case
	// the click goes on as usual.
	if (localPlayerDead && !items.IsVisualStoreOpen()) {
		input.PressPanelButtonWhileDead();
		return;
	}
	if (PauseMode == 2)
		return;
	if (input.IsTownMapOpen()) {
		input.CloseTownMap();
		return;
	}
	if (OpenPanels.SpellListOpen) {
		ApplySpellListSelection();
		return;
	}
	// This does not end the click: whatever its outcome, the steps below still run.
	// ReleaseLeftMouse undoes it without asking whether it was pressed.
	input.PressRunButton();
	if (IsStoreOpen()) {
		input.StoreClick();
		return;
	}
	if (PointerIn(MainPanelRect())) {
		// The belt is left alone while chat or a gold prompt is open, but the panel's own buttons
		// keep working.
		if (!OpenPanels.chatOpen && !OpenPanels.goldDrop && !OpenPanels.goldWithdraw && !IsGameMenuOpen())
			input.PressBeltSlot(shift, ctrl);
		input.PressPanelButtons();
		input.PressStashButtons();
		// A click on the main panel also cancels a pending item or spell cursor.
		if (IsSpecialCursor())
			items.ChangeCursor(CursorHand);
		return;
	}
	PressLeftOverPanelsOrWorld(shift, ctrl);
}

void PrimaryClickCommand(bool shift)
{
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	InputServices &input = GetInputServices();
	ItemServices &items = GetItemServices();
	MultiplayerServices &net = GetMultiplayerServices();
	const CursorTargets &targets = items.targets;
	const Point tile = CursorTile();

	// Companion dialog and first-person action come before the town test, so they work the same in
	// town and in the dungeon.
	if (!shift && IsHandCursor() && targets.player >= 0 && input.OpenCompanionDialog(targets.player))
		return;
	if (input.FirstPersonPrimaryAction(shift))
		return;

	// In town the tests are independent, so a floor item and a towner that are both targeted each
	// get their command. The walk is sent only when neither they nor a player is targeted, and it
	// is the only one of the three that repeats while held.
	if (InTown()) {
		input.StopGoldWithdrawInput();
		input.ReturnHeldItem();
		input.CloseStash();
		if (targets.floorItem >= 0 && IsHandCursor())
			SendPickUp(targets.floorItem);
		if (targets.monster >= 0)
			net.SendLocationParam1Command(true, CmdTalkToTowner, tile.x, tile.y, targets.monster);
		if (targets.floorItem < 0 && targets.monster < 0 && targets.player < 0)
			SendWalk(tile);
		return;
	}

	// Shift means attack on the spot, so it leaves items lying.
	if (targets.floorItem >= 0 && IsHandCursor() && !shift) {
		SendPickUp(targets.floorItem);
		return;
	}

	if (targets.object >= 0 && !GetWorldServices().IsBlockedCripplingShrine(targets.object)) {
		const bool near = DistanceToCursor(*hero) <= 1;
		const bool breakable = targets.object < MaxObjects && Objects[targets.object].breakState == 1;
		// Shift normally passes over objects to attack the tile, except for a breakable one within
		// reach: at distance 1 it is operated, at distance 2 the click becomes an attack.
		if (!shift || (breakable && near)) {
			// The repeat runs only with the hand cursor, so a disarm click is not repeated while
			// the disarm cursor stays.
			LastMouseCommand = MouseCommandOperate;
			net.SendLocationCommand(true, items.CurrentCursor() == CursorDisarm ? CmdDisarmObjectAt : CmdOperateObjectAt, tile.x, tile.y);
			// With Shift the click stops here; without it the walk of the last step does not apply either,
			// since an object lies under the pointer.
			return;
		}
	}

	if (HeroUsesBow()) {
		if (shift) {
			LastMouseCommand = MouseCommandAttack;
			net.SendLocationCommand(true, CmdRangedAttackTile, tile.x, tile.y);
			return;
		}
		if (targets.monster >= 0) {
			// A monster that talks gets the melee command even from a bow hero, and
			// LastMouseCommand stays at none, so holding the button does not send it again.
			if (IsTalkingMonster(targets.monster)) {
				net.SendParam1Command(true, CmdAttackMonster, targets.monster);
			} else {
				LastMouseCommand = MouseCommandAttackMonster;
				net.SendParam1Command(true, CmdRangedAttackMonster, targets.monster);
			}
			return;
		}
		if (IsAttackablePlayer(targets.player, *hero)) {
			LastMouseCommand = MouseCommandAttackPlayer;
			net.SendParam1Command(true, CmdRangedAttackPlayer, targets.player);
			return;
		}
	} else {
		// Shift attacks the tile, not the monster on it, so the held button keeps striking there
		// even after the monster has gone.
		if (shift) {
			if (IsTalkingMonster(targets.monster)) {
				net.SendParam1Command(true, CmdAttackMonster, targets.monster);
			} else {
				LastMouseCommand = MouseCommandAttack;
				net.SendLocationCommand(true, CmdAttackTile, tile.x, tile.y);
			}
			return;
		}
		if (targets.monster >= 0) {
			LastMouseCommand = MouseCommandAttackMonster;
			net.SendParam1Command(true, CmdAttackMonster, targets.monster);
			return;
		}
		if (IsAttackablePlayer(targets.player, *hero)) {
			LastMouseCommand = MouseCommandAttackPlayer;
			net.SendParam1Command(true, CmdAttackPlayer, targets.player);
			return;
		}
	}

	// A target that no step above used, such as a blocked shrine or a player who may not be
	// attacked, keeps the hero standing rather than walking to it.
	if (targets.floorItem < 0 && targets.object < 0 && targets.monster < 0 && targets.player < 0)
		SendWalk(tile);
}

// Releases whatever the press may have started, wherever the pointer is now, since the press does
// not record which control took it. Skipping one would leave that control held down.
void ReleaseLeftMouse(uint16_t modState)
{
	InputServices &input = GetInputServices();
	OnGameMenuMouseButton(false);
	input.ReleaseRunButton();
	input.ReleaseChatPanelButtons();
	if (input.IsPanelButtonPressed())
		input.ReleasePanelButtons();
	input.ReleaseStashButtons();
	input.ReleaseVisualStoreButtons(MousePosition);
	if (input.IsStatButtonPressed())
		input.ReleaseStatButtons((modState & ShiftModifiers) != 0);
	if (input.IsLevelUpButtonPressed())
		input.ReleaseLevelUpButton();
	if (IsStoreOpen())
		input.ReleaseStoreButtons();
}

void PressRightMouse(bool shift, bool ctrl)
{
	InputServices &input = GetInputServices();
	ItemServices &items = GetItemServices();
	LastMouseCommand = MouseCommandNone;
	if (IsGameMenuOpen() || IsTimeoutOverlayShown() || PauseMode == 2)
		return;

	// Text, town map and spell list each use up the click, so closing one does not also cast a
	// spell.
	if (QuestTextActive()) {
		StopQuestText();
		return;
	}
	if (input.IsTownMapOpen()) {
		input.CloseTownMap();
		return;
	}
	if (IsStoreOpen())
		return;
	if (OpenPanels.SpellListOpen) {
		ApplySpellListSelection();
		return;
	}
	if (OpenPanels.SpellBookOpen && PointerIn(RightPanelRect()))
		return;
	if (IsSpecialCursor() && UseCursorActionOnTarget())
		return;

	const CursorTargets &targets = items.targets;
	SurvivorsServices &survivors = GetSurvivorsServices();
	// These rules hold in single player and in the asynchronous network mode, not in other
	// multiplayer games.
	const bool survivorsRules = survivors.IsSurvivorsMode() && (!MultiplayerFlag || GetMultiplayerServices().IsAsyncNetActive());
	if (survivorsRules && OpenPanels.InventoryOpen && IsHandCursor() && targets.inventorySlot >= InvLocInventoryFirst && targets.inventorySlot < InvLocBeltFirst) {
		const Player *hero = LocalPlayer();
		const Item *item = hero != nullptr ? &const_cast<Player *>(hero)->InventoryLocation(targets.inventorySlot) : nullptr;
		const int location = item != nullptr ? static_cast<int>(item->loc) : 0;
		// Without a hero the location is 0, which lies outside 1 to 6, so the click falls through
		// to the ordinary item use below.
		if (location >= 1 && location <= 6) {
			// In the asynchronous mode the use is queued first. If it cannot be queued, or in
			// single player, the slot is handled as a left click with Shift.
			if (!GetMultiplayerServices().IsAsyncNetActive() || !input.QueueAuthorityItemUse(targets.inventorySlot))
				HandleInventoryClick(true, false);
			return;
		}
	}
	if (targets.inventorySlot >= 0) {
		UseInventoryItem(targets.inventorySlot);
		return;
	}
	if (targets.stashSlot >= 0 && input.UseStashItem())
		return;
	if (input.ClickQuickSpellIcon())
		return;

	if (ctrl) {
		if (IsSpecialCursor()) {
			items.ChangeCursor(CursorHand);
			return;
		}
		// Panels count only while open: with the inventory closed, its rectangle is part of the
		// world and a companion order can be given there.
		const bool overWorld = !PointerIn(MainPanelRect()) && !(OpenPanels.InventoryOpen && PointerIn(RightPanelRect()))
		    && !(OpenPanels.SpellBookOpen && PointerIn(RightPanelRect())) && !(OpenPanels.CharacterPanelOpen && PointerIn(LeftPanelRect()))
		    && !(OpenPanels.questLog && PointerIn(LeftPanelRect())) && !(OpenPanels.StashOpen && PointerIn(LeftPanelRect()));
		if (IsHandCursor() && overWorld && input.IssueCompanionOrder(true))
			return;
	}
	if (IsHandCursor()) {
		const Player *hero = LocalPlayer();
		if (hero != nullptr)
			input.TryCastSpell(shift, hero->_pReadySpell, hero->_pReadySpellType);
		return;
	}
	// A right click that found nothing to use puts an item or spell cursor away.
	if (IsSpecialCursor())
		items.ChangeCursor(CursorHand);
}

} // namespace morvellian
