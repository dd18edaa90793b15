/*
 * Turns stick and button input from the pad into walking, attacking, casting, item use and drops
 * for the local hero. The button handlers share the cursor targets with one another: they read
 * what was chosen earlier in the frame, and AimSpellForPad may rewrite those targets just before a
 * cast. World actions go out mostly as multiplayer commands, while panel and inventory actions
 * call their services directly. A held item or a special cursor is dealt with before a world
 * action starts, so DropHeldItemForPad decides whether several handlers may go on.
 * LastMouseCommand is set beside many of the commands to tell which kind of action came last.
 */
#include "game/pad_walking.hpp"

#include "engine/lifecycle.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/input_services.hpp"
#include "game/mouse_commands.hpp"
#include "game/pad_actions.hpp"
#include "game/pad_navigation.hpp"
#include "game/pad_targeting.hpp"
#include "hud/spell_list.hpp"
#include "inventory/item_use.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "player_actions/walk_paths.hpp"
#include "render/ui_canvas.hpp"
#include "survivors/survivors_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr HeroSpeech NoRoom = static_cast<HeroSpeech>(15);
constexpr HeroSpeech CannotDoThat = static_cast<HeroSpeech>(26);
constexpr int ArenaPotion = 55;
constexpr int SpellHealing = 2;
constexpr int SpellFireWall = 6;
constexpr int SpellLightningWall = 40;
constexpr int SpellResurrect = 32;
constexpr int SpellHealOther = 34;
constexpr int SpellTrapDisarm = 28;

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

// The tile the hero is stepping onto. Walk steps and spell aim start from here rather than from
// HeroTile, so input given in mid-step continues from where the hero will arrive.
Point HeroNextTile(const Player &hero)
{
	return { hero.position.future.x, hero.position.future.y };
}

Point HeroTile(const Player &hero)
{
	return { hero.position.tile.x, hero.position.tile.y };
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

CursorTargets &Targets()
{
	return GetItemServices().targets;
}

Point TargetTile()
{
	return { Targets().tileX, Targets().tileY };
}

// Tests one unbroken range of cursor ids, so it depends on the order of the cursor constants. The
// flag only moves the upper end from CursorHealOther to CursorHourglass.
bool IsSpecialCursor(bool hourglassIncluded)
{
	const int32_t cursor = GetItemServices().CurrentCursor();
	return cursor >= CursorIdentify && cursor <= (hourglassIncluded ? CursorHourglass : CursorHealOther);
}

void ResetToHand()
{
	GetItemServices().ChangeCursor(CursorHand);
}

bool IsHolding(const Player &hero)
{
	return !hero._pHeldItem.isEmpty();
}

/// The face of an action frame has been reached: the facing may change in the middle of an attack or a
/// cast once its blow or spell took effect.
bool MayTurnNow(const Player &hero)
{
	switch (ModeOf(hero)) {
	case PlayerMode::Stand: return true;
	case PlayerMode::Attack:
	case PlayerMode::RangedAttack: return hero._pAnimInfo.frame >= hero._pAttackActionFrame;
	case PlayerMode::Spell: return hero._pAnimInfo.frame >= hero._pCastingActionFrame;
	default: return false;
	}
}

// Kind 0 asks for healing, any other value for mana. Rejuvenation potions fit both, and healing
// also accepts a scroll of the healing spell. The arena potion is decided first: it fits both
// kinds on an arena level and neither elsewhere.
bool ItemFitsPotionKind(const Item &item, int kind)
{
	if (item.isEmpty())
		return false;
	const int misc = static_cast<int>(item.miscId);
	if (misc == ArenaPotion)
		return IsOnArenaLevel();
	if (misc == static_cast<int>(item_misc_id::Rejuv) || misc == static_cast<int>(item_misc_id::FullRejuv))
		return true;
	if (kind == 0)
		return misc == static_cast<int>(item_misc_id::FullHeal) || misc == static_cast<int>(item_misc_id::Heal)
		    || (item.isScroll() && static_cast<int>(item.spell) == SpellHealing);
	return misc == static_cast<int>(item_misc_id::Mana) || misc == static_cast<int>(item_misc_id::FullMana);
}

// The validity check has to come first, because the spell number indexes the table.
bool IsSpellTargeted(int spell)
{
	return IsValidSpell(spell) && (SpellDataTable[spell].flags & SpellFlagTargeted) != 0;
}

Rectangle BeltArea()
{
	const Rectangle &panel = MainPanelRect();
	return { panel.x + 205, panel.y + 5, 29 * 8, 29 };
}

/// The held item opens one of the town's entrances at the hero's tile.
bool OpenTownEntranceAt(const Player &hero)
{
	if (!InTown())
		return false;
	const Point tile = HeroTile(hero);
	InputServices &input = GetInputServices();
	// The bounds are inclusive, so this area covers 4 by 4 tiles and the one below 4 by 5.
	if (hero._pHeldItem.IDidx == 39 && tile.x >= 79 && tile.x <= 82 && tile.y >= 61 && tile.y <= 64) {
		input.OpenSecondTownEntrance();
		return true;
	}
	if (hero._pHeldItem.IDidx == 22 && tile.x >= 35 && tile.x <= 38 && tile.y >= 20 && tile.y <= 24) {
		input.OpenFirstTownEntrance();
		return true;
	}
	return false;
}

} // namespace

