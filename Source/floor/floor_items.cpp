/*
 * Keeps the items lying on the current level in three structures that must agree: the slots hold
 * the items, the active list holds the slot numbers with those in use at its front, and the map
 * holds slot + 1 for each tile. Placing an item means checking for room, allocating a slot,
 * marking the map cell, filling the item, then setting its position and animation. InitFloorItems
 * fills a new level, ProcessFloorItems advances the animations, and TableFloorServices offers the
 * same operations through the FloorServices interface. Beside the floor stand a short-lived record
 * of pickups and the cornerstone's item, which is stored as hex text in the options.
 */
#include "floor/floor_items.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "floor/floor_items_support.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/item_recreation.hpp"
#include "items/item_data.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "survivors/survivors_services.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

using floor_support::AdvanceFloorItem;
using floor_support::ObjectMagicRockStand;
using floor_support::ShowFall;

FloorItemTable FloorItems;
CornerStoneState CornerStone;

namespace {

constexpr uint8_t TileHasSetPiece = 0x08;
constexpr int CornerStoneLevel = 21;
constexpr int TextCornerStone = 296;
constexpr int QuestDone = 3;
// Nineteen bytes at two hex digits each; the stored text needs one more character for its
// terminator.
constexpr int CornerStoneDigits = 38;
// Caps a random search at 1,048,576 tries, so that a search whose qualifying tiles are hardly ever
// drawn still ends.
constexpr int RandomTileTryCap = 1 << 20;

// Base items of the level items.
constexpr int16_t IdiRock = 9;
constexpr int16_t IdiGoldenElixir = 15;
constexpr int16_t IdiAnvil = 16;
constexpr int16_t IdiFungalTome = 19;
constexpr int16_t IdiRuneBomb = 39;
constexpr int16_t IdiZozazuru = 40;
constexpr int16_t IdiNote1 = 42;
constexpr int16_t IdiBrownSuit = 46;
constexpr int16_t IdiGreySuit = 47;

// The seed, creation info and base index together are the key of an item; the time is the reading
// of pickupClock when it was picked up.
struct ItemPickupRecord {
	uint32_t seed;
	uint16_t createInfo;
	int32_t baseIndex;
	uint32_t time;
};
std::array<ItemPickupRecord, MaxItemPickupRecords> pickupRecords {};
// Records 0 to count - 1 are in use. Removal moves the last one into the gap, so their order means
// nothing.
int pickupRecordCount = 0;

uint32_t PlatformMilliseconds()
{
	return SDL_GetTicks();
}
MillisecondClock pickupClock = PlatformMilliseconds;

int32_t itemColumnCursor = 16;
CornerStoneHooks cornerStoneHooks;

// The cell holds slot + 1 so that 0 can mean empty: slot 0 is stored as 1. A tile outside the map
// is ignored, and the item then has no cell.
void SetMapCell(Point tile, int slot)
{
	if (InFloorItemMap(tile))
		FloorItems.FloorItemMap[tile.x][tile.y] = static_cast<int8_t>(slot + 1);
}

bool HasMonster(Point tile)
{
	// Tests for non-zero and not for positive, so a negative entry also counts as occupied.
	return InMonsterMap(tile) && MonsterMap[tile.x][tile.y] != 0;
}

bool HasPlayer(Point tile)
{
	return tile.x >= 0 && tile.x < PlayerMapSize && tile.y >= 0 && tile.y < PlayerMapSize && PlayerMap[tile.x][tile.y] != 0;
}

bool HasFloorItem(Point tile)
{
	return InFloorItemMap(tile) && FloorItems.FloorItemMap[tile.x][tile.y] != 0;
}

/// A tile that `FindRandomFreeItemTile` may take.
bool QualifiesAsRandomItemTile(Point tile)
{
	// The flag map is read without a bounds test, so the tile must lie on the map;
	// FindRandomFreeItemTile stays within 16 to 95. Any object rules a tile out here, while
	// IsTileFreeForItem asks just for those that block items.
	return !HasMonster(tile) && !HasPlayer(tile) && !HasFloorItem(tile) && FindObjectAtTile(tile, true) == nullptr
	    && (DungeonFlagMap[tile.x][tile.y] & TileHasSetPiece) == 0 && !IsTileSolid(tile);
}

/// Every tile of the size x size block from the corner passes `IsTileFreeForItem`.
bool AreaFreeForItem(Point corner, int size)
{
	for (int j = 0; j < size; ++j) {
		for (int i = 0; i < size; ++i) {
			if (!IsTileFreeForItem({ corner.x + i, corner.y + j }))
				return false;
		}
	}
	return true;
}

/// Chooses a random place for a quest item, the area shrinking after 1000 tries; none when not even one
/// tile of the map is free (then nothing is drawn).
std::optional<Point> FindRandomQuestItemTile(int area)
{
	bool anyFree = false;
	for (int x = 0; x < FloorItemMapSize && !anyFree; ++x) {
		for (int y = 0; y < FloorItemMapSize && !anyFree; ++y)
			anyFree = IsTileFreeForItem({ x, y });
	}
	if (!anyFree)
		return std::nullopt;
	for (int tries = 0; tries < RandomTileTryCap; ++tries) {
		// Separate statements fix the order of the two draws, x before y, so the same seed leads
		// to the same tile.
		const int x = GameRandomBelow(FloorItemMapSize);
		const int y = GameRandomBelow(FloorItemMapSize);
		// An area of 5 shrinks to 4 on the try numbered 1001 and reaches 1 on 1004; from then on a
		// single free tile is enough.
		if (tries > 1000 && area > 1)
			--area;
		if (AreaFreeForItem({ x, y }, area))
			return Point { x, y };
	}
	return std::nullopt;
}

// Lower-case letters and other characters count as 0. SaveCornerStoneItem writes upper-case
// digits, which this reads back exactly.
int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return 0;
}

