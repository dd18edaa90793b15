/*
 * Tests how snapshot values are coded into bytes and back, and how town stocks are packed into
 * lists. One coder function serves both directions: a writing archive collects a field's bytes and
 * a reading archive fills the field from them, so a round trip runs the same coder twice and
 * compares the results. Monsters and missiles with random contents go through as whole records,
 * while shortened input shows what a failed read leaves behind. The stock tests work on global
 * stocks, which unpacking overwrites and which the fixture resets after each test.
 */
#include <cstring>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/items/item_fixtures.hpp"
#include "item_generation/town_stock.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "world_snapshot/snapshot_archive.hpp"
#include "world_snapshot/snapshot_fields.hpp"
#include "world_snapshot/snapshot_stocks.hpp"

namespace morvellian {
namespace {

using Bytes = std::vector<uint8_t>;

// The coder takes its field by reference, so the value arrives as a by-value parameter that a
// reference can bind to, even when the caller passes a literal. Callers name Field explicitly
// because a literal such as -1 would deduce int and clash with the int8_t coder.
template <typename Field>
Bytes Written(void (*coder)(WorldSnapshotArchive &, Field &), Field value)
{
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForWriting();
	coder(archive, value);
	return archive.written();
}

// Each call must consume exactly four bytes, whatever the width of Field. The start argument is
// what the field holds before the read; pass one that differs from the expected result where the
// default could hide a coder that stores nothing. The checks are EXPECT because ASSERT returns
// without a value, which does not compile in a function returning Field.
template <typename Field>
Field ReadBack(void (*coder)(WorldSnapshotArchive &, Field &), const Bytes &bytes, Field start = {})
{
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForReading(bytes);
	coder(archive, start);
	EXPECT_TRUE(archive.valid());
	EXPECT_EQ(archive.position(), 4u);
	return start;
}

TEST(WorldSnapshotFields, EveryKindTakesFourBytesLeastSignificantFirst)
{
	// Signed kinds are sign-extended to 32 bits and unsigned ones zero-extended: -1 as int8_t
	// gives four 0xFF bytes, while 255 as uint8_t gives one 0xFF and three zeros.
	EXPECT_EQ(Written<int8_t>(CodeSnapshotInt8, -1), (Bytes { 0xFF, 0xFF, 0xFF, 0xFF }));
	EXPECT_EQ(Written<uint8_t>(CodeSnapshotUInt8, 255), (Bytes { 0xFF, 0x00, 0x00, 0x00 }));
	EXPECT_EQ(Written<int16_t>(CodeSnapshotInt16, -2), (Bytes { 0xFE, 0xFF, 0xFF, 0xFF }));
	EXPECT_EQ(Written<uint16_t>(CodeSnapshotUInt16, 0xFFFE), (Bytes { 0xFE, 0xFF, 0x00, 0x00 }));
	EXPECT_EQ(Written<int32_t>(CodeSnapshotInt32, 0x12345678), (Bytes { 0x78, 0x56, 0x34, 0x12 }));
	EXPECT_EQ(Written<bool>(CodeSnapshotBool, true), (Bytes { 0x01, 0x00, 0x00, 0x00 }));
	EXPECT_EQ(Written<bool>(CodeSnapshotBool, false), (Bytes { 0x00, 0x00, 0x00, 0x00 }));

	// Both 8-bit forms read back as 0xFF from either writing.
	for (const Bytes &bytes : { Bytes { 0xFF, 0xFF, 0xFF, 0xFF }, Bytes { 0xFF, 0x00, 0x00, 0x00 } }) {
		EXPECT_EQ(ReadBack<int8_t>(CodeSnapshotInt8, bytes), -1);
		EXPECT_EQ(ReadBack<uint8_t>(CodeSnapshotUInt8, bytes), 0xFF);
	}
	// The upper two bytes are dropped without a check against the sign: FE FF is 0xFFFE, or -2 as
	// int16_t, although the zeros after it are not its sign extension.
	EXPECT_EQ(ReadBack<int16_t>(CodeSnapshotInt16, { 0xFE, 0xFF, 0x00, 0x00 }), -2) << "the first two bytes";
	EXPECT_EQ(ReadBack<uint16_t>(CodeSnapshotUInt16, { 0x34, 0x12, 0xAA, 0xBB }), 0x1234);
	EXPECT_TRUE(ReadBack<bool>(CodeSnapshotBool, { 0x00, 0x00, 0x01, 0x00 })) << "any byte set reads true";
	EXPECT_TRUE(ReadBack<bool>(CodeSnapshotBool, { 0x01, 0x00, 0x00, 0x00 }));
	// Starts from true, since the default false would pass even if the coder stored nothing.
	EXPECT_FALSE(ReadBack<bool>(CodeSnapshotBool, { 0x00, 0x00, 0x00, 0x00 }, true));
}

TEST(WorldSnapshotFields, AShortReadClearsValidWithoutMoving)
{
	// One whole field and three bytes of a second. The first read moves the position to 4; after
	// that even int8_t and bool fail, because they need four bytes too.
	const Bytes bytes { 0x07, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03 };
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForReading(bytes);
	int32_t first = 0;
	CodeSnapshotInt32(archive, first);
	EXPECT_EQ(first, 7);
	// The second pass begins with valid already cleared and shows that further failures change
	// nothing either. The starting values are nonzero so that a field reset to zero would be
	// noticed.
	for (int i = 0; i < 2; ++i) {
		int32_t wide = 99;
		int8_t narrow = 5;
		bool flag = true;
		CodeSnapshotInt32(archive, wide);
		CodeSnapshotInt8(archive, narrow);
		CodeSnapshotBool(archive, flag);
		EXPECT_FALSE(archive.valid());
		EXPECT_EQ(archive.position(), 4u) << "3 bytes left stay where they are";
		EXPECT_EQ(wide, 99);
		EXPECT_EQ(narrow, 5);
		EXPECT_TRUE(flag);
	}
}

// Fills the 44 fields that the record size below accounts for and leaves others, such as position,
// at their defaults. The comma operator evaluates left to right, so a given seed yields the same
// monster each time. A field added to the coder has to be added here and in
// ExpectSameMonsterFields too, or its loss would go unseen.
Monster RandomMonster(std::mt19937 &random)
{
	// decltype(field) is a reference type here, so the reference is stripped to get the type for
	// the cast.
	const auto any = [&](auto &field) { field = static_cast<std::remove_reference_t<decltype(field)>>(random()); };
	Monster m;
	any(m.maxLife), any(m.life), any(m.flags), any(m.dropSeed), any(m.thinkSeed), any(m.golemHitChance), any(m.resistances);
	any(m.talkText), any(m.goalData1), any(m.goalData2), any(m.goalData3), any(m.modeData1), any(m.modeData2), any(m.modeData3);
	// The mask keeps the number within one byte. It need not match a named goal, since the round
	// trip only has to carry the number.
	m.goal = static_cast<MonsterGoal>(random() & 0xFF);
	any(m.typeSlot);
	m.mode = static_cast<MonsterMode>(random() & 0xFF);
	any(m.stepCount), any(m.facing), any(m.drawFacing), any(m.enemy);
	// The lowest bit gives both values equally often; converting the whole 32-bit number to bool
	// would give true almost every time.
	m.finished = random() & 1;
	any(m.ai), any(m.intelligence), any(m.alertTicks), any(m.uniqueId), any(m.uniqueTrnIndex), any(m.corpseKind), any(m.hitByPlayers);
	any(m.minDamage), any(m.maxDamage), any(m.minDamageSpecial), any(m.maxDamageSpecial), any(m.armorClass), any(m.drainStrength);
	any(m.drainMagic), any(m.drainDexterity), any(m.drainVitality), any(m.drainMaxLife), any(m.drainMaxMana), any(m.leader);
	m.leaderBond = static_cast<LeaderBond>(random() & 0xFF);
	any(m.packCount), any(m.lightId);
	return m;
}

// Compares through references, without copying, in groups of 14, 15 and 15 fields, so a failure
// points to its group.
void ExpectSameMonsterFields(const Monster &a, const Monster &b)
{
	EXPECT_EQ(std::tie(a.maxLife, a.life, a.flags, a.dropSeed, a.thinkSeed, a.golemHitChance, a.resistances, a.talkText, a.goalData1, a.goalData2,
	              a.goalData3, a.modeData1, a.modeData2, a.modeData3),
	    std::tie(b.maxLife, b.life, b.flags, b.dropSeed, b.thinkSeed, b.golemHitChance, b.resistances, b.talkText, b.goalData1, b.goalData2,
	        b.goalData3, b.modeData1, b.modeData2, b.modeData3));
	EXPECT_EQ(std::tie(a.goal, a.typeSlot, a.mode, a.stepCount, a.facing, a.drawFacing, a.enemy, a.finished, a.ai, a.intelligence, a.alertTicks,
	              a.uniqueId, a.uniqueTrnIndex, a.corpseKind, a.hitByPlayers),
	    std::tie(b.goal, b.typeSlot, b.mode, b.stepCount, b.facing, b.drawFacing, b.enemy, b.finished, b.ai, b.intelligence, b.alertTicks,
	        b.uniqueId, b.uniqueTrnIndex, b.corpseKind, b.hitByPlayers));
	EXPECT_EQ(std::tie(a.minDamage, a.maxDamage, a.minDamageSpecial, a.maxDamageSpecial, a.armorClass, a.drainStrength, a.drainMagic,
	              a.drainDexterity, a.drainVitality, a.drainMaxLife, a.drainMaxMana, a.leader, a.leaderBond, a.packCount, a.lightId),
	    std::tie(b.minDamage, b.maxDamage, b.minDamageSpecial, b.maxDamageSpecial, b.armorClass, b.drainStrength, b.drainMagic,
	        b.drainDexterity, b.drainVitality, b.drainMaxLife, b.drainMaxMana, b.leader, b.leaderBond, b.packCount, b.lightId));
}

TEST(WorldSnapshotFields, RandomMonstersAndMissilesRoundTripEveryField)
{
	// The seed is fixed and the standard defines the generator's sequence, so a failing round
	// comes back with the same values on the next run.
	std::mt19937 random(62065);
	for (int round = 0; round < 200; ++round) {
		Monster monster = RandomMonster(random);
		WorldSnapshotArchive writer = WorldSnapshotArchive::ForWriting();
		CodeMonsterSnapshotFields(writer, monster);
		ASSERT_EQ(writer.written().size(), 44u * 4);
		WorldSnapshotArchive reader = WorldSnapshotArchive::ForReading(writer.written());
		Monster back;
		CodeMonsterSnapshotFields(reader, back);
		EXPECT_TRUE(reader.valid());
		EXPECT_EQ(reader.position(), 44u * 4);
		ExpectSameMonsterFields(back, monster);
		// Ends the whole test at the first bad round, missiles included, instead of repeating the
		// report up to 200 times.
		if (HasFailure())
			return;
	}
	for (int round = 0; round < 200; ++round) {
		Missile missile;
		const auto any = [&](auto &field) { field = static_cast<std::remove_reference_t<decltype(field)>>(random()); };
		// Going through int8_t gives ids from -128 to 127, so negative ids are covered as well.
		missile.missileId = static_cast<MissileID>(static_cast<int8_t>(random()));
		any(missile.spellLevel), any(missile.graphic), any(missile.animDelay), any(missile.animLength), any(missile.animWidth);
		any(missile.animWidth2), any(missile.animCounter), any(missile.animStep), any(missile.animFrame), any(missile.uniqueTrn);
		any(missile.range), any(missile.source), any(missile.damage), any(missile.distance), any(missile.lightId), any(missile.wanderIndex);
		any(missile.aux1), any(missile.aux2), any(missile.aux3), any(missile.aux4), any(missile.aux5), any(missile.aux6), any(missile.aux7);
		any(missile.lastCollisionTarget);
		missile.spriteFlags = static_cast<MissileGraphicFlags>(random() & 0xFF);
		missile.targetKind = static_cast<TargetKind>(random() & 0xFF);
		missile.deleteFlag = random() & 1, missile.drawFlag = random() & 1, missile.lightFlag = random() & 1;
		missile.preFlag = random() & 1, missile.hitFlag = random() & 1, missile.limitReached = random() & 1;
		// Handed to the coder beside the missile. With the 33 members set above it makes 34
		// fields, or 136 bytes.
		int32_t direction = static_cast<int32_t>(random());
		WorldSnapshotArchive writer = WorldSnapshotArchive::ForWriting();
		CodeMissileSnapshotFields(writer, missile, direction);
		ASSERT_EQ(writer.written().size(), 34u * 4);
		WorldSnapshotArchive reader = WorldSnapshotArchive::ForReading(writer.written());
		Missile back;
		int32_t backDirection = 0;
		CodeMissileSnapshotFields(reader, back, backDirection);
		EXPECT_TRUE(reader.valid());
		EXPECT_EQ(backDirection, direction);
		const Missile &a = back;
		const Missile &b = missile;
		EXPECT_EQ(std::tie(a.missileId, a.spellLevel, a.deleteFlag, a.graphic, a.spriteFlags, a.animDelay, a.animLength, a.animWidth, a.animWidth2,
		              a.animCounter, a.animStep, a.animFrame, a.drawFlag, a.lightFlag, a.preFlag, a.uniqueTrn, a.range),
		    std::tie(b.missileId, b.spellLevel, b.deleteFlag, b.graphic, b.spriteFlags, b.animDelay, b.animLength, b.animWidth, b.animWidth2,
		        b.animCounter, b.animStep, b.animFrame, b.drawFlag, b.lightFlag, b.preFlag, b.uniqueTrn, b.range));
		EXPECT_EQ(std::tie(a.source, a.targetKind, a.damage, a.hitFlag, a.distance, a.lightId, a.wanderIndex, a.aux1, a.aux2, a.aux3, a.aux4, a.aux5,
		              a.aux6, a.aux7, a.limitReached, a.lastCollisionTarget),
		    std::tie(b.source, b.targetKind, b.damage, b.hitFlag, b.distance, b.lightId, b.wanderIndex, b.aux1, b.aux2, b.aux3, b.aux4, b.aux5,
		        b.aux6, b.aux7, b.limitReached, b.lastCollisionTarget));
		if (HasFailure())
			return;
	}
}

TEST(WorldSnapshotFields, AShortMonsterRecordLeavesTheRestAsItWas)
{
	std::mt19937 random(7);
	Monster monster = RandomMonster(random);
	WorldSnapshotArchive writer = WorldSnapshotArchive::ForWriting();
	CodeMonsterSnapshotFields(writer, monster);
	// Keeps 43 bytes: ten whole fields and three bytes of the eleventh, which must be neither used
	// nor skipped, so the position stops at 40.
	const Bytes cut(writer.written().begin(), writer.written().begin() + 10 * 4 + 3);
	WorldSnapshotArchive reader = WorldSnapshotArchive::ForReading(cut);
	Monster back;
	back.packCount = 42;
	CodeMonsterSnapshotFields(reader, back);
	EXPECT_FALSE(reader.valid());
	EXPECT_EQ(reader.position(), 40u);
	EXPECT_EQ(back.goalData2, monster.goalData2) << "the tenth field arrived";
	EXPECT_EQ(back.goalData3, 0) << "the eleventh did not";
	EXPECT_EQ(back.packCount, 42) << "nor any later one";
}

// The stocks are globals that outlive a test, so TearDown clears them for the next one, whereas
// the player in items is new for each test. SetUp has it created and active before a test hands it
// to UnpackStockList.
class WorldSnapshotStocks : public ::testing::Test {
protected:
	void SetUp() override
	{
		CreatePlayer(items.player(), 0);
		items.player()._pActive = true;
	}
	void TearDown() override
	{
		ResetTownStocks();
	}
	// Templated because each stock type has its own capacity; count must not exceed it, as nothing
	// here checks. The values 1000, 1001 and so on replace the generated ones, so finding them
	// after unpacking shows that each entry carried its own.
	template <int Capacity>
	static void Fill(ItemStock<Capacity> &stock, int count)
	{
		stock.count = count;
		for (int i = 0; i < count; ++i) {
			stock.items[static_cast<std::size_t>(i)] = test::GenerateSampleItem(test::SampleItem::Cap, static_cast<uint32_t>(100 + i), 3);
			stock.items[static_cast<std::size_t>(i)].ivalue = 1000 + i;
		}
	}
	test::SampleItemWorld items;
};

TEST_F(WorldSnapshotStocks, ListsTravelWithTheirValuesAndEmptyListsStayEmpty)
{
	SnapshotStockLists snapshot;
	Fill(SmithStock, 3);
	PackStockList(snapshot, 0, SmithStock);
	PackStockList(snapshot, 1, PremiumStock);
	ASSERT_EQ(snapshot.lists[0].size(), 3u);
	EXPECT_TRUE(snapshot.lists[1].empty());

	// The coded entries: 26 bytes of the packed item, then the value.
	WorldSnapshotArchive writer = WorldSnapshotArchive::ForWriting();
	for (SnapshotStockEntry &entry : snapshot.lists[0])
		CodeSnapshotStockEntry(writer, entry);
	ASSERT_EQ(writer.written().size(), 3u * 30);
	WorldSnapshotArchive reader = WorldSnapshotArchive::ForReading(writer.written());
	SnapshotStockLists received;
	// The entry coder does not code the list's length, so the receiver has to be sized before
	// reading.
	received.lists[0].resize(3);
	for (SnapshotStockEntry &entry : received.lists[0])
		CodeSnapshotStockEntry(reader, entry);
	EXPECT_TRUE(reader.valid());

	// A copy, because unpacking overwrites SmithStock and the seeds must be compared with those
	// sent.
	const ItemStock<SmithStockCapacity> sent = SmithStock;
	ASSERT_TRUE(UnpackStockList(received, 0, SmithStock, items.player()));
	ASSERT_EQ(SmithStock.count, 3);
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(SmithStock.items[static_cast<std::size_t>(i)].ivalue, 1000 + i);
		EXPECT_EQ(SmithStock.items[static_cast<std::size_t>(i)].seed, sent.items[static_cast<std::size_t>(i)].seed);
	}
	// Filled first, so that a count of 0 can only come from unpacking the empty list.
	Fill(PremiumStock, 2);
	EXPECT_TRUE(UnpackStockList(received, 1, PremiumStock, items.player()));
	EXPECT_EQ(PremiumStock.count, 0) << "an empty list empties the stock";
	EXPECT_TRUE(received.valid);
}

TEST_F(WorldSnapshotStocks, AListPastItsCapacityOrABadEntryMarksTheSnapshotInvalid)
{
	PackedItem good;
	PackItemRecord(test::GenerateSampleItem(test::SampleItem::Cap, 5, 3), good);
	const struct {
		int list;
		int capacity;
	} rows[] = { { 0, 24 }, { 1, 15 }, { 2, 24 }, { 3, 19 } };
	for (const auto &row : rows) {
		SCOPED_TRACE(row.list);
		SnapshotStockLists snapshot;
		snapshot.lists[static_cast<std::size_t>(row.list)].assign(static_cast<std::size_t>(row.capacity), { good, 7 });
		// Each stock is a different template type, so a switch picks the call instead of a table
		// of stocks.
		const auto unpack = [&] {
			switch (row.list) {
			case 0: return UnpackStockList(snapshot, 0, SmithStock, items.player());
			case 1: return UnpackStockList(snapshot, 1, PremiumStock, items.player());
			case 2: return UnpackStockList(snapshot, 2, WitchStock, items.player());
			default: return UnpackStockList(snapshot, 3, HealerStock, items.player());
			}
		};
		EXPECT_TRUE(unpack()) << "a full list fits";
		snapshot.lists[static_cast<std::size_t>(row.list)].push_back({ good, 7 });
		EXPECT_FALSE(unpack());
		EXPECT_FALSE(snapshot.valid);
	}
	// The last row first unpacked 19 entries and was then refused with 20, so the count of 0 shows
	// that a refusal also clears what the stock held before.
	EXPECT_EQ(HealerStock.count, 0) << "nothing of a refused list is kept";

	SnapshotStockLists snapshot;
	PackedItem bad = good;
	// The bad entry comes second, so the first, good one must be dropped along with it.
	bad.createInfo = 0x8000 | 3;
	snapshot.lists[0] = { { good, 1 }, { bad, 2 } };
	EXPECT_FALSE(UnpackStockList(snapshot, 0, SmithStock, items.player()));
	EXPECT_FALSE(snapshot.valid);
	EXPECT_EQ(SmithStock.count, 0);
	EXPECT_FALSE(UnpackStockList(snapshot, 4, SmithStock, items.player())) << "no fifth list";
}

} // namespace
} // namespace morvellian