// Numbers the eight directions in turns of 45 degrees: 0 down, 2 left, 4 up, 6 right, with the odd
// numbers between them, so down and left gives 1. A centred stick gives -1, which callers must
// check before using the result as a direction.
int GameDirectionOf(AxisDirection direction)
{
	switch (direction.y) {
	case AxisY::Up: return direction.x == AxisX::Left ? 3 : (direction.x == AxisX::Right ? 5 : 4);
	case AxisY::Down: return direction.x == AxisX::Left ? 1 : (direction.x == AxisX::Right ? 7 : 0);
	case AxisY::None: return direction.x == AxisX::Left ? 2 : (direction.x == AxisX::Right ? 6 : -1);
	}
	return -1;
}

bool IsOnArenaLevel()
{
	return OnSetLevel && SetLevelId >= 6 && SetLevelId <= 8;
}

// Without a local hero only the open screens and the pause count. Outside town an invincible hero
// with fewer than 64 hit points also blocks input; 64 is the same limit below which
// AttackPadTarget passes over another player.
bool IsGameplayInputBlocked()
{
	if (IsStoreOpen() || OpenPanels.help || OpenPanels.ChatHistoryOpen || OpenPanels.chatOpen || QuestTextActive() || IsGameMenuOpen() || PauseMode == 2)
		return true;
	const Player *hero = LocalPlayer();
	return hero != nullptr && hero->_pInvincible && !InTown() && hero->_pHitPoints < 64;
}

bool IsStandGroundHeld()
{
	if (ActiveInputMode == InputDeviceKind::Gamepad)
		return StandGroundToggled || IsPadComboHeld(OptionsInstance().Padmapper.ButtonComboForAction("StandGround"));
	return false;
}

bool IsStickDeflected()
{
	// Compares squares to avoid a root: 0.16 is a deflection of 0.4. A left stick at (0.3, 0.3)
	// gives 0.18 and counts, (0.3, 0.2) gives 0.13 and does not. The right stick has no such
	// threshold here.
	return Sticks.leftX * Sticks.leftX + Sticks.leftY * Sticks.leftY >= 0.16F || Sticks.rightX != 0 || Sticks.rightY != 0;
}

