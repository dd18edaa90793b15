/*
 * Copies the running game's global state into one plain snapshot value and turns that into the
 * bytes sent to clients. EncodeWorldSnapshot drives it: it gathers the session's interaction
 * records, has CaptureWorldSnapshot read the live tables, then serialises and compresses the
 * result. Items, players and monsters go in already packed or trimmed to their carried form, and
 * the level's maps as an encoded blob. The globals are read one after another, so the world must
 * not advance while a capture runs.
 */
#include "world_snapshot/world_capture.hpp"

#include <algorithm>
#include <cstring>

#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/town_stock.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/async_net.hpp"
#include "packing/packed_player.hpp"
#include "players/hireling_table.hpp"
#include "players/player.hpp"
#include "stash/buyback.hpp"
#include "survivors/survivors_services.hpp"
#include "view/lighting.hpp"
#include "world_snapshot/packing_services.hpp"
#include "world_snapshot/snapshot_stocks.hpp"

namespace morvellian {

namespace {

// The first index runs outermost, so with 112 cells a side PieceMap[1][0] is field 112 and, at
// four bytes a field, starts at byte 448. The map is a non-const reference because the coders it
// is handed to serve reading as well as writing.
template <typename Cell>
void CodeMap(WorldSnapshotArchive &archive, Cell (&map)[MapSize][MapSize], void (*coder)(WorldSnapshotArchive &, Cell &))
{
	for (auto &row : map) {
		for (Cell &cell : row)
			coder(archive, cell);
	}
}

void CodeTransparencyCell(WorldSnapshotArchive &archive, uint8_t &cell)
{
	// The region ids travel as the signed bytes the format gives them.
	auto value = static_cast<int8_t>(cell);
	// Region 200 becomes -56 here and 200 again in the assignment below, so writing leaves the
	// live map's cell as it was.
	CodeSnapshotInt8(archive, value);
	cell = static_cast<uint8_t>(value);
}

// The price is passed apart from the item because a buyback price comes from its own list, while
// the boy's item is priced from its own value.
SnapshotStoreItem StoreItemOf(const Item &item, int32_t price)
{
	SnapshotStoreItem entry;
	PackItemRecord(item, entry.item);
	entry.price = price;
	return entry;
}

SnapshotPlayer CapturePlayer(const Player &player, const AuthorityInteraction &interaction)
{
	SnapshotPlayer entry;
	const PackedPlayer packed = PackPlayerRecord(player);
	// The copy below must fill the fixed byte array exactly, so a record whose size changes stops
	// the build here.
	static_assert(sizeof(packed) == WorldSnapshotPackedPlayerSize);
	std::memcpy(entry.packed.data(), &packed, sizeof(packed));
	PackItemRecord(player._pHeldItem, entry.held);
	entry.position = player.position;
	entry.animation = { player._pAnimInfo.ticksPerFrame, player._pAnimInfo.tickInFrame, player._pAnimInfo.frameCount, player._pAnimInfo.frame,
		player._pAnimInfo.frozen };
	entry.mode = static_cast<uint8_t>(player._pMode);
	entry.gold = player._pGold;
	entry.queuedAction = player._pDestAction;
	entry.actionParams = { player._pDestParam1, player._pDestParam2, player._pDestParam3 };
	entry.active = player._pActive;
	// The player record marks a death being handled by its invincibility.
	entry.dead = player._pInvincible;
	entry.graphic = player._pGfxNum;
	entry.levelChangePending = player._pChangingLevel;
	entry.resistances = { player._pFireResist, player._pLightningResist, player._pMagicResist };
	entry.interaction = interaction;
	return entry;
}

} // namespace

std::vector<uint8_t> EncodeLevelMaps()
{
	// The order of these calls is the format. Each map takes 12544 fields or 50176 bytes, so
	// swapping two would keep the length right and still put one map's cells into another. The
	// total of 301056 bytes stays under the 409600 the reader accepts.
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForWriting();
	CodeMap(archive, PieceMap, CodeSnapshotUInt16);
	CodeMap(archive, DungeonFlagMap, CodeSnapshotUInt8);
	CodeMap(archive, LightMap, CodeSnapshotUInt8);
	CodeMap(archive, PreLightMap, CodeSnapshotUInt8);
	CodeMap(archive, SpecialPieceMap, CodeSnapshotInt8);
	CodeMap(archive, TransparencyMap, CodeTransparencyCell);
	return archive.written();
}

WorldSnapshot CaptureWorldSnapshot(const std::array<AuthorityInteraction, WorldSnapshotPlayerCount> &interactions)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	WorldSnapshot snapshot;
	snapshot.level = CurrentLevel;
	// The travels of a co-op hunt so far: a world from before the level in place is stale to a client.
	snapshot.enteredEpoch = static_cast<int32_t>(survivors.GetSurvivorsLevelSequence());
	snapshot.randomState = GetGameRandomState();
	snapshot.setLevel = OnSetLevel;
	snapshot.setLevelNumber = SetLevelId;
	snapshot.levelType = CurrentLevelType;
	// A Survivors window's origin and id: a client takes them so that its world tiles and the messages
	// naming the id agree with the authority's after a shift.
	snapshot.hasSectorMap = HasSurvivorsSectorMap();
	// Without a sector map these three keep their zeros; they are still written, as the wire
	// layout has no optional fields.
	if (snapshot.hasSectorMap) {
		snapshot.sectorGeneration = static_cast<uint64_t>(survivors.GetSurvivorsSectorMapId());
		snapshot.sectorX = SurvivorsSectorOffsetX();
		snapshot.sectorY = SurvivorsSectorOffsetY();
	}

