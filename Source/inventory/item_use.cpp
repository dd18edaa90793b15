/*
 * Works out what using a potion, elixir, scroll, rune, book, oil or quest item does, and whether
 * the item is used up. UseInventoryItem turns a location into an item, passes it through a fixed
 * chain of refusals, then hands its kind and spell to UseItem and removes it unless its kind
 * stays. UseItem changes the given player, but casts at the cursor, panel changes and new cursors
 * happen only for the local player. Questions to the user interface go through one shared set of
 * hooks, each of which may be null. Targeted scrolls and runes only record a pending spell on the
 * player.
 */
#include "inventory/item_use.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "inventory/async_net_services.hpp"
#include "inventory/inventory_grid.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/town.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player_attributes.hpp"
#include "players/player_inventory.hpp"
#include "players/player_modes.hpp"
#include "sound/effects.hpp"
#include "world/spell_data.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

namespace {

// Shared by all functions here; each entry is null until SetItemUseHooks installs one, so every
// call needs a null check or Ask.
ItemUseHooks hooks;

/// Life and mana are kept in 1/64 points.
constexpr int WholePointShift = 6;
// Valid tile coordinates run from 0 to 111 on both axes.
constexpr int MapSize = 112;

bool Ask(bool (*hook)(), bool fallback)
{
	return hook != nullptr ? hook() : fallback;
}

// Level number 0 alone is not enough: a player on a set level is not in town whatever plrlevel
// holds.
bool InTown(const Player &player)
{
	return player.plrlevel == 0 && !player._pOnSetLevel;
}

// Null for an id outside the spell table, so callers must test the result before reading it.
const SpellData *DataOf(SpellID spell)
{
	const int id = static_cast<int>(spell);
	return IsValidSpell(id) ? &SpellTable()[static_cast<std::size_t>(id)] : nullptr;
}

bool SpellHasFlag(SpellID spell, uint8_t flag)
{
	const SpellData *data = DataOf(spell);
	return data != nullptr && (data->flags & flag) != 0;
}

// A range test, so it holds only while the oil kinds stay contiguous in the enum, with these two
// as first and last; IsRune relies on the same.
bool IsOil(item_misc_id miscId)
{
	return miscId >= item_misc_id::OilAccuracy && miscId <= item_misc_id::OilImperviousness;
}

bool IsRune(item_misc_id miscId)
{
	return miscId >= item_misc_id::RuneOfFire && miscId <= item_misc_id::RuneOfStone;
}

/// The partial restore's amount in 1/64 points: rnd(w / 4) + w / 8 whole points, scaled by class.
int PartialRestoreAmount(const Player &player, int maximum, uint8_t doubledClass)
{
	// The division is done on whole points, so fractions are lost. With a maximum of 6400 (100
	// points) and a draw of 10, points is 10 + 12 = 22, which is 1408 units undoubled.
	const int whole = maximum >> WholePointShift;
	const int points = std::max(GameRandomBelow(whole / 4), 0) + whole / 8;
	// Class 5 counts as doubled only on the life call, which passes class 0; the mana call passes
	// 2.
	const bool doubled = player._pClass == doubledClass || (doubledClass == 0 && player._pClass == 5);
	int amount = points * (doubled ? 128 : 64);
	// These classes gain half again on top, so the 1408 units above become 2112.
	if (player._pClass == 1 || player._pClass == 3 || player._pClass == 4)
		amount += amount / 2;
	return amount;
}

bool HasNoMana(const Player &player)
{
	return HasAnyOf(player._pIFlags, ItemSpecialEffect::NoMana);
}

void RedrawLife(const Player &player)
{
	RedrawLifeDisplayOf(player);
}

void RedrawMana(const Player &player)
{
	RedrawManaDisplayOf(player);
}

// The current value and its base value are each set to their own maximum, because the two are
// stored separately and must move together.
void FullLife(Player &player)
{
	player._pHitPoints = player._pMaxHP;
	player._pHPBase = player._pMaxHPBase;
	RedrawLife(player);
}

void FullMana(Player &player)
{
	if (HasNoMana(player))
		return;
	player._pMana = player._pMaxMana;
	player._pManaBase = player._pMaxManaBase;
	RedrawMana(player);
}

/// Whether one of the eight tiles around the tile lies in the area.
bool NextToArea(Point tile, Point first, Point last)
{
	// Checking the neighbours amounts to widening the area by one tile on each side. For x 35 to
	// 38 and y 20 to 24, tiles from (34, 19) to (39, 25) match, including those inside the area.
	static constexpr Point Around[8] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 }, { 0, 1 } };
	for (const Point step : Around) {
		const Point near { tile.x + step.x, tile.y + step.y };
		if (near.x >= first.x && near.x <= last.x && near.y >= first.y && near.y <= last.y)
			return true;
	}
	return false;
}