/// Clears map cells whose slot's item lies elsewhere, one column per tick.
void CheckItemColumn()
{
	// The cursor holds y and the loop runs over x from 16 to 95, so a full pass over the area
	// takes 80 calls.
	const int y = itemColumnCursor;
	for (int x = 16; x <= 95; ++x) {
		const int8_t cell = FloorItems.FloorItemMap[x][y];
		if (cell == 0)
			continue;
		const int slot = cell - 1;
		// The range tests must come first, because they guard the slot lookup at the end of the
		// condition.
		const bool elsewhere = slot < 0 || slot >= MaxFloorItems || FloorItems.FloorItemSlots[slot].position != Point { x, y };
		if (elsewhere)
			FloorItems.FloorItemMap[x][y] = 0;
	}
	itemColumnCursor = y + 1 > 95 ? 16 : y + 1;
}

/// Takes a slot's item off the active list (and its map cell) without the cornerstone's rule: for items
/// that could not be made.
void GiveBackFloorSlot(int slot)
{
	if (slot < 0 || slot >= MaxFloorItems)
		return;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		if (FloorItems.ActiveFloorItems[i] != slot)
			continue;
		const Point tile = FloorItems.FloorItemSlots[slot].position;
		// The cell is cleared just when it names this slot, since another item may hold the tile
		// by now.
		if (InFloorItemMap(tile) && FloorItems.FloorItemMap[tile.x][tile.y] == slot + 1)
			FloorItems.FloorItemMap[tile.x][tile.y] = 0;
		ReleaseActiveFloorItem(i);
		return;
	}
}

/// A fresh slot whose map cell is the tile; the caller rolls the item and then sets its position.
Item &NewLevelItem(Point tile)
{
	// AllocateFloorItem does not check for a full floor, so the callers compare the count with
	// MaxFloorItems first.
	const int slot = AllocateFloorItem();
	SetMapCell(tile, slot);
	return FloorItems.FloorItemSlots[slot];
}

/// Gives back the slot of a level item whose base row is not in the table.
bool KeepLevelItem(Item &item, Point tile)
{
	if (!item.isEmpty())
		return true;
	// A fresh slot has no position yet, and GiveBackFloorSlot uses the position to find the map
	// cell it must clear.
	item.position = tile;
	GiveBackFloorSlot(FloorItemSlotAt(tile));
	return false;
}

void PlaceMagicRock()
{
	if (!GetLevelServices().QuestAvailableHere(Q_ROCK) || FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return;
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[ActiveObjects[i]];
		if (object.type != ObjectMagicRockStand)
			continue;
		Item &item = NewLevelItem(object.position);
		RollItemAttributes(item, IdiRock, ItemLevelOfCurrentMap());
		if (!KeepLevelItem(item, object.position))
			return;
		item.position = object.position;
		ResetItemFloorAnimation(item, ShowFall());
		// These lines must follow the reset, which clears postDraw and sets its own frame, flag
		// and region. Frame 10 with region 2 is the second loop of the rock in AdvanceFloorItem,
		// and animFlag keeps it turning.
		item.postDraw = true;
		item.identified = false;
		item.createInfo |= CreatePregenerated;
		item.selectionRegion = 2;
		item.animInfo.frame = 10;
		item.animFlag = true;
		GetMultiplayerServices().RecordFloorItemInLevelDelta(FloorItemSlotAt(object.position));
		return;
	}
}

