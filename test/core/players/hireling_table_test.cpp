// The hireling table's bookkeeping and the hireling messages' wire forms and texts.
#include "players/hireling_table.hpp"

#include <gtest/gtest.h>

#include "players/hireling_wire.hpp"

namespace morvellian {
namespace {

// Masks with one bit per player index: Humans01 has humans at indices 0 and 1, Humans02 at 0 and
// 2.
constexpr uint8_t Humans01 = 0b0011;
constexpr uint8_t Humans02 = 0b0101;

HirelingSlot Record(uint32_t id, uint8_t owner, uint8_t seat, uint8_t hirelingClass = 0, uint8_t order = 0)
{
	HirelingSlot record;
	record.id = id;
	record.owner = owner;
	record.playerIndex = seat;
	record.hirelingClass = hirelingClass;
	record.order = order;
	return record;
}

/// A table holding the records (its counters as after a reset).
HirelingTable TableOf(std::vector<HirelingSlot> records)
{
	// Records go in through Replace, not Add, so a test can pick ids, seats and benched records
	// freely. Replace still checks them, and a list that breaks the rules fails here.
	HirelingTable table;
	EXPECT_TRUE(table.Replace(records));
	return table;
}

// A snapshot of the records and both counters. Comparing two of them also catches a refused call
// that changed no record but used up an id or a stamp.
struct TableState {
	std::vector<HirelingSlot> records;
	int32_t nextId;
	int32_t nextStamp;
	bool operator==(const TableState &) const = default;
};

TableState StateOf(const HirelingTable &table)
{
	return { { table.Slots().begin(), table.Slots().end() }, table.NextHirelingId(), table.NextSeatStamp() };
}

TEST(HirelingTableTest, AddRefusesWithoutChangingAnything)
{
	HirelingTable full;
	full.Reset();
	// Eight records: three seated, five at the tavern (seats freed by a later replace of the same list).
	for (uint8_t i = 0; i < 8; ++i) {
		// Owners cycle through 0 to 3 and classes through 0 to 2, so none of the eight pairs
		// repeats. Each new record is benched at once, because Add needs index 3 free again for
		// the next round; the table ends with eight benched records and every seat open.
		ASSERT_NE(full.Add(i % 4, i % 3, 3), 0U);
		std::vector<HirelingSlot> records(full.Slots().begin(), full.Slots().end());
		records.back().playerIndex = HirelingBenched;
		ASSERT_TRUE(full.Replace(records));
	}
	HirelingTable seated;
	seated.Reset();
	ASSERT_EQ(seated.Add(1, 0, 2), 1U);

	struct Case {
		const char *what;
		HirelingTable &table;
		uint8_t owner, hirelingClass, index;
	};
	// Each row breaks a single rule. The first one asks for a valid owner and class and a free
	// index, so only the count of eight can refuse it.
	const Case cases[] = {
		{ "eight records", full, 1, 1, 3 },
		{ "class 3", seated, 1, 3, 3 },
		{ "index 0", seated, 1, 1, 0 },
		{ "index 4", seated, 1, 1, 4 },
		{ "owner 4", seated, 4, 1, 3 },
		{ "a seated index", seated, 2, 1, 2 },
	};
	for (const Case &c : cases) {
		const TableState before = StateOf(c.table);
		EXPECT_EQ(c.table.Add(c.owner, c.hirelingClass, c.index), 0U) << c.what;
		EXPECT_EQ(StateOf(c.table), before) << c.what;
	}
}

TEST(HirelingTableTest, IdsAndStampsCountFromOneAndIdsAreNeverReused)
{
	HirelingTable table;
	table.Reset();
	EXPECT_EQ(table.Add(0, 1, 3), 1U);
	EXPECT_EQ(table.FindById(1)->seatStamp, 1);
	EXPECT_EQ(table.FindById(1)->orderTarget, -1);
	EXPECT_EQ(table.RemoveById(1), 3);
	EXPECT_EQ(table.RemoveById(1), HirelingBenched);
	EXPECT_EQ(table.Add(0, 1, 3), 2U);
	EXPECT_EQ(table.Add(0, 2, 2), 3U);
	EXPECT_EQ(table.RemoveById(2), 3);
	// Index 3 has been freed twice by now, yet the new record gets id 4 and stamp 4: both counters
	// go on counting after a removal. Reset then takes the ids back to 1.
	EXPECT_EQ(table.Add(1, 0, 3), 4U);
	EXPECT_EQ(table.FindBySlot(3)->seatStamp, 4);
	table.Reset();
	EXPECT_TRUE(table.Slots().empty());
	EXPECT_EQ(table.Add(0, 0, 1), 1U);
}

TEST(HirelingTableTest, ValidateHirelingListTakesOnlyTheInvariants)
{
	struct Case {
		const char *what;
		std::vector<HirelingSlot> list;
		bool valid;
	};
	// 255 is the benched value, so several records may share it, while each of the indices 1 to 3
	// takes one record at most. Index 0 is refused as a hireling's seat.
	const Case cases[] = {
		{ "empty", {}, true },
		{ "several at the tavern", { Record(1, 0, 255), Record(2, 1, 255), Record(3, 2, 255) }, true },
		{ "one per seat", { Record(1, 0, 1), Record(2, 0, 2, 1), Record(3, 1, 3) }, true },
		{ "two at index 2", { Record(1, 0, 2), Record(2, 1, 2) }, false },
		{ "the same id twice", { Record(5, 0, 255), Record(5, 1, 3) }, false },
		{ "seated at index 0", { Record(1, 0, 0) }, false },
		{ "seated at index 4", { Record(1, 0, 4) }, false },
		{ "order 7", { Record(1, 0, 3, 0, 7) }, false },
		{ "id 0", { Record(0, 0, 3) }, false },
		{ "owner 4", { Record(1, 4, 3) }, false },
		{ "class 3", { Record(1, 0, 3, 3) }, false },
		{ "nine records", std::vector<HirelingSlot>(9), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(ValidateHirelingList(c.list), c.valid) << c.what;
		HirelingTable table = TableOf({ Record(9, 3, 1) });
		EXPECT_EQ(table.Replace(c.list), c.valid) << c.what;
		if (!c.valid) {
			EXPECT_EQ(table.Slots().size(), 1U) << c.what << ": a refused list changed the table";
		}
	}
}

TEST(HirelingTableTest, SeatsFillFromThreeDownward)
{
	EXPECT_EQ(TableOf({}).FindFreeSlot(Humans01), 3);
	EXPECT_EQ(TableOf({ Record(1, 0, 3) }).FindFreeSlot(Humans01), 2);
	EXPECT_EQ(TableOf({ Record(1, 0, 3), Record(2, 0, 2, 1) }).FindFreeSlot(Humans01), HirelingBenched);

	// Benched ids 7 and 4 with one free seat: the older hire takes it.
	HirelingTable table = TableOf({ Record(7, 0, 255), Record(4, 0, 255, 1), Record(2, 1, 2, 2) });
	// A lower id means an earlier hire, since ids count up. Id 4 therefore goes first although id
	// 7 stands before it in the list, and the move reads as id, old index, new index: 4 from 255
	// to 3.
	const auto seated = table.SeatBenched(Humans01);
	EXPECT_EQ(seated, (std::vector<HirelingMove> { { 4, 255, 3 } }));
	EXPECT_EQ(table.FindById(7)->playerIndex, HirelingBenched);
}

TEST(HirelingTableTest, ReleaseSlotMovesTheRecordOrBenchesIt)
{
	// Humans at 0 and 2; the hireling at 2 moves to the free index.
	for (const uint8_t occupied : { 1, 3 }) {
		const uint8_t free = occupied == 1 ? 3 : 1;
		// The other hireling holds one of the indices 1 and 3, so exactly one is left for the
		// move, and the human at 2 is already in the mask.
		HirelingTable table = TableOf({ Record(1, 0, 2), Record(2, 0, occupied, 1) });
		const int32_t stamp = table.NextSeatStamp();
		EXPECT_EQ(table.ReleaseSlot(2, Humans02), (HirelingMove { 1, 2, free }));
		EXPECT_EQ(table.FindById(1)->playerIndex, free);
		EXPECT_EQ(table.FindById(1)->seatStamp, stamp);
	}
	HirelingTable full = TableOf({ Record(1, 0, 1), Record(2, 0, 2, 1), Record(3, 1, 3) });
	// With 1 and 3 taken by hirelings and 0 and 2 by humans, the record has nowhere to go and is
	// benched. A second call finds no hireling at index 2, and 255 is no seat, though record 2 now
	// carries that value.
	EXPECT_EQ(full.ReleaseSlot(2, Humans02), (HirelingMove { 2, 2, 255 }));
	EXPECT_EQ(full.FindById(2)->playerIndex, HirelingBenched);
	EXPECT_EQ(full.ReleaseSlot(2, Humans02), std::nullopt);
	EXPECT_EQ(full.ReleaseSlot(255, 0), std::nullopt);
}

TEST(HirelingTableTest, OrdersMasksAndOwnership)
{
	HirelingTable table = TableOf({ Record(1, 1, 3) });
	// Bit 3 is the hireling's seat and its owner is 1, so the bit moves to position 1. A mask
	// without hireling seats comes back unchanged.
	EXPECT_EQ(table.MaskToOwners(0b1000), 0b0010);
	EXPECT_EQ(table.MaskToOwners(0b0101), 0b0101);
	EXPECT_TRUE(table.SetOrder(3, 5, -1, 40, 41));
	EXPECT_EQ(table.FindById(1)->order, 5);
	EXPECT_EQ(table.FindById(1)->orderX, 40);
	EXPECT_FALSE(table.SetOrder(3, 7, -1, 0, 0));
	EXPECT_FALSE(table.SetOrder(2, 0, -1, 0, 0));
	EXPECT_FALSE(table.SetOrder(255, 0, -1, 0, 0));
	EXPECT_EQ(table.CheckOwnerOfSlot(1, 3), HirelingResult::Accepted);
	EXPECT_EQ(table.CheckOwnerOfSlot(0, 3), HirelingResult::NotOwner);
	EXPECT_EQ(table.CheckOwnerOfSlot(1, 2), HirelingResult::NoSuchHireling);
	EXPECT_EQ(table.CheckOwnerOfSlot(1, 255), HirelingResult::NoSuchHireling);
}

TEST(HirelingTableTest, CheckHireDecidesInItsOrder)
{
	// One record is seated and one is benched; both count towards the owner's limit of two. A
	// repeated class is found before the limit, so class 1 gives AlreadyHired and class 2 gives
	// OwnerLimit.
	const std::vector<HirelingSlot> ownerHasTwo { Record(1, 1, 3, 0), Record(2, 1, 255, 1) };
	std::vector<HirelingSlot> eightOfOthers;
	// All eight are benched and belong to owners 0 and 2, so owner 1 has no hire and seats 2 and 3
	// are free. With 10 gold against a price of 80 two rules are broken, and the full room is
	// reported first.
	for (uint32_t id = 1; id <= 8; ++id)
		eightOfOthers.push_back(Record(id, id % 2 == 0 ? 0 : 2, 255, static_cast<uint8_t>(id % 3)));
	struct Case {
		const char *what;
		std::vector<HirelingSlot> records;
		uint8_t owner, hirelingClass, humans;
		int32_t gold, price;
		bool atTavern;
		HirelingResult result;
	};
	const Case cases[] = {
		{ "accepted", {}, 1, 1, Humans01, 100, 80, true, HirelingResult::Accepted },
		{ "owner 4", {}, 4, 1, Humans01, 100, 80, true, HirelingResult::Malformed },
		{ "owner not human", {}, 2, 1, Humans01, 100, 80, true, HirelingResult::Malformed },
		{ "class 3", {}, 1, 3, Humans01, 100, 80, true, HirelingResult::BadClass },
		{ "away from the tavern", {}, 1, 1, Humans01, 100, 80, false, HirelingResult::NotAtTavern },
		{ "third of the same class", ownerHasTwo, 1, 1, Humans01, 100, 80, true, HirelingResult::AlreadyHired },
		{ "third of another class", ownerHasTwo, 1, 2, Humans01, 100, 80, true, HirelingResult::OwnerLimit },
		{ "eight of others, short of gold", eightOfOthers, 1, 1, Humans01, 10, 80, true, HirelingResult::RoomFull },
		{ "no free seat", { Record(1, 0, 3), Record(2, 0, 2, 1) }, 1, 1, Humans01, 100, 80, true, HirelingResult::NoFreeSlot },
		{ "short of gold", {}, 1, 1, Humans01, 79, 80, true, HirelingResult::NotEnoughGold },
		{ "negative price", {}, 1, 1, Humans01, 100, -1, true, HirelingResult::NotEnoughGold },
	};
	for (const Case &c : cases)
		EXPECT_EQ(TableOf(c.records).CheckHire(c.owner, c.hirelingClass, c.humans, c.gold, c.price, c.atTavern), c.result) << c.what;
}

TEST(HirelingTableTest, HumanMaskFromStatusAndRecords)
{
	const HirelingTable hireling = TableOf({ Record(1, 0, 2) });
	// Index 0 has both signs, 1 is only active, 2 is active but belongs to a hireling, and 3 has
	// only its status. The first argument limits the indices looked at, so with 3 the last one
	// drops out and the mask shrinks from 1011 to 0011.
	const std::array<uint32_t, 4> status { 0x10000, 0, 0, 0x10000 };
	const std::array<bool, 4> active { true, true, true, false };
	EXPECT_EQ(HumanPlayerMask(1, status, active, hireling), 1);
	// Index 1 active, 2 a hireling's record, 3 connected.
	EXPECT_EQ(HumanPlayerMask(4, status, active, hireling), 0b1011);
	EXPECT_EQ(HumanPlayerMask(3, status, active, hireling), 0b0011);
}

TEST(HirelingWireTest, RequestsParseOnlyInTheirForm)
{
	HirelingRequest request { HirelingRequestKind::Order, 0xA1B2C3D4, 2, 3, 5, -7, 40, 41 };
	const auto bytes = WriteHirelingRequest(request);
	// These two bytes pin the layout itself. A round trip alone would still pass if writer and
	// reader changed in the same way. Byte 7 is the lowest byte of 0xA1B2C3D4.
	EXPECT_EQ(bytes[0], 0xF6);
	EXPECT_EQ(bytes[7], 0xD4);
	EXPECT_EQ(ParseHirelingRequest(bytes), request);

	std::vector<uint8_t> longer(bytes.begin(), bytes.end());
	longer.push_back(0);
	struct Case {
		const char *what;
		std::vector<uint8_t> bytes;
	};
	auto with = [&](size_t at, uint8_t value) {
		std::vector<uint8_t> changed(bytes.begin(), bytes.end());
		changed[at] = value;
		return changed;
	};
	const Case refused[] = {
		{ "14 bytes", { bytes.begin(), bytes.end() - 1 } },
		{ "16 bytes", longer },
		{ "tag 0xF5", with(0, 0xF5) },
		{ "kind 0", with(1, 0) },
		{ "kind 4", with(1, 4) },
		{ "order 7", with(4, 7) },
	};
	for (const Case &c : refused)
		EXPECT_EQ(ParseHirelingRequest(c.bytes), std::nullopt) << c.what;
}

TEST(HirelingWireTest, EventsParseOnlyInTheirForm)
{
	// 255 as the player index is accepted here, as is 3 below, while 4 is refused: the check lets
	// through the real indices and the benched value.
	const HirelingEvent event { 2, HirelingEventKind::Notice, 1, 0, 0, 77, 255, 1 };
	const auto bytes = WriteHirelingEvent(event);
	EXPECT_EQ(ParseHirelingEvent(bytes), event);
	auto with = [&](size_t at, uint8_t value) {
		std::vector<uint8_t> changed(bytes.begin(), bytes.end());
		changed[at] = value;
		return changed;
	};
	EXPECT_EQ(ParseHirelingEvent(with(1, 4)), std::nullopt) << "player 4";
	EXPECT_EQ(ParseHirelingEvent(with(4, 15)), std::nullopt) << "result 15";
	EXPECT_EQ(ParseHirelingEvent(with(2, 3)), std::nullopt) << "kind 3";
	EXPECT_EQ(ParseHirelingEvent(with(13, 4)), std::nullopt) << "player index 4";
	EXPECT_EQ(ParseHirelingEvent(with(0, 0xF6)), std::nullopt) << "a request's tag";
	EXPECT_NE(ParseHirelingEvent(with(13, 3)), std::nullopt) << "player index 3";
	EXPECT_EQ(ParseHirelingEvent(std::span(bytes).first(14)), std::nullopt);
}

TEST(HirelingWireTest, SerialsSkipZero)
{
	EXPECT_EQ(NextHirelingSerial(0), 1U);
	EXPECT_EQ(NextHirelingSerial(41), 42U);
	// Adding 1 to the largest serial wraps to 0, which is passed over, so the result is 1.
	EXPECT_EQ(NextHirelingSerial(0xFFFFFFFF), 1U);
}

TEST(HirelingWireTest, EventTexts)
{
	auto reply = [](uint8_t subKind, uint8_t result, uint8_t hirelingClass = 1) {
		return HirelingEvent { 0, HirelingEventKind::Reply, subKind, result, 1, 1, 3, hirelingClass };
	};
	auto notice = [](uint8_t subKind, uint8_t hirelingClass) {
		return HirelingEvent { 0, HirelingEventKind::Notice, subKind, 0, 0, 1, 255, hirelingClass };
	};
	struct Case {
		HirelingEvent event;
		HirelingSupport support;
		std::string text;
	};
	// The sub-kind picks the sentence and the class the name in it; a class without a name, such
	// as 7, becomes the word Hireling. An empty text means there is nothing to show. Even result
	// 200 gets a text instead of failing. For the unavailable reply the wording follows the
	// support value, as the same event gives three texts.
	const Case cases[] = {
		{ notice(1, 1), HirelingSupport::HostAuthoritative, "A player joined in your Rogue's place. It waits at the tavern until a slot frees." },
		{ notice(2, 7), HirelingSupport::HostAuthoritative, "Your Hireling is back from the tavern." },
		{ notice(3, 0), HirelingSupport::HostAuthoritative, "" },
		{ reply(1, 0, 2), HirelingSupport::HostAuthoritative, "The Sorcerer joins your party." },
		{ reply(2, 0, 0), HirelingSupport::HostAuthoritative, "The Warrior goes back to the tavern." },
		{ reply(3, 0), HirelingSupport::HostAuthoritative, "" },
		{ reply(2, 4), HirelingSupport::HostAuthoritative, "The hireling request was refused (no-such-hireling)." },
		{ reply(3, 11), HirelingSupport::HostAuthoritative, "The hireling request was refused (bad-order)." },
		{ reply(1, 7), HirelingSupport::HostAuthoritative, "There is no room in the party for another hireling." },
		{ reply(1, 8), HirelingSupport::HostAuthoritative, "There is no room in the party for another hireling." },
		{ reply(1, 9), HirelingSupport::HostAuthoritative, "Hirelings are hired from Redez at the tavern." },
		{ reply(1, 14), HirelingSupport::HostAuthoritative, "You already have a hireling of that class." },
		{ reply(1, 200), HirelingSupport::HostAuthoritative, "The hireling request was refused (unknown)." },
		{ UnavailableHirelingReply(0), HirelingSupport::Lockstep,
		    "Hirelings need a host-authoritative room. This game uses the older lockstep protocol." },
		{ UnavailableHirelingReply(0), HirelingSupport::Survivors, "Hirelings are not available in Survivors co-op yet." },
		{ UnavailableHirelingReply(0), HirelingSupport::SinglePlayer, "Hirelings are not available here." },
	};
	for (const Case &c : cases)
		EXPECT_EQ(HirelingEventText(c.event, c.support), c.text);
}

} // namespace
} // namespace morvellian