// Checks the two tiles beside an even-numbered step; odd directions are never blocked. If neither
// neighbour is solid the step passes, even when both are occupied. Once one is solid, the step is
// blocked only if the hero can stand on neither.
bool IsDiagonalStepBlocked(Point tile, int direction)
{
	if (direction != 0 && direction != 2 && direction != 4 && direction != 6)
		return false;
	// Adding 7 and taking the remainder turns one step back without going negative: direction 0
	// gives 7 here and 1 on the other side.
	const Point left = Add(tile, DirectionOffset((direction + 7) % 8));
	const Point right = Add(tile, DirectionOffset((direction + 1) % 8));
	if (IsTileNotSolid(left) && IsTileNotSolid(right))
		return false;
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return true;
	return !IsPositionFreeForPlayer(*hero, left) && !IsPositionFreeForPlayer(*hero, right);
}

namespace {

/// The stick steers the hero's walk: once it is let go the hero stops on its next tile. A walk that
/// something else started (a click, a script) is left alone.
bool padSteering = false;

} // namespace

void StepHeroTowards(Player &player, AxisDirection direction)
{
	const int gameDirection = GameDirectionOf(direction);
	if (gameDirection < 0) {
		// Walking to the tile already being entered replaces the rest of the path, so the hero
		// stops there. This needs a walk the stick began, a path with steps left and no pending
		// destination action; otherwise the walk is left to finish.
		if (padSteering && ActiveInputMode != InputDeviceKind::KeyboardAndMouse && player._pWalkPath[0] != -1 && player._pDestAction == -1) {
			const Point next = HeroNextTile(player);
			GetMultiplayerServices().SendLocationCommand(true, CmdWalk, next.x, next.y);
		}
		padSteering = false;
		return;
	}
	const Point next = Add(HeroNextTile(player), DirectionOffset(gameDirection));
	if (!player.IsWalking() && MayTurnNow(player))
		player._pDir = static_cast<uint8_t>(gameDirection);
	const bool standing = ModeOf(player) == PlayerMode::Stand;
	// Standing ground turns the hero without sending a walk. Survivors mode ignores it, so the
	// hero keeps moving there.
	if (IsStandGroundHeld() && !GetSurvivorsServices().IsSurvivorsMode()) {
		if (standing)
			StartStand(player, static_cast<Direction>(gameDirection));
		return;
	}
	// A free tile behind a blocked corner only turns the hero. A tile that is not free does not
	// stop here: its walk command is still sent.
	if (IsPositionFreeForPlayer(player, next) && IsDiagonalStepBlocked(HeroNextTile(player), gameDirection)) {
		if (standing)
			StartStand(player, static_cast<Direction>(gameDirection));
		return;
	}
	GetMultiplayerServices().SendLocationCommand(true, CmdWalk, next.x, next.y);
	padSteering = true;
}

void WalkWithPad()
{
	if (MenuNavigatorHeld || HotspellMenuHeld || IsGameplayInputBlocked() || GetInputServices().CameraViewMovesHero() || GetPanelNavigator() != nullptr)
		return;
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	// A centred stick is passed on too, since StepHeroTowards needs that call to end a steered
	// walk.
	StepHeroTowards(*hero, GetMoveDirection(true));
}