void PlaceFirstPotions()
{
	const int level = ItemLevelOfCurrentMap();
	// Gives 3 to 5 potions, as the draw is 0, 1 or 2.
	const int count = 3 + GameRandomBelow(3);
	for (int i = 0; i < count; ++i) {
		if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
			return;
		const std::optional<Point> tile = FindRandomFreeItemTile();
		if (!tile)
			return;
		Item &item = NewLevelItem(*tile);
		// The drawn seed restarts the generator before the kind and the attributes are rolled, so
		// both follow from the seed kept in the item. The tile of the next potion is then drawn
		// from the restarted sequence.
		const auto seed = static_cast<uint32_t>(NextGameRandom());
		SetGameRandomSeed(seed);
		const int16_t base = GameRandomBelow(2) == 0 ? IDI_MANA : IDI_HEAL;
		RollItemAttributes(item, base, level);
		if (!KeepLevelItem(item, *tile))
			continue;
		item.position = *tile;
		// Seed and creation info are written after the roll so that they replace whatever it left
		// there.
		item.seed = seed;
		item.createInfo = static_cast<uint16_t>(level | CreatePregenerated);
		ResetItemFloorAnimation(item, ShowFall());
		item.identified = false;
		item.animInfo.frame = static_cast<int8_t>(item.animInfo.frameCount - 1);
		item.animFlag = false;
		item.selectionRegion = 1;
		GetMultiplayerServices().RecordFloorItemInLevelDelta(FloorItemSlotAt(*tile));
	}
}

// The order of the placements matters as much as their conditions: they share one random sequence,
// so moving, adding or dropping a draw would change the items that come after it for the same
// seed.
void PlaceLevelItems()
{
	LevelServices &level = GetLevelServices();
	DiscardGameRandom(1);
	PlaceMagicRock();
	// Set piece coordinates are doubled and offset to give a map tile: a piece at (10, 12) puts
	// the anvil at (47, 51).
	if (level.QuestAvailableHere(Q_ANVIL))
		PlaceQuestItem(IdiAnvil, { 2 * SetPieceArea.x + 27, 2 * SetPieceArea.y + 27 }, 0, 1, false);
	// The tile (25, 25) has no effect here, because an area of 3 makes PlaceQuestItem choose a
	// random place.
	if (*OptionsInstance().Gameplay.cowQuest) {
		if (CurrentLevel == 20)
			PlaceQuestItem(IdiBrownSuit, { 25, 25 }, 3, 1, false);
		else if (CurrentLevel == 19)
			PlaceQuestItem(IdiGreySuit, { 25, 25 }, 3, 1, false);
	}
	if (MultiplayerFlag) {
		if (level.QuestAvailableHere(Q_MUSHROOM))
			PlaceQuestItem(IdiFungalTome, {}, 5, 1, false);
		if (level.QuestState(Q_VEIL) != 0 && CurrentLevel == level.QuestLevel(Q_VEIL) + 1)
			PlaceQuestItem(IdiGoldenElixir, {}, 5, 1, false);
	}
	if (CurrentLevel >= 1 && CurrentLevel <= 15)
		PlaceFirstPotions();
	if (CurrentLevel >= 21 && CurrentLevel <= 23) {
		// The notes are three consecutive base items: level 21 gives 42, level 22 gives 43 and
		// level 23 gives 44. The tile is searched for first because PlaceQuestItem does not test a
		// fixed tile.
		if (const std::optional<Point> tile = FindRandomFreeItemTile())
			PlaceQuestItem(static_cast<int16_t>(IdiNote1 + CurrentLevel - 21), *tile, 0, 1, false);
	}
}

// Adapts the functions of this module to the FloorServices interface and adds the slot range and
// full-floor checks that several of them leave to their callers. It has no state of its own;
// everything goes to the shared table.
class TableFloorServices final : public FloorServices {
public:
	int ActiveFloorItemCount() override { return FloorItems.ActiveFloorItemCount; }

	int AllocateFloorItem() override
	{
		// A full floor gives -1 here, while the plain function would read past the end of the
		// active list.
		return FloorItems.ActiveFloorItemCount >= MaxFloorItems ? -1 : morvellian::AllocateFloorItem();
	}

	Item *FloorItem(int slot) override { return slot >= 0 && slot < MaxFloorItems ? &FloorItems.FloorItemSlots[slot] : nullptr; }

	bool PlaceFloorItemNear(int slot, Point tile) override
	{
		return slot >= 0 && slot < MaxFloorItems && morvellian::PlaceFloorItemNear(tile, slot);
	}