// The location must be an inventory entry or belt slot; each container is indexed from 0, so its
// first location is subtracted.
void RemoveUsedItem(Player &player, int location)
{
	if (location < InvLocBeltFirst)
		RemoveInventoryItem(player, location - InvLocInventoryFirst, true);
	else
		RemoveBeltItem(player, location - InvLocBeltFirst);
}

/// With "Auto Refill Belt": the first inventory entry of the same kind and spell, else for belt slots 0..6
/// the like item furthest right on the belt after the slot, so the leftmost of several stays.
int RefillSource(const Player &player, int location)
{
	// The caller makes sure the location is a filled belt slot. Kind and spell must both match, so
	// scrolls of different spells never stand in for each other.
	const Item &used = player._pBelt[location - InvLocBeltFirst];
	auto alike = [&](const Item &item) { return !item.isEmpty() && item.miscId == used.miscId && item.spell == used.spell; };
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		if (alike(player._pInventory[i]))
			return InvLocInventoryFirst + i;
	}
	const int slot = location - InvLocBeltFirst;
	// With like items in belt slots 4 and 6, using slot 2 returns slot 6. The last belt slot has
	// nothing after it, so it skips this search.
	if (slot < MaxBeltItems - 1) {
		for (int i = MaxBeltItems - 1; i > slot; --i) {
			if (alike(player._pBelt[i]))
				return InvLocBeltFirst + i;
		}
	}
	// Nothing alike is carried, so the used slot itself is emptied.
	return location;
}

/// The scroll's cast: at the tile under the cursor, or one step ahead of the player off the map.
void CastScrollAtCursor(Player &player, SpellID spell, int location)
{
	const CursorTargets &targets = GetItemServices().targets;
	Point tile { targets.tileX, targets.tileY };
	if (tile.x < 0 || tile.x >= MapSize || tile.y < 0 || tile.y >= MapSize) {
		// The step starts from the tile the player is moving to, not the one being left; the mask
		// keeps the direction within the eight steps.
		const Point step = PlayerDirectionSteps[player._pDir & 7];
		tile = { player.position.future.x + step.x, player.position.future.y + step.y };
	}
	GetMultiplayerServices().SendLocationParam3Command(true, CmdSpellAtTile, tile.x, tile.y, static_cast<int32_t>(spell), SpellTypeScroll, location);
}

void WaitForTarget(Player &player, SpellID spell, int location)
{
	// Spell and source location are stored for any player, while the cursor changes only on the
	// machine whose player this is.
	player._pTargetSpell = static_cast<int8_t>(spell);
	player._pTargetSpellFrom = static_cast<int8_t>(location);
	if (&player != LocalPlayer())
		return;
	ItemServices &items = GetItemServices();
	items.cursorSpell = static_cast<int32_t>(spell);
	items.cursorSpellKind = SpellTypeScroll;
	items.ChangeCursor(CursorTargetedSpell);
}

void ReadBook(Player &player, SpellID spell)
{
	const int id = static_cast<int>(spell);
	if (id > 0 && id < MaxSpellLevels) {
		// The level stops at 15, but the command is sent either way and carries the resulting
		// level.
		if (player._pSpellLevels[id] < 15)
			++player._pSpellLevels[id];
		GetMultiplayerServices().SendParam2Command(true, CmdSpellLevel, id, player._pSpellLevels[id]);
	}
	// Reading also gives back the spell's mana cost, in 1/64 points: a cost of 10 adds 640 units,
	// capped at the maximum.
	if (const SpellData *data = DataOf(spell); data != nullptr && !HasNoMana(player)) {
		const int gain = data->manaCost << WholePointShift;
		player._pMana = std::min(player._pMana + gain, player._pMaxMana);
		player._pManaBase = std::min(player._pManaBase + gain, player._pMaxManaBase);
	}
	if (&player == LocalPlayer()) {
		// Runs after the level change so that each carried item's cached requirement check
		// reflects the player as he now is; stash items are refreshed only while the stash is
		// open.
		for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i)
			player._pInventory[i].updateRequiredStatsCacheForPlayer(player);
		if (OpenPanels.StashOpen)
			GetItemServices().RefreshStashItemStates();
	}
	RedrawMana(player);
}

} // namespace

// Replaces the whole set, so entries left null in the new one go back to their fallbacks; the
// returned set lets the caller restore the earlier state.
ItemUseHooks SetItemUseHooks(const ItemUseHooks &installed)
{
	const ItemUseHooks previous = hooks;
	hooks = installed;
	return previous;
}

