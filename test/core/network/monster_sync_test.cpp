// The monster sync of the player packets: what the writer puts into a packet's room and in which turn,
// which records and entries a receiver refuses, and what an accepted one does to the level deltas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multiplayer/level_delta.hpp"
#include "multiplayer/monster_sync.hpp"
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {
namespace {

// The defaults lie inside the monster and map limits, so a test overrides just the value it
// probes. Enemy 3 and who-hit 1 come back in the delta expected by the last test.
MonsterSyncEntry Entry(uint8_t monster, uint8_t x = 20, uint8_t y = 30, int32_t hitPoints = 640)
{
	MonsterSyncEntry entry;
	entry.monster = monster;
	entry.x = x;
	entry.y = y;
	entry.enemy = 3;
	entry.enemyDistance = 2;
	entry.hitPoints = hitPoints;
	entry.whoHit = 1;
	return entry;
}

// A fresh writer starts its turn at the first monster, and 1000 bytes have room for 96 entries of
// 10 bytes after the 36-byte header, so each list used here fits whole.
std::vector<uint8_t> Record(uint8_t level, const std::vector<MonsterSyncEntry> &entries)
{
	std::vector<uint8_t> record;
	MonsterSyncWriter writer;
	(void)writer.Write(record, 1000, level, entries);
	return record;
}

/// The monster indices of a written record's entries.
std::vector<int> Indices(std::span<const uint8_t> record)
{
	MonsterSyncRecord parsed;
	// No entry can yield -1, as the index is an unsigned byte, so a refused record can't be
	// mistaken for one with no entries.
	if (!ParseMonsterSync(record, parsed))
		return { -1 };
	std::vector<int> indices;
	for (const MonsterSyncEntry &entry : parsed.entries)
		indices.push_back(entry.monster);
	return indices;
}

TEST(MonsterSyncTest, TheWriterFillsTheRoomWithMonstersInTurn)
{
	const std::vector<MonsterSyncEntry> monsters { Entry(2), Entry(5), Entry(9), Entry(14), Entry(40) };
	// `written` is the 36-byte header plus 10 bytes an entry. A room of 75 takes three entries, 66
	// bytes, and leaves 9 unused; at 500 the five monsters are the limit, not the room.
	struct Case {
		std::size_t room;
		std::size_t written;
	};
	// More than 45 bytes free: the header and as many whole entries as fit.
	for (const Case &c : { Case { 45, 0 }, Case { 46, 36 + 10 }, Case { 75, 36 + 30 }, Case { 86, 36 + 50 }, Case { 500, 36 + 50 } }) {
		SCOPED_TRACE(c.room);
		std::vector<uint8_t> out { 0xaa };
		MonsterSyncWriter writer;
		// The writer returns the room still free, not the bytes written: 75 - 66 gives 9.
		EXPECT_EQ(writer.Write(out, c.room, 6, monsters), c.room - c.written);
		EXPECT_EQ(out.size(), 1 + c.written) << "appended after what the packet held";
		EXPECT_EQ(out[0], 0xaa);
	}
	std::vector<uint8_t> none;
	MonsterSyncWriter writer;
	EXPECT_EQ(writer.Write(none, 500, 6, {}), 500u) << "no monsters to sync";
	EXPECT_TRUE(none.empty());

	// Two entries a packet: each monster comes in turn, and after the last the first again.
	std::vector<std::vector<int>> turns;
	// One writer serves all the packets because it remembers where the turn stands. The third
	// packet takes 40, reaches the end of the list and fills its second entry with 2.
	for (int packet = 0; packet < 4; ++packet) {
		std::vector<uint8_t> out;
		(void)writer.Write(out, 36 + 20, 6, monsters);
		turns.push_back(Indices(out));
	}
	EXPECT_EQ(turns, (std::vector<std::vector<int>> { { 2, 5 }, { 9, 14 }, { 40, 2 }, { 5, 9 } }));
	// A monster that died meanwhile is skipped: the turn goes on with the next index.
	std::vector<uint8_t> out;
	(void)writer.Write(out, 36 + 10, 6, std::vector<MonsterSyncEntry> { Entry(2), Entry(40) });
	// The fourth packet ended with 9, so 14 would be next. It is gone from this list, and the next
	// higher index is 40.
	EXPECT_EQ(Indices(out), std::vector<int> { 40 });
	writer.Reset();
	out.clear();
	(void)writer.Write(out, 36 + 10, 6, monsters);
	EXPECT_EQ(Indices(out), std::vector<int> { 2 }) << "a new game starts with the first";
}

// The entries sit at the ends of the accepted range: monster 0, and monster 199 on tile 111, 111
// with 1 hit point. Comparing whole entries also covers the enemy, distance and who-hit fields.
TEST(MonsterSyncTest, AWrittenRecordMeasuresAsOneCommandAndParsesBack)
{
	const std::vector<MonsterSyncEntry> monsters { Entry(0), Entry(199, 111, 111, 1) };
	const std::vector<uint8_t> record = Record(7, monsters);
	const NetCommandMeasure measure = MeasureNetCommand(record);
	EXPECT_EQ(measure.kind, NetCommandMeasure::Whole);
	EXPECT_EQ(measure.size, record.size());
	MonsterSyncRecord parsed;
	ASSERT_TRUE(ParseMonsterSync(record, parsed));
	EXPECT_EQ(parsed.level, 7);
	EXPECT_EQ(parsed.entries, monsters);
}

TEST(MonsterSyncTest, MalformedRecordsAreRefusedAndEntriesOutsideTheTablesSkipped)
{
	// Two entries make 56 bytes. Each refused case changes this valid record in one respect, so a
	// refusal points to that one rule.
	const std::vector<uint8_t> good = Record(6, { Entry(1), Entry(2) });
	struct Case {
		const char *what;
		std::vector<uint8_t> record;
	};
	std::vector<Case> refused;
	// One byte short of the 36-byte header.
	refused.push_back({ "shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 35) });
	refused.push_back({ "shorter than its announced length", std::vector<uint8_t>(good.begin(), good.end() - 1) });
	std::vector<uint8_t> longer = good;
	longer.push_back(0);
	refused.push_back({ "longer than its announced length", longer });
	std::vector<uint8_t> partial(good.begin(), good.end() - 5);
	// Cutting 5 bytes leaves 51, and byte 2 is set to the 15 that follow the header. The announced
	// length then agrees with the size, and just the rule of whole 10-byte entries is broken.
	partial[2] = static_cast<uint8_t>(partial.size() - MonsterSyncHeaderSize);
	refused.push_back({ "no whole number of entries", partial });
	std::vector<uint8_t> level = good;
	for (const uint8_t past : { 34, 49, 255 }) {
		// Byte 1 holds the level. The same vector is overwritten on each pass, which works because
		// push_back stores a copy.
		level[1] = past;
		refused.push_back({ "a level index past the set levels", level });
	}
	for (const Case &c : refused) {
		SCOPED_TRACE(c.what);
		MonsterSyncRecord parsed;
		EXPECT_FALSE(ParseMonsterSync(c.record, parsed));
	}
	level[1] = 33;
	MonsterSyncRecord parsed;
	EXPECT_TRUE(ParseMonsterSync(level, parsed)) << "the last set level's index";

	// Entries of monster 200 or more, or of a tile outside the map, are left out; the others are taken.
	const std::vector<uint8_t> mixed = Record(6, { Entry(200), Entry(255), Entry(3, 112, 5), Entry(4, 5, 112), Entry(5, 111, 0) });
	// A bad entry doesn't refuse its record: parsing succeeds and drops four of the five. Monster
	// 5 remains, on tile 111, 0 at the map's edge, while 112 in either coordinate is already
	// outside.
	ASSERT_TRUE(ParseMonsterSync(mixed, parsed));
	EXPECT_EQ(Indices(mixed), std::vector<int> { 5 });
}

TEST(MonsterSyncTest, AnAcceptedSyncMovesTheLevelsDeltaButNeverRevivesAKilledMonster)
{
	LevelDeltaStore store;
	// Monster 4 of level 6 is dead at tile 10, 11 before the sync arrives, and the record below
	// claims it lives at 22, 23 with 640 hit points.
	store.DeltaKillMonster(6, 4, 10, 11);
	const std::vector<uint8_t> record = Record(6, { Entry(3, 20, 21, 500), Entry(4, 22, 23, 640), Entry(201) });
	// The local player is 1 in each call. `taken` is 2 for the last case: monster 201 is dropped
	// as out of range, but the killed monster 4 still counts, although its delta keeps the death.
	struct Case {
		const char *what;
		uint8_t sender;
		bool awaiting;
		std::size_t taken;
	};
	for (const Case &c : { Case { "from the local player", 1, false, 0 }, Case { "while the level data is awaited", 2, true, 0 },
	         Case { "from another player", 2, false, 2 } }) {
		SCOPED_TRACE(c.what);
		// Each case works on its own copy, so none sees another's changes and the original stays
		// available for the comparison at the end.
		LevelDeltaStore copy = store;
		EXPECT_EQ(ApplyMonsterSync(record, c.sender, 1, c.awaiting, copy), c.taken);
		const DeltaMonster &moved = copy.GetDeltaLevel(6).monsters[3];
		// Monster 3 has no delta before the sync, so an empty one shows that the record was
		// ignored.
		if (c.taken == 0) {
			EXPECT_TRUE(moved.empty());
			continue;
		}
		EXPECT_EQ(moved, (DeltaMonster { 20, 21, 3, 0xff, 500, 1 })) << "tile, enemy, life and who-hit from the sync, active ticks 255";
		const DeltaMonster &killed = copy.GetDeltaLevel(6).monsters[4];
		EXPECT_EQ(killed.hitPoints, 0) << "a killed monster stays dead";
		EXPECT_EQ(killed.x, 10);
	}
	LevelDeltaStore refused = store;
	std::vector<uint8_t> broken = record;
	// One missing byte makes the record shorter than it announces. Its entries for monsters 3 and
	// 4 are still complete, yet none may be applied, so all the levels are compared with the
	// untouched store.
	broken.pop_back();
	EXPECT_EQ(ApplyMonsterSync(broken, 2, 1, false, refused), 0u);
	EXPECT_EQ(refused.levels(), store.levels()) << "a refused record changes no delta";
}

} // namespace
} // namespace morvellian