	// Gives the slot back without RemoveFloorItem's cornerstone step, so the stone's stored copy
	// stays as it is.
	void DeleteFloorItem(int slot) override { GiveBackFloorSlot(slot); }

	void PlaceFloorItemAt(int slot, Point tile) override
	{
		if (slot < 0 || slot >= MaxFloorItems)
			return;
		FloorItems.FloorItemSlots[slot].position = tile;
		SetMapCell(tile, slot);
	}

	void PlaceQuestItem(int16_t base, Point tile, int randomArea, uint8_t selectionRegion, bool send) override
	{
		morvellian::PlaceQuestItem(base, tile, randomArea, selectionRegion, send);
	}

	void MakeEarItem(Item &item, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName) override
	{
		morvellian::MakeEarItem(item, createInfo, seed, earByte, heroName);
	}

	void SetUpItemAnimation(Item &item) override { morvellian::SetUpItemAnimation(item); }
	void SetItemAnimation(Item &item, bool showAnimation) override { ResetItemFloorAnimation(item, showAnimation); }
	bool CanPutItemAt(Point tile) override { return morvellian::CanPutItemAt(tile); }
	bool IsTileFreeForItem(Point tile) override { return morvellian::IsTileFreeForItem(tile); }

	int RespawnDeadItem(const Item &item, Point tile) override
	{
		if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
			return -1;
		const int slot = morvellian::AllocateFloorItem();
		SetMapCell(tile, slot);
		Item &placed = FloorItems.FloorItemSlots[slot];
		// The copy replaces the whole slot, old position included, so the tile has to be set after
		// it.
		placed = item;
		placed.position = tile;
		RestartFloorItemAnimation(placed, true);
		// Every lockstep peer on the level dropped the same item on the same tick.
		if (!IsLockstepNetGame())
			GetMultiplayerServices().SendItemCommandAt(false, CmdSpawnItem, tile.x, tile.y, placed);
		return slot;
	}

	int FindGroundItemIndex(uint32_t seed, int16_t baseIndex, uint16_t createInfo) override
	{
		return morvellian::FindGroundItemIndex(seed, baseIndex, createInfo);
	}

	void InitGoldItem(Item &item, int amount) override { morvellian::InitGoldItem(item, amount); }
};

TableFloorServices tableServices;

} // namespace

FloorServices &FloorItemServices()
{
	return tableServices;
}

FloorServices *InstallFloorItems()
{
	return SetFloorServices(&tableServices);
}

// The index counts along the active list and must be below the active count; it is not a slot
// number. The slot behind an index can change when an item is released.
Item &ActiveFloorItem(int listIndex)
{
	return FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[listIndex]];
}

int FloorItemSlotAt(Point tile)
{
	if (!InFloorItemMap(tile))
		return -1;
	const int8_t cell = FloorItems.FloorItemMap[tile.x][tile.y];
	// Undoes the + 1 of SetMapCell: a cell of 5 means slot 4. Empty or out-of-range cells and
	// tiles off the map give -1.
	return cell > 0 && cell <= MaxFloorItems ? cell - 1 : -1;
}

// Takes the first unused entry of the active list: with three items active, the slot number at
// index 3 is used and the count becomes 4. The caller must make sure that the floor is not full.
// The slot is cleared, so anything written to it earlier is lost.
int AllocateFloorItem()
{
	const int slot = FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount];
	++FloorItems.ActiveFloorItemCount;
	FloorItems.FloorItemSlots[slot].clear();
	return slot;
}

// Takes an entry off the active list without touching the map, which is left to the caller. The
// count drops first and so becomes the index of the last active entry, which trades places with
// the released one. Releasing index 0 of [4, 7, 2] gives [2, 7, 4] with two active, and slot 4 is
// the next to be handed out.
void ReleaseActiveFloorItem(int listIndex)
{
	if (FloorItems.ActiveFloorItemCount > 0)
		--FloorItems.ActiveFloorItemCount;
	const int count = FloorItems.ActiveFloorItemCount;
	if (listIndex < 0 || listIndex >= MaxFloorItems)
		return;
	CursorTargets &targets = GetItemServices().targets;
	// Must happen before the swap, while the index still leads to the released slot; otherwise the
	// cursor would keep pointing at an item that is gone.
	if (targets.floorItem == FloorItems.ActiveFloorItems[listIndex])
		targets.floorItem = -1;
	if (listIndex < count)
		std::swap(FloorItems.ActiveFloorItems[listIndex], FloorItems.ActiveFloorItems[count]);
}