void RestorePartialLife(Player &player)
{
	const int amount = PartialRestoreAmount(player, player._pMaxHP, 0);
	player._pHitPoints = std::min(player._pHitPoints + amount, player._pMaxHP);
	player._pHPBase = std::min(player._pHPBase + amount, player._pMaxHPBase);
	RedrawLife(player);
}

void RestorePartialMana(Player &player)
{
	// Drawn before the mana check so that the random sequence advances equally for every player;
	// moving it below the return would shift later draws.
	const int amount = PartialRestoreAmount(player, player._pMaxMana, 2);
	if (HasNoMana(player))
		return;
	player._pMana = std::min(player._pMana + amount, player._pMaxMana);
	player._pManaBase = std::min(player._pManaBase + amount, player._pMaxManaBase);
	RedrawMana(player);
}

bool ItemOpensGrave(const Item &item, Point tile)
{
	return item.IDidx == IDI_MAPOFDOOM && NextToArea(tile, { 35, 20 }, { 38, 24 });
}

bool ItemOpensHive(const Item &item, Point tile)
{
	return item.IDidx == IDI_RUNEBOMB && NextToArea(tile, { 79, 61 }, { 82, 64 });
}

// Applies the effect only: it neither checks requirements nor removes the item, both of which
// UseInventoryItem does. A kind with no case, such as a note, changes nothing here.
void UseItem(Player &player, item_misc_id miscId, SpellID spell, int location)
{
	const bool local = &player == LocalPlayer();
	switch (miscId) {
	case item_misc_id::FullHeal: FullLife(player); break;
	case item_misc_id::Heal: RestorePartialLife(player); break;
	case item_misc_id::Mana: RestorePartialMana(player); break;
	case item_misc_id::FullMana: FullMana(player); break;
	case item_misc_id::ElixirStr: ModifyPlayerAttribute(player, CharacterAttribute::Strength, 1); break;
	case item_misc_id::ElixirMag:
		ModifyPlayerAttribute(player, CharacterAttribute::Magic, 1);
		// The refill follows the attribute change, so it fills to the maximum which that change
		// leaves.
		if (AshmournActive)
			FullMana(player);
		break;
	case item_misc_id::ElixirDex: ModifyPlayerAttribute(player, CharacterAttribute::Dexterity, 1); break;
	case item_misc_id::ElixirVit:
		ModifyPlayerAttribute(player, CharacterAttribute::Vitality, 1);
		if (AshmournActive)
			FullLife(player);
		break;
	case item_misc_id::Rejuv:
		RestorePartialLife(player);
		RestorePartialMana(player);
		break;
	case item_misc_id::FullRejuv:
	case item_misc_id::ArenaPotion:
		FullLife(player);
		FullMana(player);
		break;
	case item_misc_id::Scroll:
	case item_misc_id::ScrollT:
		// Without the mouse as input device, even a targeted scroll is cast at once. The immediate
		// cast is sent only by the local player's machine, so it goes out once.
		if (Ask(hooks.mouseIsInputDevice, true) && SpellHasFlag(spell, SpellFlagTargeted))
			WaitForTarget(player, spell, location);
		else if (local)
			CastScrollAtCursor(player, spell, location);
		break;
	case item_misc_id::Book: ReadBook(player, spell); break;
	case item_misc_id::MapOfDoom:
		if (local && hooks.OpenTownMap != nullptr)
			hooks.OpenTownMap();
		break;
	case item_misc_id::SpectralElixir:
		for (const CharacterAttribute attribute :
		    { CharacterAttribute::Strength, CharacterAttribute::Magic, CharacterAttribute::Dexterity, CharacterAttribute::Vitality })
			ModifyPlayerAttribute(player, attribute, 3);
		break;
	default:
		if (IsOil(miscId)) {
			// The oil kind is kept on the player because the item itself is removed right after
			// this call, before a target has been picked.
			player._pOilType = static_cast<int8_t>(miscId);
			if (local) {
				OpenPanels.SpellBookOpen = false;
				OpenPanels.InventoryOpen = true;
				GetItemServices().ChangeCursor(CursorOil);
			}
		} else if (IsRune(miscId)) {
			WaitForTarget(player, static_cast<SpellID>(miscId), location);
		}
		break;
	}
}

bool UseCuriosityItem(Player &player, const Item &item)
{
	if (item.IDidx == IDI_MUSHROOM) {
		QueuePlayerSpeech(player, HeroSpeech::NowThatsOneBigMushroom, 10);
		return true;
	}
	if (item.IDidx == IDI_FUNGALTM) {
		PlaySfx(SfxItemBook);
		QueuePlayerSpeech(player, HeroSpeech::ThatDidntDoAnything, 10);
		return true;
	}
	return false;
}