void AttackPadTarget()
{
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	CursorTargets &targets = Targets();
	MultiplayerServices &net = GetMultiplayerServices();
	// In town the monster target is the index of a towner, so it must be handled before the code
	// below treats it as a monster.
	if (InTown() && targets.monster >= 0) {
		const Point tile = TargetTile();
		net.SendLocationParam1Command(true, CmdTalkToTowner, tile.x, tile.y, targets.monster);
		return;
	}
	if (!InTown() && IsStandGroundHeld()) {
		const AxisDirection held = GetMoveDirection(true);
		// A held direction wins over the target. With the stick centred the blow goes to the
		// targeted monster's tile, or without one to the tile the hero faces.
		const int direction = held.IsNone() ? hero->_pDir : GameDirectionOf(held);
		Point tile = Add(HeroTile(*hero), DirectionOffset(direction));
		if (targets.monster >= 0 && held.IsNone() && targets.monster < MaxMonsters)
			tile = Monsters[targets.monster].tile();
		net.SendLocationCommand(true, HeroUsesBow() ? CmdRangedAttackTile : CmdAttackTile, tile.x, tile.y);
		LastMouseCommand = MouseCommandAttack;
		return;
	}
	if (targets.monster < 0) {
		// A player is attacked only outside town, with at least 64 hit points and while the hero
		// is not in friendly mode. If one of these fails, an object target is still operated.
		if (!InTown() && targets.player >= 0 && static_cast<std::size_t>(targets.player) < PlayerTable.size()
		    && PlayerTable[targets.player]._pHitPoints >= 64 && !hero->_pFriendlyMode) {
			net.SendParam1Command(true, HeroUsesBow() ? CmdRangedAttackPlayer : CmdAttackPlayer, targets.player);
			LastMouseCommand = MouseCommandAttackPlayer;
		} else if (targets.object >= 0) {
			const Point tile = TargetTile();
			net.SendLocationCommand(true, CmdOperateObjectAt, tile.x, tile.y);
			LastMouseCommand = MouseCommandOperate;
		}
		return;
	}
	// A talking monster gets the melee command even when the hero uses a bow. The index is checked
	// before the table is read.
	const bool talking = targets.monster < MaxMonsters && IsMonsterTalking(Monsters[targets.monster]);
	net.SendParam1Command(true, HeroUsesBow() && !talking ? CmdRangedAttackMonster : CmdAttackMonster, targets.monster);
	LastMouseCommand = MouseCommandAttackMonster;
}

void DoPadPrimaryAction()
{
	InputServices &input = GetInputServices();
	if (OpenPanels.SpellListOpen) {
		ApplySpellListSelection();
		return;
	}
	const Player *hero = LocalPlayer();
	if (!OpenPanels.InventoryOpen) {
		// With points left to spend, the button goes to the character panel and never attacks,
		// even if no stat button could be pressed. Press and release happen in the same call.
		if (OpenPanels.CharacterPanelOpen && !input.IsStatButtonPressed() && hero != nullptr && hero->_pStatPts > 0) {
			if (input.PressStatButton())
				input.ReleaseStatButtons(false);
			return;
		}
		AttackPadTarget();
		return;
	}
	// With an ordinary cursor the pointer's position decides which grid is meant: inventory or
	// belt, stash, or store. The left panel is shared, so the stash is asked first.
	if (!IsSpecialCursor(true)) {
		if (PointerIn(RightPanelRect()) || PointerIn(BeltArea())) {
			PickOrPlaceInInventoryForPad();
		} else if (PointerIn(LeftPanelRect()) && OpenPanels.StashOpen) {
			PickOrPlaceInStashForPad();
		} else if (PointerIn(LeftPanelRect()) && GetItemServices().IsVisualStoreOpen()) {
			if (hero != nullptr && IsHolding(*hero))
				input.VisualStoreDropHeldItem();
			else
				input.VisualStoreClick(MousePosition, false, false);
		}
		return;
	}
	// The hourglass counts as special above but not here, so while it shows, the button does
	// nothing and the cursor stays.
	if (IsSpecialCursor(false)) {
		UseCursorActionOnTarget();
		ResetToHand();
	}
}