void RemoveFloorItem(int slot)
{
	if (slot < 0 || slot >= MaxFloorItems)
		return;
	Item &item = FloorItems.FloorItemSlots[slot];
	if (InFloorItemMap(item.position))
		FloorItems.FloorItemMap[item.position.x][item.position.y] = 0;
	// Taking the item off the cornerstone blanks the stored copy too, or SaveCornerStoneItem would
	// still write out an item that was carried away.
	if (IsCornerStoneActive() && item.position == CornerStone.position) {
		CornerStone.item.type = ItemType::None;
		CornerStone.item.animFlag = false;
		CornerStone.item.position = {};
		CornerStone.item.selectionRegion = 0;
		CornerStone.item.postDraw = false;
		CornerStone.item.identified = false;
	}
	for (int i = 0; i < FloorItems.ActiveFloorItemCount;) {
		if (FloorItems.ActiveFloorItems[i] == slot) {
			ReleaseActiveFloorItem(i);
			// The release has put another entry at this index, so the walk begins again from the
			// front.
			i = 0;
			continue;
		}
		++i;
	}
}

// The caller must leave room on the floor, as no check is made here. The slot needs no clearing
// because the copy overwrites it whole, and the position and animation are set after the copy for
// the same reason.
int PlaceItemOnGround(const Item &item, Point tile)
{
	const int slot = FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount];
	++FloorItems.ActiveFloorItemCount;
	SetMapCell(tile, slot);
	Item &placed = FloorItems.FloorItemSlots[slot];
	placed = item;
	placed.position = tile;
	RestartFloorItemAnimation(placed, true);
	if (CurrentLevel == CornerStoneLevel && !MultiplayerFlag && tile == CornerStone.position) {
		// Copied after the position and animation are set, so the stored item matches the one on
		// the floor.
		CornerStone.item = placed;
		if (cornerStoneHooks.startQuestText != nullptr)
			cornerStoneHooks.startQuestText(TextCornerStone);
		GetLevelServices().SetQuestState(Q_CORNSTN, QuestDone);
	}
	return slot;
}

// Returns an index into the active list, as ActiveFloorItem takes it, and not a slot. It holds
// until the next release reorders the list. The first match wins.
int FindGroundItemIndex(uint32_t seed, int16_t baseIndex, uint16_t createInfo)
{
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		if (ActiveFloorItem(i).keyAttributesMatch(seed, baseIndex, createInfo))
			return i;
	}
	return -1;
}

bool IsTileFreeForItem(Point tile)
{
	if (!InFloorItemMap(tile))
		return false;
	return !IsTileSolid(tile) && !HasFloorItem(tile) && !HasMonster(tile) && !HasPlayer(tile) && !ObjectBlocksItemAt(tile);
}

// Less strict than IsTileFreeForItem: players do not matter, and monsters matter just in town,
// where one on the tile diagonally below at (x + 1, y + 1) blocks as well.
bool CanPutItemAt(Point tile)
{
	if (!InFloorItemMap(tile) || IsTileSolid(tile) || HasFloorItem(tile))
		return false;
	if (CurrentLevelType == DTYPE_TOWN && (HasMonster(tile) || HasMonster({ tile.x + 1, tile.y + 1 })))
		return false;
	return !ObjectBlocksItemAt(tile);
}

bool PlaceFloorItemAround(Point tile, int slot)
{
	bool free[3][3];
	int freeCount = 0;
	for (int i = 0; i < 3; ++i) {
		for (int j = 0; j < 3; ++j) {
			free[i][j] = IsTileFreeForItem({ tile.x - 1 + i, tile.y - 1 + j });
			freeCount += free[i][j] ? 1 : 0;
		}
	}
	// The draw comes before the test for free tiles, so the random sequence moves on by one
	// whether or not the item finds a place.
	int remaining = GameRandomBelow(15) + 1;
	if (freeCount == 0)
		return false;
	// Count the free tiles round and round the block until the draw is used up.
	for (int round = 0;; ++round) {
		for (int j = 0; j < 3; ++j) {
			for (int i = 0; i < 3; ++i) {
				if (!free[i][j] || --remaining != 0)
					continue;
				const Point chosen { tile.x - 1 + i, tile.y - 1 + j };
				FloorItems.FloorItemSlots[slot].position = chosen;
				SetMapCell(chosen, slot);
				return true;
			}
		}
	}
}