void CloseGoldSplitDialog()
{
	if (hooks.closeGoldSplit != nullptr)
		hooks.closeGoldSplit();
}

// The order of the checks matters: each early return leaves the item in place, apart from the town
// entrance case, which removes it itself.
bool UseInventoryItem(int location)
{
	Player *found = LocalPlayer();
	if (found == nullptr || Ask(hooks.otherInventoryShown, false))
		return false;
	Player &player = *found;
	// A client of a host-authoritative game has the authority use the item; its next world shows the result.
	if (ForwardItemUseToAuthority(location))
		return true;
	// Life below 64 units is less than one whole point. These cases return true, so the request
	// counts as handled though nothing happens.
	if ((player._pInvincible && !InTown(player) && player._pHitPoints < 64) || GetItemServices().CurrentCursor() != CursorHand || IsStoreOpen())
		return true;
	if (location < InvLocInventoryFirst)
		return false;
	if (location >= InvLocBeltFirst) {
		if (location >= InvLocBeltFirst + MaxBeltItems)
			return false;
		if (Ask(hooks.chatOpen, false))
			return true;
		// From here on the location may be another slot or an inventory entry, so the like item is
		// used and removed there and the belt slot stays filled.
		if (!player._pBelt[location - InvLocBeltFirst].isEmpty() && *OptionsInstance().Gameplay.autoRefillBelt)
			location = RefillSource(player, location);
	}
	Item *found_item = ItemAtInventoryLocation(player, location);
	if (found_item == nullptr || found_item->isEmpty())
		return false;
	// A copy, so the checks after the effect still read the item as it was, whatever happens to
	// its slot.
	const Item item = *found_item;

	if (UseCuriosityItem(player, item))
		return true;
	// Comes before the usable check, so these two items open their entrance without having to be
	// marked usable.
	if (InTown(player)) {
		const Point tile { player.position.tile.x, player.position.tile.y };
		const bool hive = ItemOpensHive(item, tile);
		if (hive || ItemOpensGrave(item, tile)) {
			if (hive)
				OpenSecondTownEntrance();
			else
				OpenFirstTownEntrance();
			RemoveUsedItem(player, location);
			return true;
		}
	}
	// A gold pile of the inventory opens the split box (the item table does not mark gold usable).
	if (item.isGold() && item.miscId == item_misc_id::None && location < InvLocBeltFirst) {
		if (hooks.openGoldSplit != nullptr)
			hooks.openGoldSplit(location, item.value);
		return true;
	}
	if (!item.isUsable())
		return false;
	if (!CanPlayerUseItem(player, item)) {
		PlayerSpeak(player, HeroSpeech::ICantUseThisYet);
		return true;
	}
	// An open dialog was given a location and coin count that the removal below could make out of
	// date.
	if (hooks.closeGoldSplit != nullptr)
		hooks.closeGoldSplit();
	// Refused without speech or sound, and the item is kept.
	if (InTown(player) && (((item.miscId == item_misc_id::Scroll || item.miscId == item_misc_id::ScrollT) && !SpellHasFlag(item.spell, SpellFlagAllowedInTown)) || IsRune(item.miscId)))
		return true;

	if (item.miscId == item_misc_id::ArenaPotion) {
		// The arena potion works only on set levels 6 to 8; elsewhere it is refused before any
		// sound or effect.
		if (!player._pOnSetLevel || player.plrlevel < 6 || player.plrlevel > 8) {
			PlayerSpeak(player, HeroSpeech::ThatWontWorkHere);
			return true;
		}
	}
	if (item.miscId == item_misc_id::Book) {
		PlaySfx(SfxReadBook);
	} else if (const int16_t sound = GetItemServices().ItemInventorySound(item); sound >= 0) {
		PlaySfx(sound);
	}

	UseItem(player, item.miscId, item.spell, location);

	// Reading a note only shows its text, so it is not used up; the inventory closes as the text
	// opens.
	if (item.miscId == item_misc_id::Note) {
		if (const auto text = ParseTextId("TEXT_BOOK9"); text)
			StartQuestTextBox(*text);
		CloseInventory();
		return true;
	}
	if (item.miscId == item_misc_id::MapOfDoom && location < InvLocBeltFirst)
		return true;
	// The scroll or rune must outlast this call, since its spell may still be waiting for a
	// target.
	if (item.isScroll() || IsRune(item.miscId))
		return true;
	RemoveUsedItem(player, location);
	return true;
}

} // namespace morvellian