void DoPadSecondaryAction()
{
	InputServices &input = GetInputServices();
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	CursorTargets &targets = Targets();
	if (OpenPanels.InventoryOpen) {
		if (IsSpecialCursor(true)) {
			UseCursorActionOnTarget();
			ResetToHand();
			return;
		}
		// Beside a stash or store this button only hands a held item to the store; it does not use
		// items.
		if (OpenPanels.StashOpen || GetItemServices().IsVisualStoreOpen()) {
			if (GetItemServices().IsVisualStoreOpen() && IsHolding(*hero) && PointerIn(LeftPanelRect()))
				input.VisualStoreDropHeldItem();
			return;
		}
		const int slot = targets.inventorySlot;
		if (slot < 0)
			return;
		const Item &item = hero->InventoryLocation(slot);
		// Scrolls that need a chosen target are not used from here. Others with a targeted spell
		// are aimed first, so that the cursor targets are set before the scroll is used.
		if (item.isScroll()) {
			if (IsTargetedScrollSpell(item.spell))
				return;
			if (IsSpellTargeted(static_cast<int>(item.spell)))
				AimSpellForPad(static_cast<int>(item.spell));
		}
		// Copied before the item is used, because the reference points into the hero's inventory
		// and may show something else afterwards.
		const int16_t before = item.IDidx;
		const int location = static_cast<int>(item.loc);
		if (location >= 1 && location <= 6)
			HandleInventoryClick(false, false);
		else
			UseInventoryItem(slot);
		// The range is checked before the slot is looked up. The pointer moves only if the focused
		// slot now holds a different item id than the one noted above.
		if (Focus.inventorySlot >= 0 && Focus.inventorySlot <= 54 && hero->InventoryLocation(Focus.inventorySlot).IDidx != before)
			PlacePointerOnFocusedSlot();
		return;
	}
	if (IsHolding(*hero) && !DropHeldItemForPad())
		return;
	if (IsSpecialCursor(true))
		ResetToHand();
	MultiplayerServices &net = GetMultiplayerServices();
	const Point tile = TargetTile();
	// One press does one thing: a floor item comes before an object, and both before a portal,
	// trigger or quest entrance.
	if (targets.floorItem >= 0) {
		net.SendLocationParam1Command(true, CmdPickUpToInventory, tile.x, tile.y, targets.floorItem);
	} else if (targets.object >= 0) {
		net.SendLocationCommand(true, CmdOperateObjectAt, tile.x, tile.y);
		LastMouseCommand = MouseCommandOperate;
	} else if (PadTargets.portal >= 0 || PadTargets.trigger >= 0 || PadTargets.questEntrance != 255) {
		// No command is sent here: the path is laid on the hero directly, and the destination
		// action is set after it.
		MakePlayerWalkPath(*hero, tile, true);
		hero->_pDestAction = static_cast<int8_t>(DestAction::AutoWalk);
	}
}

void DoPadSpellAction()
{
	InputServices &input = GetInputServices();
	if (OpenPanels.SpellListOpen) {
		ApplySpellListSelection();
		return;
	}
	if (OpenPanels.questLog)
		return;
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	CursorTargets &targets = Targets();
	if (OpenPanels.InventoryOpen) {
		if (IsHolding(*hero)) {
			DropHeldItemForPad();
		} else if (IsSpecialCursor(true)) {
			UseCursorActionOnTarget();
			ResetToHand();
		} else if (targets.inventorySlot >= 0) {
			const int16_t before = hero->InventoryLocation(targets.inventorySlot).IDidx;
			UseInventoryItem(targets.inventorySlot);
			if (Focus.inventorySlot >= 0 && Focus.inventorySlot <= 54 && hero->InventoryLocation(Focus.inventorySlot).IDidx != before)
				PlacePointerOnFocusedSlot();
		} else if (targets.stashSlot >= 0) {
			input.UseStashItem();
		}
		return;
	}
	if (IsHolding(*hero) && !DropHeldItemForPad())
		return;
	if (IsSpecialCursor(true))
		ResetToHand();
	const int spell = hero->_pReadySpell;
	// These spells need a target of their own kind, a player or an object. Without it the hero
	// speaks and nothing is cast.
	if (((spell == SpellResurrect || spell == SpellHealOther) && targets.player < 0) || (spell == SpellTrapDisarm && targets.object < 0)) {
		PlayerSpeak(*hero, CannotDoThat);
		return;
	}
	// Aiming comes before the checks below because it may clear targets. With spell 7 and a
	// monster targeted, the target is dropped and the last command becomes MouseCommandSpell.
	AimSpellForPad(spell);
	input.TryCastSpell(false, spell, hero->_pReadySpellType);
	if (targets.player >= 0)
		LastMouseCommand = MouseCommandSpellPlayer;
	else if (targets.monster >= 0)
		LastMouseCommand = MouseCommandSpellMonster;
	else
		LastMouseCommand = MouseCommandSpell;
}

