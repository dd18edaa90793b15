/*
 * Tests the check of a received world snapshot, which returns the name of the first field it
 * refuses, or null when it accepts them all. A builder makes a snapshot that passes, with many
 * values placed right at their limits, and each case then changes one thing and compares the name
 * that comes back. The limits that depend on game data come from a shared table of counts. Log
 * lines are limited per process, so the tests that read the log depend on what ran before them in
 * the same process.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/net_test_support.hpp"
#include "packing/packed_player.hpp"
#include "world/missile_data.hpp"
#include "world_snapshot/world_validation.hpp"

namespace morvellian {
namespace {

// The counts are exclusive upper limits for indexes: with 5 monster types slot 4 passes and 5 is
// refused, and with 1379 pieces 1378 is the last one accepted. The rows further down use these
// numbers, so a change here moves their limits too.
const WorldValidationTables Tables { .playerClasses = 6,
	.levelMonsterTypes = 5,
	.uniqueMonsters = 10,
	.objectTypes = 20,
	.missileGraphics = 10,
	.pieces = 1379,
	.expansion = false };

// Zeroing alone would leave idx at 0, which is an index like any other; -1 is what marks the slot
// as empty.
PackedItem EmptyItem()
{
	PackedItem item {};
	item.idx = -1;
	return item;
}

/// A named item whose 17 name bytes hold a terminator, or none.
PackedItem NamedItem(bool terminated)
{
	// The name check depends on idx 23: a row below gives the same unterminated bytes idx 24 and
	// they pass. The name fills bytes 9 to 25, the end of the 26-byte record, so the terminator
	// goes into byte 9 + 16 = 25.
	PackedItem item {};
	item.idx = 23;
	auto *bytes = reinterpret_cast<uint8_t *>(&item);
	std::memset(bytes + 9, 'a', 17);
	if (terminated)
		bytes[9 + 16] = 0;
	return item;
}

// Returns a view into the player's own byte buffer, not a copy, so writing through it changes the
// snapshot. The reference is good only as long as that player is. The assertion on an alignment of
// 1 is what allows the record to start at any byte address.
PackedPlayer &Packed(SnapshotPlayer &player)
{
	static_assert(alignof(PackedPlayer) == 1);
	return *reinterpret_cast<PackedPlayer *>(player.packed.data());
}

/// A snapshot that passes every check: one active player, one entry of each kind, full level maps.
WorldSnapshot ValidSnapshot()
{
	WorldSnapshot s;
	s.level = 3;
	SnapshotPlayer &player = s.players[0];
	player.active = true;
	player.held = EmptyItem();
	PackedPlayer &packed = Packed(player);
	std::strcpy(packed.name, "Ulla");
	packed.pClass = 1;
	packed.pLevel = 1;
	// Every item slot is set to empty explicitly, since these records sit in raw bytes and each
	// one is checked for the active player.
	for (PackedItem &item : packed.bodyItems)
		item = EmptyItem();
	for (PackedItem &item : packed.inventoryItems)
		item = EmptyItem();
	for (PackedItem &item : packed.beltItems)
		item = EmptyItem();
	player.position.tile = { 111, 111 };
	// An inactive entry holding nonsense is not checked.
	s.players[2].active = false;
	std::memset(s.players[2].packed.data(), 0xFF, s.players[2].packed.size());
	// A stock price may run from 0 to 100,000,000 inclusive, while a buyback price has to be above
	// 0; the rows below step just past both ends.
	s.stocks[0].push_back({ EmptyItem(), 0 });
	s.stocks[4].push_back({ NamedItem(true), 100000000 });
	s.buyback[1].push_back({ EmptyItem(), 100000000 });
	SnapshotMonster monster;
	// Slot 199, type 4 of 5, mode 17, facing 7 and tile 111 are the highest values accepted, so a
	// limit that is too strict by one fails the check of the unchanged snapshot. The uniqueId 255
	// passes although the table counts only 10 unique monsters, whereas 10 itself is refused.
	monster.slot = 199;
	monster.monster.typeSlot = 4;
	monster.monster.mode = static_cast<MonsterMode>(17);
	monster.monster.facing = 7;
	monster.monster.uniqueId = 255;
	monster.monster.position.tile = { 111, 0 };
	s.monsters.push_back(monster);
	// push_back copied the first monster, so the second keeps its type, mode, facing and tile. It
	// needs a slot of its own, as duplicates are refused, and takes 9, the last of the 10 unique
	// ids.
	monster.slot = 3;
	monster.monster.uniqueId = 9;
	s.monsters.push_back(monster);
	SnapshotObject object;
	object.slot = 126;
	object.object.type = 19;
	object.object.position = { 111, 111 };
	s.objects.push_back(object);
	s.groundItems.push_back({ .slot = 126, .item = NamedItem(true), .x = 111, .y = 0, .frame = 0, .animating = false });
	Missile missile;
	// The highest kind accepted without the expansion. Likewise -1 is the lowest source and 2 the
	// highest target kind.
	missile.missileId = static_cast<MissileID>(67);
	missile.graphic = MissileGraphicNone;
	missile.source = -1;
	missile.targetKind = static_cast<TargetKind>(2);
	s.missiles.push_back(missile);
	// The second byte is the hireling's slot: 0 is refused there, and so are two entries with the
	// same slot.
	s.hirelings.push_back({ .id = 1, .bytes = { 0, 2, 0, 0 }, .values = {}, .tail = {} });
	// The size has to match exactly, as one missing byte is refused. Zero is accepted in every
	// cell.
	s.levelMaps.assign(WorldSnapshotLevelMapsSize, 0);
	return s;
}

// First in the file: the detailed monster line is written only four times per process.
TEST(WorldValidation, TheDuplicateMonsterLineSaysSo)
{
	WorldSnapshot bad = ValidSnapshot();
	// Only the slot changes. The rest of the expected log line comes from the first monster's
	// values, which the second was copied with: type 4 of the 5 in Tables, mode 17, direction 7
	// and tile 111,0.
	bad.monsters[1].slot = 199;
	test::NetLogCapture log;
	EXPECT_STREQ(RejectedWorldField(bad, Tables), "monster id, type, mode, direction, or position");
	EXPECT_NE(log.text.find("Invalid monster: id 199, duplicate true, type 4/5, mode 17, direction 7, tile 111,0"), std::string::npos) << log.text;
}

TEST(WorldValidation, EachCheckNamesItsField)
{
	// Without this, a rejection in the rows below could come from the starting snapshot and not
	// from the change.
	ASSERT_EQ(RejectedWorldField(ValidSnapshot(), Tables), nullptr);

	// One case: a change to a fresh valid snapshot and the text expected back. The text must match
	// exactly, so rewording a message in the validator means changing its rows as well.
	struct Row {
		std::string name;
		std::function<void(WorldSnapshot &)> change;
		const char *field; // null: still valid
	};
	// These helpers wrap a change to one part so that it applies to a whole snapshot. The inner
	// lambda captures f by value because the parameter is gone once the helper returns. Monster
	// changes go to the second entry, the one with slot 3.
	const auto setMonster = [](std::function<void(Monster &)> f) { return [f](WorldSnapshot &s) { f(s.monsters[1].monster); }; };
	const auto setMissile = [](std::function<void(Missile &)> f) { return [f](WorldSnapshot &s) { f(s.missiles[0]); }; };
	const auto setPacked = [](std::function<void(PackedPlayer &)> f) { return [f](WorldSnapshot &s) { f(Packed(s.players[0])); }; };
	// Overwrites one 32-bit cell, with each map holding 112 * 112 = 12544 of them. Map 0, cell
	// 5000 is at byte 20000; map 5, cell 12543, the last of that map, is at (62720 + 12543) * 4 =
	// 301052.
	const auto word = [](std::size_t map, std::size_t cell, uint32_t value) {
		return [=](WorldSnapshot &s) { std::memcpy(s.levelMaps.data() + (map * 112 * 112 + cell) * 4, &value, 4); };
	};
	// Many rows come in pairs, one value just inside a limit and one just outside. Some limits
	// depend on another field: a missile source of 4 is refused for target kind 0 but passes for
	// kind 1, which stops at 200, and an enemy of 199 passes with flag 0x10 set, while 4 is
	// refused without it. Grid entries may be negative, down to at least -40. The sector origins
	// INT64_MIN + 192 and + 224 are both multiples of 32, so only their distance from the limit
	// decides.
	const std::vector<Row> rows {
		{ "stock price 100,000,001", [](WorldSnapshot &s) { s.stocks[2].push_back({ EmptyItem(), 100000001 }); }, "stock" },
		{ "stock price negative", [](WorldSnapshot &s) { s.stocks[2].push_back({ EmptyItem(), -1 }); }, "stock" },
		{ "stock named item unterminated", [](WorldSnapshot &s) { s.stocks[4][0].item = NamedItem(false); }, "stock" },
		{ "buyback price 0", [](WorldSnapshot &s) { s.buyback[3].push_back({ EmptyItem(), 0 }); }, "buyback" },
		{ "buyback price 100,000,001", [](WorldSnapshot &s) { s.buyback[3].push_back({ EmptyItem(), 100000001 }); }, "buyback" },
		{ "buyback named item unterminated", [](WorldSnapshot &s) { s.buyback[0].push_back({ NamedItem(false), 5 }); }, "buyback" },
		{ "floor named item unterminated", [](WorldSnapshot &s) { s.groundItems[0].item = NamedItem(false); }, "ground item" },
		{ "the same bytes with another index", [](WorldSnapshot &s) { s.groundItems[0].item = NamedItem(false), s.groundItems[0].item.idx = 24; }, nullptr },
		{ "version 5", [](WorldSnapshot &s) { s.version = 5; }, "version, level, or monster count" },
		{ "level 25", [](WorldSnapshot &s) { s.level = 25; }, "version, level, or monster count" },
		{ "level -1", [](WorldSnapshot &s) { s.level = -1; }, "version, level, or monster count" },
		{ "hireling without id", [](WorldSnapshot &s) { s.hirelings[0].id = 0; }, "hireling table" },
		{ "hireling in slot 0", [](WorldSnapshot &s) { s.hirelings[0].bytes[1] = 0; }, "hireling table" },
		{ "two hirelings in one slot", [](WorldSnapshot &s) { s.hirelings.push_back(s.hirelings[0]); }, "hireling table" },
		{ "held named item unterminated", [](WorldSnapshot &s) { s.players[0].held = NamedItem(false); }, "player name or held item" },
		{ "unterminated name", setPacked([](PackedPlayer &p) { std::memset(p.name, 'x', sizeof(p.name)); }), "player name or held item" },
		{ "body item", setPacked([](PackedPlayer &p) { p.bodyItems[6] = NamedItem(false); }), "equipment item" },
		{ "inventory item", setPacked([](PackedPlayer &p) { p.inventoryItems[39] = NamedItem(false); }), "inventory item" },
		{ "belt item", setPacked([](PackedPlayer &p) { p.beltItems[7] = NamedItem(false); }), "belt item" },
		{ "class 6", setPacked([](PackedPlayer &p) { p.pClass = 6; }), "player class, mode, or position" },
		{ "character level 0", setPacked([](PackedPlayer &p) { p.pLevel = 0; }), "player class, mode, or position" },
		{ "character level 51", setPacked([](PackedPlayer &p) { p.pLevel = 51; }), "player class, mode, or position" },
		{ "inventory count 41", setPacked([](PackedPlayer &p) { p.numInventory = 41; }), "player class, mode, or position" },
		{ "facing 8", setPacked([](PackedPlayer &p) { p.pdir = 8; }), "player class, mode, or position" },
		{ "dungeon level 25", setPacked([](PackedPlayer &p) { p.plrlevel = 25; }), "player class, mode, or position" },
		{ "mode 12", [](WorldSnapshot &s) { s.players[0].mode = 12; }, "player class, mode, or position" },
		{ "future tile 112", [](WorldSnapshot &s) { s.players[0].position.future.y = 112; }, "player class, mode, or position" },
		{ "inventory grid 41", setPacked([](PackedPlayer &p) { p.inventoryGrid[0] = 41; }), "inventory grid" },
		{ "inventory grid -40", setPacked([](PackedPlayer &p) { p.inventoryGrid[0] = -40; }), nullptr },
		{ "duplicate monster slot", [](WorldSnapshot &s) { s.monsters[1].slot = 199; }, "monster id, type, mode, direction, or position" },
		{ "monster slot 200", [](WorldSnapshot &s) { s.monsters[1].slot = 200; }, "monster id, type, mode, direction, or position" },
		{ "monster type 5 of 5", setMonster([](Monster &m) { m.typeSlot = 5; }), "monster id, type, mode, direction, or position" },
		{ "monster mode 18", setMonster([](Monster &m) { m.mode = static_cast<MonsterMode>(18); }), "monster id, type, mode, direction, or position" },
		{ "monster direction 8", setMonster([](Monster &m) { m.facing = 8; }), "monster id, type, mode, direction, or position" },
		{ "monster tile 112", setMonster([](Monster &m) { m.position.tile.x = 112; }), "monster id, type, mode, direction, or position" },
		{ "unique type equal to the count", setMonster([](Monster &m) { m.uniqueId = 10; }), "unique monster type" },
		{ "object slot 127", [](WorldSnapshot &s) { s.objects[0].slot = 127; }, "object" },
		{ "object type -1", [](WorldSnapshot &s) { s.objects[0].object.type = -1; }, "object" },
		{ "object type 20", [](WorldSnapshot &s) { s.objects[0].object.type = 20; }, "object" },
		{ "object tile -1", [](WorldSnapshot &s) { s.objects[0].object.position.x = -1; }, "object" },
		{ "floor slot 127", [](WorldSnapshot &s) { s.groundItems[0].slot = 127; }, "ground item id or position" },
		{ "floor tile 112", [](WorldSnapshot &s) { s.groundItems[0].y = 112; }, "ground item id or position" },
		{ "missile graphic 10", setMissile([](Missile &m) { m.graphic = 10; }), "missile animation" },
		{ "missile kind 68", setMissile([](Missile &m) { m.missileId = static_cast<MissileID>(68); }), "missile type or caster" },
		{ "missile kind -1", setMissile([](Missile &m) { m.missileId = MissileID::Null; }), "missile type or caster" },
		{ "caster 3", setMissile([](Missile &m) { m.targetKind = static_cast<TargetKind>(3); }), "missile type or caster" },
		{ "source -2", setMissile([](Missile &m) { m.source = -2; }), "missile type or caster" },
		{ "source 4 from a player", setMissile([](Missile &m) { m.source = 4, m.targetKind = static_cast<TargetKind>(0); }), "missile source" },
		{ "source 4 from a monster", setMissile([](Missile &m) { m.source = 4, m.targetKind = static_cast<TargetKind>(1); }), nullptr },
		{ "source 200 from a monster", setMissile([](Missile &m) { m.source = 200, m.targetKind = static_cast<TargetKind>(1); }), "missile source" },
		// The values the client looks up with later.
		{ "monster enemy 4, a player", setMonster([](Monster &m) { m.enemy = 4; }), "monster enemy or light" },
		{ "monster enemy 199, a monster", setMonster([](Monster &m) { m.enemy = 199, m.flags = 0x10; }), nullptr },
		{ "monster light 32", setMonster([](Monster &m) { m.lightId = 32; }), "monster enemy or light" },
		{ "monster light -2", setMonster([](Monster &m) { m.lightId = -2; }), "monster enemy or light" },
		{ "level maps cut short", [](WorldSnapshot &s) { s.levelMaps.pop_back(); }, "level map cell" },
		{ "piece 1379", word(0, 5000, 1379), "level map cell" },
		{ "piece 1378", word(0, 5000, 1378), nullptr },
		{ "transparency id 255", word(5, 12543, 0xFFFFFFFF), nullptr },
		{ "quest level 25", [](WorldSnapshot &s) { s.quests[23].level = 25; }, "quest" },
		{ "quest level 254", [](WorldSnapshot &s) { s.quests[23].level = 254; }, "quest" },
		// A quest without a multiplayer level (-1 in the quest table) holds 255 in every multiplayer game.
		{ "quest level 255, none", [](WorldSnapshot &s) { s.quests[14].level = 255; }, nullptr },
		{ "quest set level 9", [](WorldSnapshot &s) { s.quests[0].setLevel = 9; }, "quest" },
		{ "quest tile 112", [](WorldSnapshot &s) { s.quests[5].tile.x = 112; }, "quest" },
		{ "open portal to level 25", [](WorldSnapshot &s) { s.portals[1].open = true, s.portals[1].level = 25; }, "portal" },
		{ "open portal to set level 9", [](WorldSnapshot &s) { s.portals[1].open = true, s.portals[1].setLevel = true, s.portals[1].level = 9; }, "portal" },
		{ "a sector id without a sector map", [](WorldSnapshot &s) { s.sectorGeneration = 1; }, "sector map" },
		{ "an origin without a sector map", [](WorldSnapshot &s) { s.sectorY = -32; }, "sector map" },
		{ "a sector map at (-32, 64) with id 3", [](WorldSnapshot &s) { s.hasSectorMap = true, s.sectorGeneration = 3, s.sectorX = -32, s.sectorY = 64; }, nullptr },
		{ "an origin off the 32-tile grid", [](WorldSnapshot &s) { s.hasSectorMap = true, s.sectorX = 48; }, "sector map" },
		{ "an origin within 224 of the 64-bit limit", [](WorldSnapshot &s) { s.hasSectorMap = true, s.sectorY = INT64_MIN + 192; }, "sector map" },
		{ "an origin 224 from the 64-bit limit", [](WorldSnapshot &s) { s.hasSectorMap = true, s.sectorY = INT64_MIN + 224; }, nullptr },
		{ "a sector id beyond the signed range", [](WorldSnapshot &s) { s.hasSectorMap = true, s.sectorGeneration = uint64_t { 1 } << 63; }, "sector map" },
		{ "closed portal holding anything", [](WorldSnapshot &s) { s.portals[1].level = 99, s.portals[1].tile.x = -5; }, nullptr },
	};
	// Each row starts from a new snapshot, so no change carries over and the order of the rows
	// does not matter.
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		WorldSnapshot snapshot = ValidSnapshot();
		row.change(snapshot);
		const char *field = RejectedWorldField(snapshot, Tables);
		// Null needs its own branch because a passing row has no text to compare. The field is
		// streamed only if the check fails, and then it is not null.
		if (row.field == nullptr)
			EXPECT_EQ(field, nullptr) << field;
		else
			EXPECT_STREQ(field, row.field);
	}

	// With the expansion's data the missile kinds go up to 107.
	WorldSnapshot snapshot = ValidSnapshot();
	snapshot.missiles[0].missileId = static_cast<MissileID>(107);
	// Tables is constant and shared by the tests, so the expansion is switched on in a copy.
	WorldValidationTables expansion = Tables;
	expansion.expansion = true;
	EXPECT_EQ(RejectedWorldField(snapshot, expansion), nullptr);
	snapshot.missiles[0].missileId = static_cast<MissileID>(108);
	EXPECT_STREQ(RejectedWorldField(snapshot, expansion), "missile type or caster");
}

// The log limit must affect only the writing, never the verdict. The loop therefore checks the
// result of all nine calls, more than the eight lines the log will take.
TEST(WorldValidation, RejectionsAreLoggedEightTimesPerProcessAndStillRefuse)
{
	WorldSnapshot bad = ValidSnapshot();
	bad.version = 7;
	test::NetLogCapture log;
	for (int i = 0; i < 9; ++i)
		EXPECT_FALSE(ValidateAuthoritativeWorld(bad, Tables));
	const std::string line = "Rejected authoritative world field: version, level, or monster count\n";
	std::size_t lines = 0;
	for (std::size_t at = log.text.find(line); at != std::string::npos; at = log.text.find(line, at + 1))
		++lines;
	// A range and not exactly 8, because the limit counts for the whole process and part of it may
	// be used up before this test starts.
	EXPECT_GE(lines, 1U);
	EXPECT_LE(lines, 8U);
	// The eight lines are used up now: a ninth rejection writes nothing but still refuses.
	const std::size_t before = log.text.size();
	// The log's size is compared, not its count of this one line, so that other text written by a
	// refusal would show up too.
	EXPECT_FALSE(ValidateAuthoritativeWorld(bad, Tables));
	EXPECT_EQ(log.text.size(), before);
	// A used-up log limit must not turn into a refusal of good snapshots either.
	EXPECT_TRUE(ValidateAuthoritativeWorld(ValidSnapshot(), Tables));
}

} // namespace
} // namespace morvellian