bool PlaceFloorItemNear(Point tile, int slot)
{
	if (PlaceFloorItemAround(tile, slot))
		return true;
	// Searches growing blocks up to 49 tiles away, row by row, and takes the first free tile
	// without a draw. Each block covers the smaller ones again, but their tiles have already
	// failed.
	for (int d = 2; d < 50; ++d) {
		for (int y = tile.y - d; y <= tile.y + d; ++y) {
			for (int x = tile.x - d; x <= tile.x + d; ++x) {
				if (!IsTileFreeForItem({ x, y }))
					continue;
				FloorItems.FloorItemSlots[slot].position = { x, y };
				SetMapCell({ x, y }, slot);
				return true;
			}
		}
	}
	return false;
}

std::optional<Point> FindRandomFreeItemTile()
{
	// The scan draws nothing, so a level without a free tile leaves the random sequence untouched.
	// It covers the same 80 by 80 area that the draws below can reach.
	bool anyFree = false;
	for (int x = 16; x < 96 && !anyFree; ++x) {
		for (int y = 16; y < 96 && !anyFree; ++y)
			anyFree = QualifiesAsRandomItemTile({ x, y });
	}
	if (!anyFree)
		return std::nullopt;
	for (int tries = 0; tries < RandomTileTryCap; ++tries) {
		const int x = 16 + GameRandomBelow(80);
		const int y = 16 + GameRandomBelow(80);
		if (QualifiesAsRandomItemTile({ x, y }))
			return Point { x, y };
	}
	return std::nullopt;
}

Point FindNearestFreeItemTile(Point tile)
{
	// A failed search gives a default Point and not an empty result, so the caller cannot tell it
	// apart by type.
	return FindTileByCrawl([](Point candidate) { return IsTileFreeForItem(candidate); }, tile, 1, 50).value_or(Point {});
}

std::optional<Point> FindItemDropPosition(Point tile, int direction)
{
	if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return std::nullopt;
	static constexpr Point Steps[8] = { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 } };
	static constexpr int Turns[8] = { 0, -1, 1, -2, 2, -3, 3, 4 };
	// Tries the tile ahead, then turns ever further to alternating sides, and the tile behind
	// last. Direction 0 gives the order 0, 7, 1, 6, 2, 5, 3, 4.
	for (const int turn : Turns) {
		// The remainder of a negative number is negative in C++: direction 0 with turn -1 gives
		// -1, and adding 8 before the second remainder makes it 7.
		const Point step = Steps[((direction + turn) % 8 + 8) % 8];
		const Point candidate { tile.x + step.x, tile.y + step.y };
		if (CanPutItemAt(candidate))
			return candidate;
	}
	// The starting tile itself is the last resort, after all eight neighbours.
	if (CanPutItemAt(tile))
		return tile;
	return std::nullopt;
}

void ClearFloorItems()
{
	FloorItems.ActiveFloorItemCount = 0;
	// Using the size in bytes as the element count is right as long as a cell is one byte wide.
	std::fill(&FloorItems.FloorItemMap[0][0], &FloorItems.FloorItemMap[0][0] + sizeof(FloorItems.FloorItemMap), int8_t { 0 });
	// Clears a few fields of each item; the rest stays until AllocateFloorItem clears the slot for
	// its next use.
	for (Item &item : FloorItems.FloorItemSlots) {
		item.type = ItemType::None;
		item.animFlag = false;
		item.position = {};
		item.selectionRegion = 0;
		item.postDraw = false;
		item.identified = false;
	}
	// The list must hold every slot number exactly once. After this reset, slots are handed out as
	// 0, 1, 2 and so on.
	for (int i = 0; i < MaxFloorItems; ++i)
		FloorItems.ActiveFloorItems[i] = static_cast<uint8_t>(i);
	ShowUniqueItemInfo = false;
	pickupRecordCount = 0;
	pickupRecords.fill({});
}

void InitFloorItems()
{
	ClearFloorItems();
	// Set levels and multiplayer survivors games start with an empty floor.
	if (!OnSetLevel && !(MultiplayerFlag && IsSurvivorsMode()))
		PlaceLevelItems();
	ShowUniqueItemInfo = false;
	pickupRecordCount = 0;
	pickupRecords.fill({});
}

void ProcessFloorItems()
{
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		Item &item = ActiveFloorItem(i);
		// Resting items are skipped, as their flag was cleared when they landed; the magic rock
		// keeps its flag and goes on looping.
		if (item.animFlag)
			AdvanceFloorItem(item);
	}
	if (MultiplayerFlag)
		CheckItemColumn();
}