// Keeps a monster or player target for most spells; the two wall spells also take the monster's
// tile. Spells 7 and 23 always drop the target and, like a spell without one, aim at a tile ahead
// of the hero.
void AimSpellForPad(int spell)
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	CursorTargets &targets = Targets();
	if (spell != 7 && spell != 23) {
		if ((spell == SpellFireWall || spell == SpellLightningWall) && targets.monster >= 0 && targets.monster < MaxMonsters) {
			const Point tile = Monsters[targets.monster].tile();
			targets.tileX = tile.x;
			targets.tileY = tile.y;
		}
		if (targets.monster >= 0 || targets.player >= 0)
			return;
	}
	targets.monster = -1;
	targets.player = -1;
	const Point step = DirectionOffset(hero->_pDir);
	// With the next tile at (50, 40) and a facing offset of (1, 0), spell 23 aims at (54, 40) and
	// the others at (51, 40).
	const int distance = spell == 23 ? 4 : 1;
	const Point next = HeroNextTile(*hero);
	targets.tileX = next.x + step.x * distance;
	targets.tileY = next.y + step.y * distance;
}

void CastHotkeySpell(int slot)
{
	Player *hero = LocalPlayer();
	if (hero == nullptr || slot < 0 || slot >= NumHotkeys)
		return;
	const int spell = hero->_pHotkeySpells[slot];
	const int kind = hero->_pHotkeySpellTypes[slot];
	// Saved and put back around the cast, so a hotkey leaves the last mouse command as it was.
	// With keyboard and mouse the targets are not re-aimed either.
	const int32_t before = LastMouseCommand;
	if (ActiveInputMode != InputDeviceKind::KeyboardAndMouse)
		AimSpellForPad(spell);
	GetInputServices().TryCastSpell(false, spell, kind);
	LastMouseCommand = before;
}

// Uses the first fitting belt slot and stops, so one press spends at most one item. Belt slots are
// numbered from InvLocBeltFirst among the inventory locations.
void UseBeltPotion(int kind)
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	for (int slot = 0; slot < MaxBeltItems; ++slot) {
		if (ItemFitsPotionKind(hero->_pBelt[slot], kind)) {
			UseInventoryItem(InvLocBeltFirst + slot);
			return;
		}
	}
}

// Returns true once the held item has been dealt with. False also covers an empty hand, so callers
// ask IsHolding first and treat false as a reason to stop.
bool DropHeldItemForPad()
{
	Player *hero = LocalPlayer();
	if (hero == nullptr || !IsHolding(*hero) || GetSurvivorsServices().IsSurvivorsTravelPending())
		return false;
	// The entrance is tried before the floor, so an item that opens one is not dropped at that
	// spot.
	if (OpenTownEntranceAt(*hero)) {
		ResetToHand();
		return true;
	}
	Point tile;
	if (!GetInputServices().FindItemDropPosition(*hero, hero->_pDir, tile)) {
		PlayerSpeak(*hero, NoRoom);
		return false;
	}
	// The command takes the held item, so it has to be sent before the item is cleared.
	GetMultiplayerServices().SendItemCommandAt(true, CmdPutItem, tile.x, tile.y, hero->_pHeldItem);
	hero->_pHeldItem.clear();
	ResetToHand();
	return true;
}

// The inventory stays open and the result is false when a held item cannot be put down, for
// example when there is no room around the hero.
bool TryCloseInventoryForPad()
{
	Player *hero = LocalPlayer();
	if (hero != nullptr && IsHolding(*hero) && !DropHeldItemForPad())
		return false;
	OpenPanels.InventoryOpen = false;
	GetItemServices().CloseInventory();
	if (IsSpecialCursor(true))
		ResetToHand();
	// With the inventory gone, the focus passes to the character panel if that is still open.
	if (OpenPanels.CharacterPanelOpen)
		GetInputServices().FocusStatButton();
	return true;
}

} // namespace morvellian
