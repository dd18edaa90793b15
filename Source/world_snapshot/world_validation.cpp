/*
 * Tests a decoded world snapshot against table sizes and fixed limits and names the first group of
 * values that fails. Small helpers each judge one kind of record and answer with a bool or a field
 * name; RejectedWorldField runs them in a fixed order and stops at the first failure.
 * ValidateAuthoritativeWorld turns that name into a log line and false. The snapshot is only read,
 * and the state kept between calls is two counters that limit the logging.
 */
#include "world_snapshot/world_validation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "data/survivors_tiles.hpp"
#include "engine/lifecycle.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster_data.hpp"
#include "packing/packed_player.hpp"
#include "players/class_data.hpp"
#include "utils/log.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"

namespace morvellian {

namespace {

/// The base index of the named-item form (an ear), whose name bytes must be terminated.
constexpr int16_t NamedItemIndex = 23;
// Together these give bytes 9 to 25 of the packed item, so they depend on the layout of PackedItem
// and must change with it.
constexpr std::size_t NamedItemNameOffset = 9;
constexpr std::size_t NamedItemNameSize = 17;
constexpr uint32_t MaxPrice = 100000000;
// Inclusive: the level maps are 112 cells wide, so coordinates run from 0 to 111.
constexpr uint32_t MaxTile = 111;
constexpr int32_t MonsterSlots = 200;
constexpr int32_t FloorSlots = 127;
constexpr int32_t ObjectSlots = 127;
constexpr uint8_t MaxPlayerMode = 11;
constexpr uint8_t MaxMonsterMode = 17;
constexpr uint8_t NoUniqueMonster = 255;
constexpr int32_t BaseMissileKinds = 68;
constexpr int32_t ExpansionMissileKinds = 108;
constexpr uint8_t MonsterCaster = 1;
constexpr std::size_t MapCells = 112 * 112;
constexpr int32_t MaxLevel = 24;
constexpr int32_t MaxSetLevelNumber = 8;
constexpr int8_t MaxLevelType = 6;
/// The level of a quest that has none in this game: a multiplayer game gives a quest without a
/// multiplayer level (-1 in the quest table) this one, as every player's own quest setup does.
constexpr uint8_t NoQuestLevel = 255;
constexpr int32_t MaxLightId = 32;
constexpr uint32_t MonsterTargetsMonster = 0x10;

// Neither counter is reset here, so the log limits hold for the whole process and not for each
// snapshot.
uint32_t FieldRejections = 0;
uint32_t InvalidMonsters = 0;

bool NamedItemOk(const PackedItem &item)
{
	// Items with another base index pass unread, because these bytes are a name only in the named
	// form.
	if (item.idx != NamedItemIndex)
		return true;
	const auto *bytes = reinterpret_cast<const uint8_t *>(&item);
	const uint8_t *name = bytes + NamedItemNameOffset;
	// std::find returns the end pointer when none of the 17 bytes is zero; such a name would let a
	// string read run on past its field.
	return std::find(name, name + NamedItemNameSize, 0) != name + NamedItemNameSize;
}

bool TileOk(WorldTilePosition tile)
{
	return tile.x <= MaxTile && tile.y <= MaxTile;
}

bool TileOk(int32_t x, int32_t y)
{
	// The cast folds the lower bound into the upper one: -1 becomes 4294967295, which is above
	// 111.
	return static_cast<uint32_t>(x) <= MaxTile && static_cast<uint32_t>(y) <= MaxTile;
}

bool StockOk(const WorldSnapshot &snapshot)
{
	for (const std::vector<SnapshotStoreItem> &list : snapshot.stocks) {
		for (const SnapshotStoreItem &entry : list) {
			// A negative price turns into at least 2147483648 and so exceeds the limit. A price of
			// 0 passes here, unlike in the buyback lists.
			if (!NamedItemOk(entry.item) || static_cast<uint32_t>(entry.price) > MaxPrice)
				return false;
		}
	}
	return true;
}

bool BuybackOk(const WorldSnapshot &snapshot)
{
	for (const std::vector<SnapshotStoreItem> &list : snapshot.buyback) {
		for (const SnapshotStoreItem &entry : list) {
			if (!NamedItemOk(entry.item) || entry.price < 1 || static_cast<uint32_t>(entry.price) > MaxPrice)
				return false;
		}
	}
	return true;
}

/// At most eight hirelings, each with an id, in a player slot of 1..3 or none, no slot held twice.
/// Without a sector map its id and origin are 0; with one the id is not negative as the map's signed id
/// and the origin lies on the 32-tile grid away from the 64-bit wrap-around.
bool SectorHeaderOk(const WorldSnapshot &snapshot)
{
	if (!snapshot.hasSectorMap)
		return snapshot.sectorGeneration == 0 && snapshot.sectorX == 0 && snapshot.sectorY == 0;
	// The remainder test also holds west and north of the origin: -64 % 32 is 0 and passes, while
	// -33 % 32 is -1 and fails.
	const auto onGrid = [](int64_t v) { return v % 32 == 0 && !IsNearSurvivorsWorldLimit(v); };
	return snapshot.sectorGeneration <= static_cast<uint64_t>(INT64_MAX) && onGrid(snapshot.sectorX) && onGrid(snapshot.sectorY);
}

bool HirelingTableOk(const std::vector<SnapshotHireling> &hirelings)
{
	if (hirelings.size() > WorldSnapshotHirelingLimit)
		return false;
	// Indexed directly by slot, so element 0 stays unused.
	std::array<bool, 4> held {};
	for (const SnapshotHireling &hireling : hirelings) {
		const uint8_t slot = hireling.bytes[1];
		// This range test has to come before held is indexed, as it leaves only 1 to 3 or 255.
		if (hireling.id == 0 || (slot != 255 && (slot < 1 || slot > 3)))
			return false;
		// 255 means no slot and may repeat: slots 255, 2, 255 pass, but a further 2 finds held[2]
		// set and fails the table.
		if (slot != 255) {
			if (held[slot])
				return false;
			held[slot] = true;
		}
	}
	return true;
}

/// The named field of the first failing check of an active player entry; none when it passes.
const char *PlayerFailure(const SnapshotPlayer &player, const WorldValidationTables &tables)
{
	PackedPlayer packed;
	// The copy below fills the whole struct from raw bytes, so a size that drifts from the
	// snapshot format must stop the build.
	static_assert(sizeof(packed) == WorldSnapshotPackedPlayerSize);
	std::memcpy(&packed, player.packed.data(), sizeof(packed));
	// The name needs a zero inside its own array, for the same reason as a named item's text.
	if (!NamedItemOk(player.held) || std::memchr(packed.name, 0, sizeof(packed.name)) == nullptr)
		return "player name or held item";
	const auto allOk = [](const auto &items) { return std::all_of(std::begin(items), std::end(items), NamedItemOk); };
	if (!allOk(packed.bodyItems))
		return "equipment item";
	if (!allOk(packed.inventoryItems))
		return "inventory item";
	if (!allOk(packed.beltItems))
		return "belt item";
	// The class is bounded by the client's table, the rest by fixed ranges: character level 1 to
	// 50, at most 40 inventory entries, eight directions, and dungeon levels up to 24.
	if (packed.pClass >= tables.playerClasses || packed.pLevel < 1 || packed.pLevel > 50 || packed.numInventory > 40 || packed.pdir >= 8
	    || player.mode > MaxPlayerMode || packed.plrlevel >= 25)
		return "player class, mode, or position";
	if (!TileOk(player.position.tile) || !TileOk(player.position.future) || !TileOk(player.position.last))
		return "player class, mode, or position";
	// Cells may have either sign, but their magnitude may not exceed 40, the same bound as
	// numInventory above.
	if (std::any_of(std::begin(packed.inventoryGrid), std::end(packed.inventoryGrid), [](int8_t cell) { return cell < -40 || cell > 40; }))
		return "inventory grid";
	return nullptr;
}

const char *MonsterFailure(const WorldSnapshot &snapshot, const WorldValidationTables &tables)
{
	std::array<bool, MonsterSlots> seen {};
	for (const SnapshotMonster &entry : snapshot.monsters) {
		const Monster &monster = entry.monster;
		const bool inRange = entry.slot >= 0 && entry.slot < MonsterSlots;
		// Testing inRange first keeps a bad slot from indexing seen.
		const bool duplicate = inRange && seen[static_cast<std::size_t>(entry.slot)];
		if (!inRange || duplicate || monster.typeSlot >= tables.levelMonsterTypes || static_cast<uint8_t>(monster.mode) > MaxMonsterMode
		    || monster.facing >= 8 || !TileOk(monster.position.tile)) {
			// The counter rises on each invalid monster, but only the first four get the detailed
			// line; the caller still receives the field name each time.
			if (InvalidMonsters++ < 4) {
				LogInfo("Invalid monster: id {}, duplicate {}, type {}/{}, mode {}, direction {}, tile {},{}", entry.slot, duplicate,
				    monster.typeSlot, tables.levelMonsterTypes, static_cast<int>(monster.mode), monster.facing, monster.position.tile.x,
				    monster.position.tile.y);
			}
			return "monster id, type, mode, direction, or position";
		}
		// 255 marks an ordinary monster and skips the table bound. A failure here has no detailed
		// line.
		if (monster.uniqueId != NoUniqueMonster && monster.uniqueId >= tables.uniqueMonsters)
			return "unique monster type";
		seen[static_cast<std::size_t>(entry.slot)] = true;
	}
	return nullptr;
}

const char *MissileFailure(const WorldSnapshot &snapshot, const WorldValidationTables &tables)
{
	// The same missile id can pass or fail by data set: 80 is accepted with the expansion and
	// refused without it.
	const int32_t kinds = tables.expansion ? ExpansionMissileKinds : BaseMissileKinds;
	for (const Missile &missile : snapshot.missiles) {
		if (missile.graphic != MissileGraphicNone && missile.graphic >= tables.missileGraphics)
			return "missile animation";
		// The id is read as a signed byte, so 200 becomes -56 and fails the test for negative
		// kinds below.
		const auto kind = static_cast<int32_t>(static_cast<int8_t>(missile.missileId));
		const auto caster = static_cast<uint8_t>(missile.targetKind);
		if (kind < 0 || kind >= kinds || caster > 2 || missile.source < -1)
			return "missile type or caster";
		// The caster kind decides what the source indexes: 150 is a valid monster slot for kind 1,
		// but kinds 0 and 2 allow only 0 to 3. A source of -1 names no slot and passes.
		if (missile.source >= 0 && missile.source >= (caster == MonsterCaster ? MonsterSlots : 4))
			return "missile source";
	}
	return nullptr;
}

/// The values the client later looks up with: a monster's enemy (a monster or a player) and light, the
/// level maps' piece ids (the transparency ids read as a byte always fit their 256-entry list), and the
/// quest and portal records.
const char *LookupFailure(const WorldSnapshot &snapshot, const WorldValidationTables &tables)
{
	for (const SnapshotMonster &entry : snapshot.monsters) {
		const Monster &monster = entry.monster;
		// The flag switches the enemy index between monster slots and the four player slots, so
		// enemy 12 passes only when it is set.
		const int32_t enemies = (monster.flags & MonsterTargetsMonster) != 0 ? MonsterSlots : 4;
		if (monster.enemy >= enemies || monster.lightId < -1 || monster.lightId >= MaxLightId)
			return "monster enemy or light";
	}
	// This must come before the cell reads below, which compute offsets into the buffer without a
	// bound of their own.
	if (snapshot.levelMaps.size() != WorldSnapshotLevelMapsSize)
		return "level map cell";
	const auto cell = [&](std::size_t map, std::size_t index) {
		uint32_t word;
		// The maps lie one after another with 12544 cells each, so map 1 would start at byte
		// 50176. Copying the bytes avoids any alignment demand on the buffer.
		std::memcpy(&word, snapshot.levelMaps.data() + (map * MapCells + index) * 4, sizeof(word));
		return word;
	};
	for (std::size_t i = 0; i < MapCells; ++i) {
		if (static_cast<uint16_t>(cell(0, i)) >= tables.pieces)
			return "level map cell";
	}
	for (const Quest &quest : snapshot.quests) {
		// The two 255 values stand for none and would otherwise fail their upper bounds of 24 and
		// 6.
		if ((quest.level > MaxLevel && quest.level != NoQuestLevel) || quest.setLevel < 0 || quest.setLevel > MaxSetLevelNumber
		    || (quest.setLevelType != 255 && quest.setLevelType > MaxLevelType) || !TileOk(quest.tile.x, quest.tile.y))
			return "quest";
	}
	for (const Portal &portal : snapshot.portals) {
		// A closed portal's other values are not looked at, so they may hold anything.
		if (!portal.open)
			continue;
		// Set levels have their own numbering: level 12 passes for an ordinary portal and fails
		// for one to a set level.
		const int32_t maxLevel = portal.setLevel ? MaxSetLevelNumber : MaxLevel;
		if (portal.level < 0 || portal.level > maxLevel || portal.levelType > MaxLevelType || !TileOk(portal.tile.x, portal.tile.y))
			return "portal";
	}
	return nullptr;
}

} // namespace

bool LogRejectedWorldField(std::string_view name)
{
	// The test uses the count before the increment, so refusals one to eight are logged and later
	// ones are silent.
	if (FieldRejections++ < 8)
		LogInfo("Rejected authoritative world field: {}", name);
	return false;
}

WorldValidationTables LocalWorldValidationTables()
{
	// The sizes are read afresh on each call, so they match the level and data loaded at that
	// moment.
	WorldValidationTables tables;
	tables.playerClasses = GetNumPlayerClasses();
	tables.levelMonsterTypes = LevelMonsterTypeCount;
	tables.uniqueMonsters = UniqueMonsterTable.size();
	tables.objectTypes = ObjectDataTable.size();
	tables.missileGraphics = MissileSpriteTable.size();
	tables.pieces = MaxPieces;
	tables.expansion = AshmournActive;
	return tables;
}

bool ValidateAuthoritativeWorld(const WorldSnapshot &snapshot)
{
	return ValidateAuthoritativeWorld(snapshot, LocalWorldValidationTables());
}

const char *RejectedWorldField(const WorldSnapshot &snapshot, const WorldValidationTables &tables)
{
	if (!StockOk(snapshot))
		return "stock";
	if (!BuybackOk(snapshot))
		return "buyback";
	// Only the name text is judged here; slots and positions of the same items follow further
	// down, so a bad name is reported first.
	if (!std::all_of(snapshot.groundItems.begin(), snapshot.groundItems.end(), [](const SnapshotGroundItem &entry) { return NamedItemOk(entry.item); }))
		return "ground item";
	// The cast makes a negative level fail the upper bound too.
	if (snapshot.version != WorldSnapshotVersion || static_cast<uint32_t>(snapshot.level) > MaxLevel || snapshot.monsters.size() > WorldSnapshotMonsterLimit)
		return "version, level, or monster count";
	if (!HirelingTableOk(snapshot.hirelings))
		return "hireling table";
	if (!SectorHeaderOk(snapshot))
		return "sector map";
	for (const SnapshotPlayer &player : snapshot.players) {
		// Entries of inactive players are skipped whole, so their contents stay unchecked.
		if (!player.active)
			continue;
		if (const char *field = PlayerFailure(player, tables))
			return field;
	}
	if (const char *field = MonsterFailure(snapshot, tables))
		return field;
	for (const SnapshotObject &entry : snapshot.objects) {
		const DungeonObject &object = entry.object;
		// The sign of the type is tested before the cast to size_t, and the slot and type bounds
		// exclude their limits.
		if (entry.slot < 0 || entry.slot >= ObjectSlots || object.type < 0 || static_cast<std::size_t>(object.type) >= tables.objectTypes
		    || !TileOk(object.position.x, object.position.y))
			return "object";
	}
	for (const SnapshotGroundItem &entry : snapshot.groundItems) {
		if (entry.slot < 0 || entry.slot >= FloorSlots || !TileOk(entry.x, entry.y))
			return "ground item id or position";
	}
	if (const char *field = MissileFailure(snapshot, tables))
		return field;
	return LookupFailure(snapshot, tables);
}

bool ValidateAuthoritativeWorld(const WorldSnapshot &snapshot, const WorldValidationTables &tables)
{
	// A null result means that all checks passed; the log call returns false, which becomes the
	// verdict.
	if (const char *field = RejectedWorldField(snapshot, tables))
		return LogRejectedWorldField(field);
	return true;
}

} // namespace morvellian