void PlaceQuestItem(int16_t base, Point tile, int randomArea, uint8_t selectionRegion, bool send)
{
	// A full floor makes nothing and draws nothing, not even the random place.
	if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return;
	// A positive area replaces the tile that was passed in; with 0 the tile is used as given,
	// without a test that it is free.
	if (randomArea > 0) {
		const std::optional<Point> found = FindRandomQuestItemTile(randomArea);
		if (!found)
			return;
		tile = *found;
	}
	Item &item = NewLevelItem(tile);
	RollItemAttributes(item, base, ItemLevelOfCurrentMap());
	if (!KeepLevelItem(item, tile))
		return;
	item.position = tile;
	ResetItemFloorAnimation(item, ShowFall());
	item.identified = false;
	SetItemSeed(item);
	// Restarts the generator from the item's own seed, so the draws that follow this call depend
	// on that seed.
	SetGameRandomSeed(item.seed);
	item.postDraw = true;
	// A non-zero region puts the item down at rest on its last frame, whatever ShowFall asked for.
	// Zero keeps the state that the reset chose.
	if (selectionRegion != 0) {
		item.selectionRegion = selectionRegion;
		item.animInfo.frame = static_cast<int8_t>(item.animInfo.frameCount - 1);
		item.animFlag = false;
	}
	// The item is either sent to the other players as a spawn or marked as pregenerated and
	// recorded in the level delta. The mark is set before the recording so that the recorded item
	// carries it.
	if (send) {
		GetMultiplayerServices().SendItemCommandAt(true, CmdSpawnItem, tile.x, tile.y, item);
	} else {
		item.createInfo |= CreatePregenerated;
		GetMultiplayerServices().RecordFloorItemInLevelDelta(FloorItemSlotAt(tile));
	}
}

// Shared by the three items below. Unlike PlaceQuestItem, it shows the fall in every case,
// identifies the item and records nothing in the level delta when it does not send.
void PlaceSpecialItem(int16_t base, Point tile, bool send)
{
	if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return;
	Item &item = NewLevelItem(tile);
	RollItemAttributes(item, base, ItemLevelOfCurrentMap());
	if (!KeepLevelItem(item, tile))
		return;
	item.position = tile;
	ResetItemFloorAnimation(item, true);
	item.selectionRegion = 2;
	item.postDraw = true;
	item.identified = true;
	SetItemSeed(item);
	if (send)
		GetMultiplayerServices().SendItemCommandAt(true, CmdSpawnItem, tile.x, tile.y, item);
}

void PlaceMapOfTheStars(Point tile, bool send)
{
	PlaceSpecialItem(IDI_MAPOFDOOM, tile, send);
}

void PlaceRuneBomb(Point tile, bool send)
{
	PlaceSpecialItem(IdiRuneBomb, tile, send);
}

void PlaceZozazuru(Point tile, bool send)
{
	PlaceSpecialItem(IdiZozazuru, tile, send);
}

void InitGoldItem(Item &item, int amount)
{
	SetItemBaseAttributes(item, IDI_GOLD);
	SetItemSeed(item);
	item.statFlag = true;
	item.value = amount;
	// Must come after the value is set, since the graphic is chosen from it.
	SetGoldItemCursor(item);
}

void SetGoldItemCursor(Item &item)
{
	// Up to 1000 is the small pile, 1001 to 2499 the medium one and 2500 or more the large one.
	if (item.value > 2499)
		item.curs = std::to_underlying(ItemCursorGraphic::GoldLarge);
	else if (item.value > 1000)
		item.curs = std::to_underlying(ItemCursorGraphic::GoldMedium);
	else
		item.curs = std::to_underlying(ItemCursorGraphic::GoldSmall);
}

void RecordItemPickup(uint32_t seed, uint16_t createInfo, int32_t baseIndex)
{
	// When the table is full, the pickup goes unrecorded. Expired records keep their places until
	// the next lookup drops them.
	if (pickupRecordCount >= MaxItemPickupRecords)
		return;
	pickupRecords[pickupRecordCount++] = { seed, createInfo, baseIndex, pickupClock() };
}

namespace {

/// Walks the records, dropping the stale ones; the index of the first live record with the key, or -1.
int FindLivePickupRecord(uint32_t seed, uint16_t createInfo, int32_t baseIndex)
{
	const uint32_t now = pickupClock();
	for (int i = 0; i < pickupRecordCount;) {
		const ItemPickupRecord &record = pickupRecords[i];
		// Unsigned subtraction stays right when the 32-bit clock wraps: a record from 0xFFFFFF00
		// read at 0x00000100 is 0x200, or 512 ms, old.
		if (now - record.time > ItemPickupRecordLifetime) {
			// The index stays where it is, because removal has moved the last record into this
			// place and that one must be checked too.
			RemoveItemPickupRecord(i);
			continue;
		}
		if (record.seed == seed && record.createInfo == createInfo && record.baseIndex == baseIndex)
			return i;
		++i;
	}
	return -1;
}

} // namespace