	SnapshotStockLists stocks;
	PackStockList(stocks, 0, SmithStock);
	PackStockList(stocks, 1, PremiumStock);
	PackStockList(stocks, 2, WitchStock);
	PackStockList(stocks, 3, HealerStock);
	for (int list = 0; list < SnapshotStockListCount; ++list) {
		for (const SnapshotStockEntry &entry : stocks.lists[static_cast<std::size_t>(list)])
			snapshot.stocks[static_cast<std::size_t>(list)].push_back({ entry.item, entry.ivalue });
	}
	snapshot.stocks[4].push_back(StoreItemOf(VazoItem, VazoItem.ivalue));

	for (int player = 0; player < static_cast<int>(WorldSnapshotPlayerCount); ++player) {
		const std::span<const Item> items = GetBuybackItems(player);
		const std::span<const int32_t> prices = GetBuybackPrices(player);
		// Items and prices are parallel lists; the loop ends with the shorter one, so no item is
		// sent without its price.
		for (std::size_t i = 0; i < items.size() && i < prices.size(); ++i)
			snapshot.buyback[static_cast<std::size_t>(player)].push_back(StoreItemOf(items[i], prices[i]));
		// A slot past the end of the player table keeps its default, inactive entry. The
		// checkpoint has to be set after this assignment, which replaces the whole entry and would
		// put it back to 0.
		if (static_cast<std::size_t>(player) < PlayerTable.size())
			snapshot.players[static_cast<std::size_t>(player)] = CapturePlayer(PlayerTable[static_cast<std::size_t>(player)], interactions[static_cast<std::size_t>(player)]);
		// A co-op hunter's entry carries the ledger sequence its gear was last written at (0 outside one).
		snapshot.players[static_cast<std::size_t>(player)].checkpoint = survivors.GetCoopCheckpointNumber(player);
	}

	if (CurrentLevelType != DTYPE_TOWN) {
		for (std::size_t i = 0; i < ActiveMonsterCount && i < Monsters.size(); ++i) {
			const uint32_t slot = ActiveMonsters[i];
			if (slot >= Monsters.size() || Monsters[slot].finished)
				continue;
			// The entry is passed through the monster coder rather than copied, so the snapshot
			// holds what a client will decode and no members that do not travel.
			snapshot.monsters.push_back(CarriedMonster(static_cast<int32_t>(slot), Monsters[slot]));
		}
	}
	for (const Missile &missile : Missiles) {
		// The reader refuses a whole snapshot whose missile list is longer than the limit, so
		// missiles past the first 2048 are left out instead.
		if (snapshot.missiles.size() == WorldSnapshotMissileLimit)
			break;
		snapshot.missiles.push_back(missile);
	}
	for (int i = 0; i < ActiveObjectCount && i < MaxObjects; ++i) {
		const int32_t slot = ActiveObjects[static_cast<std::size_t>(i)];
		if (slot >= 0 && slot < MaxObjects)
			snapshot.objects.push_back({ slot, Objects[static_cast<std::size_t>(slot)] });
	}
	for (int i = 0; i < FloorItems.ActiveFloorItemCount && i < MaxFloorItems; ++i) {
		const uint8_t slot = FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)];
		const Item &item = FloorItems.FloorItemSlots[slot];
		// A position in the active list is not a slot number, so the entry names its slot.
		SnapshotGroundItem entry;
		entry.slot = slot;
		PackItemRecord(item, entry.item);
		entry.x = item.position.x;
		entry.y = item.position.y;
		entry.frame = item.animInfo.frame;
		entry.animating = item.animFlag;
		snapshot.groundItems.push_back(entry);
	}
	// Copies as many as both sides hold; snapshot entries beyond the live table keep their
	// defaults.
	std::copy_n(Quests.begin(), std::min(Quests.size(), snapshot.quests.size()), snapshot.quests.begin());
	std::copy_n(Portals.begin(), std::min(Portals.size(), snapshot.portals.size()), snapshot.portals.begin());
	snapshot.levelMaps = EncodeLevelMaps();
	for (const HirelingSlot &record : GetHirelingSlots()) {
		SnapshotHireling entry;
		entry.id = static_cast<int32_t>(record.id);
		// The order inside the braces is wire order: the player index has to stay second, where
		// the snapshot format places the occupied slot.
		entry.bytes = { record.owner, record.playerIndex, record.hirelingClass, record.order };
		entry.values = { record.seatStamp, record.orderTarget };
		entry.tail = { record.orderX, record.orderY };
		snapshot.hirelings.push_back(entry);
	}
	return snapshot;
}

std::vector<uint8_t> EncodeWorldSnapshot()
{
	std::array<AuthorityInteraction, WorldSnapshotPlayerCount> interactions {};
	for (std::size_t slot = 0; slot < interactions.size(); ++slot) {
		const AsyncInteraction &record = AsyncSession().interactions[slot];
		interactions[slot] = { record.kind, record.counter, record.active };
	}
	// A compressor failure passes through as an empty vector, so the caller must test for that
	// before sending.
	return CompressWorldSnapshot(SerializeWorldSnapshot(CaptureWorldSnapshot(interactions)));
}

} // namespace morvellian