// Not a pure query: the lookup also drops the expired records it passes.
bool IsItemPickupFree(uint32_t seed, uint16_t createInfo, int32_t baseIndex)
{
	return FindLivePickupRecord(seed, createInfo, baseIndex) < 0;
}

void ForgetItemPickup(uint32_t seed, uint16_t createInfo, int32_t baseIndex)
{
	const int found = FindLivePickupRecord(seed, createInfo, baseIndex);
	if (found >= 0)
		RemoveItemPickupRecord(found);
}

void RemoveItemPickupRecord(int recordIndex)
{
	if (recordIndex < 0 || recordIndex >= pickupRecordCount)
		return;
	--pickupRecordCount;
	// For the last record this copies it onto itself before the line below blanks it, so no
	// special case is needed.
	pickupRecords[recordIndex] = pickupRecords[pickupRecordCount];
	pickupRecords[pickupRecordCount] = {};
}

int ItemPickupRecordCount()
{
	return pickupRecordCount;
}

MillisecondClock SetItemPickupClock(MillisecondClock clock)
{
	// Null brings back the platform clock, so pickupClock can be called without a check. The
	// previous clock is returned so that the caller can restore it.
	return std::exchange(pickupClock, clock != nullptr ? clock : PlatformMilliseconds);
}

bool IsCornerStoneActive()
{
	return CurrentLevel == CornerStoneLevel && !MultiplayerFlag;
}

void SetCornerStoneHooks(CornerStoneHooks hooks)
{
	cornerStoneHooks = hooks;
}

void LoadCornerStoneItem(Point tile)
{
	// Loads once until ForgetCornerStoneItem is called. A coordinate of 0 stands for no stone on
	// the level.
	if (CornerStone.loaded || tile.x == 0 || tile.y == 0)
		return;
	CornerStone.item.clear();
	// Set before the early returns below, so an empty or unreadable stored item is not tried again
	// on a later call.
	CornerStone.loaded = true;
	CornerStone.position = tile;
	// Anything already lying on the stone goes first, or the map cell would be overwritten while
	// its slot stayed active.
	if (const int slot = FloorItemSlotAt(tile); slot >= 0)
		RemoveFloorItem(slot);
	const char *stored = OptionsInstance().Ashmourn.szItem;
	if (std::strlen(stored) < CornerStoneDigits || cornerStoneHooks.unpack == nullptr)
		return;
	uint8_t record[19];
	// Two digits make a byte, the high one first: "3F" becomes 3 << 4 | 15 = 63.
	for (int i = 0; i < 19; ++i)
		record[i] = static_cast<uint8_t>(HexDigit(stored[2 * i]) << 4 | HexDigit(stored[2 * i + 1]));
	Item item;
	if (!cornerStoneHooks.unpack(record, (record[15] & 1) != 0, item) || FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return;
	const int slot = morvellian::AllocateFloorItem();
	SetMapCell(tile, slot);
	Item &placed = FloorItems.FloorItemSlots[slot];
	placed = item;
	placed.position = tile;
	// The item appears at rest, without a fall, as it is being restored and not dropped.
	RestartFloorItemAnimation(placed, false);
	CornerStone.item = placed;
}

void ForgetCornerStoneItem()
{
	CornerStone.loaded = false;
	CornerStone.item.clear();
}

void SaveCornerStoneItem()
{
	// If the stone was not loaded, the stored text stays as it is, so a game that did not reach
	// the stone does not wipe the saved item.
	if (!CornerStone.loaded)
		return;
	char *stored = OptionsInstance().Ashmourn.szItem;
	// An empty string records that nothing lies on the stone; LoadCornerStoneItem finds it too
	// short and places no item.
	if (CornerStone.item.isEmpty() || cornerStoneHooks.pack == nullptr) {
		stored[0] = '\0';
		return;
	}
	uint8_t record[19];
	if (!cornerStoneHooks.pack(CornerStone.item, (CornerStone.item.buff & BuffExpansion) != 0, record)) {
		stored[0] = '\0';
		return;
	}
	static constexpr char Digits[] = "0123456789ABCDEF";
	for (int i = 0; i < 19; ++i) {
		// The high half of the byte is written first, matching the order of reading: 63 becomes
		// "3F".
		stored[2 * i] = Digits[record[i] >> 4];
		stored[2 * i + 1] = Digits[record[i] & 0xF];
	}
	stored[CornerStoneDigits] = '\0';
}

} // namespace morvellian
