/*
 * Pins the exact bytes of network commands, item records and packet headers, and the rules for
 * taking them apart again. Items become fixed records, the encoders wrap these and plain
 * parameters into commands, the buffers pack commands into packets, and the receiving tests feed
 * such bytes back through the size check, the dispatcher and the player-info assembly. Expected
 * values are written out as literal bytes, so a changed field width or byte order shows up here.
 * Some tests replace the global spell table or capture the log, and the table must be put back
 * before the next test runs.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/net_test_support.hpp"
#include "items/item.hpp"
#include "items/item_vocabularies.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "world/spell_data.hpp"

namespace morvellian {
namespace {

using test::Bytes;

// Joins the parts in the order given. Empty parts add nothing.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
	std::vector<uint8_t> out;
	for (const std::vector<uint8_t> &part : parts)
		out.insert(out.end(), part.begin(), part.end());
	return out;
}

// The name field holds 16 bytes of text, counted in bytes and not in characters. Fifteen letters
// plus one two-byte character make 17 bytes; a plain cut at 16 would leave half a character, so
// only the 15 letters go out. Nine two-byte characters make 18 bytes and are cut to eight, which
// fill the 16 exactly.
TEST(NetCommandTest, EarNameIsCutOnACodePointBoundary)
{
	struct Row {
		const char *owner;
		const char *sent;
	};
	const Row rows[] {
		{ "Ulla", "Ulla" },
		{ "abcdefghijklmnop", "abcdefghijklmnop" },
		{ "abcdefghijklmnopq", "abcdefghijklmnop" },
		{ "abcdefghijklmno\xC3\x84", "abcdefghijklmno" },
		{ "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.owner);
		Item ear;
		ear.IDidx = IDI_EAR;
		ear.createInfo = 0x1234;
		ear.seed = 0xA1B2C3D4;
		ear.curs = 21;
		ear.value = 37;
		ear.durability = 9;
		// One byte less than the array is copied, because strncpy writes no terminator when the
		// source fills the count. Shorter names have the rest of that range filled with zeros.
		std::strncpy(ear.iName, row.owner, sizeof(ear.iName) - 1);
		const NetItem record = PrepareItemForNetwork(ear);
		// An ear shares the first eight bytes with a regular item: a 16-bit id, a 16-bit
		// createInfo and a 32-bit seed, low byte first. From byte 8 on the two layouts differ.
		EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 8), Bytes({ 23, 0, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1 }));
		// One byte carries both values: the cursor is reduced to two top bits and the level fills
		// the low six, so 128 + 37 = 165 here.
		EXPECT_EQ(record[8], (2 << 6) | 37) << "cursor 21 and level 37";
		EXPECT_STREQ(reinterpret_cast<const char *>(&record[9]), row.sent);
		// The text occupies bytes 9 to 24 at most, which leaves byte 25, the last of the 26, for
		// the terminator.
		EXPECT_EQ(record[25], 0) << "the name ends inside the record";
	}
}

// Covers the 26-byte item record and then one command of several parameter shapes. The item made
// first is reused as the payload of the "item at" row, so changing its fields changes only bytes
// that both sides of that row share.
TEST(NetCommandTest, RegularItemRecordAndCommandLayouts)
{
	Item item;
	item.IDidx = 120;
	item.createInfo = 0x0203;
	item.seed = 7;
	item.identified = true;
	// Larger than its one-byte place in the record, so only the low byte is sent: 300 & 0xFF is
	// 44. The value 0x12345 below is cut in the same way to 16 bits and travels as 0x45, 0x23.
	item.durability = 300;
	item.maxDur = 40;
	item.charges = 3;
	item.maxCharges = 5;
	item.value = 0x12345;
	item.buff = 0x01020304;
	// Negative numbers go out in two's complement over two bytes, so -2 becomes 0xFE, 0xFF.
	item.PLToHit = -2;
	item.maxDam = 200;
	const NetItem record = PrepareItemForNetwork(item);
	EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()),
	    Bytes({ 120, 0, 3, 2, 7, 0, 0, 0, 1, 300 & 0xFF, 40, 3, 5, 0x45, 0x23, 4, 3, 2, 1, 0xFE, 0xFF, 200, 0, 0, 0, 0 }));

	struct Row {
		const char *name;
		std::vector<uint8_t> record;
		std::vector<uint8_t> expected;
	};
	// The id alone decides which arguments are written and how wide they are. The tile-spell row
	// passes four parameters but sends three, the monster attack drops its 99, 99 tile, and the
	// shield shrinks to its id byte. Damage takes 32 bits, so 640 (0x280) is sent as 0x80, 2, 0,
	// 0, while the equipment slot takes a single byte.
	const Row rows[] {
		{ "walk", EncodeCommandRecord(CmdWalk, 300, 7, {}), Bytes({ 1, 300 & 0xFF, 7 }) },
		{ "spell at a tile", EncodeCommandRecord(CmdSpellAtTile, 1, 2, { 40, 1, 0x1FF, 9 }), Bytes({ 12, 1, 2, 40, 0, 1, 0, 0xFF, 1 }) },
		{ "wall spell", EncodeCommandRecord(CmdWallSpell, 1, 2, { 6, 1, 3, 0 }), Bytes({ 68, 1, 2, 6, 0, 1, 0, 3, 0, 0, 0 }) },
		{ "attack monster", EncodeCommandRecord(CmdAttackMonster, 99, 99, { 150 }), Bytes({ 15, 150, 0 }) },
		{ "change level", EncodeCommandRecord(CmdNewLevel, 0, 0, { 2, 5 }), Bytes({ 25, 2, 0, 5, 0 }) },
		{ "shield", EncodeCommandRecord(CmdManaShieldOn, 4, 4, { 1 }), Bytes({ 73 }) },
		{ "delete equipment", EncodeCommandRecord(CmdRemoveEquipment, 0, 0, { 6 }), Bytes({ 44, 6 }) },
		{ "monster damage", EncodeCommandRecord(CmdMonsterDamage, 0, 0, { 199, 0x01020304 }), Bytes({ 32, 199, 0, 4, 3, 2, 1 }) },
		{ "player damage", EncodeCommandRecord(CmdPlayerDamage, 0, 0, { 2, 640, 1 }), Bytes({ 49, 2, 0x80, 2, 0, 0, 1 }) },
		{ "quest", EncodeQuestCommand(4, 2, true, 9, 8, 0x0102), Bytes({ 71, 4, 2, 1, 9, 8, 2, 1 }) },
		{ "item at", EncodeItemAtCommand(CmdPutItem, 10, 11, record), Concat({ Bytes({ 9, 10, 11 }), std::vector<uint8_t>(record.begin(), record.end()) }) },
		{ "unknown id", EncodeCommandRecord(80, 0, 0, {}), {} },
	};
	for (const Row &row : rows) {
		EXPECT_EQ(row.record, row.expected) << row.name;
		// An unknown id encodes to an empty record, which has no id byte to measure.
		if (!row.expected.empty()) {
			const NetCommandMeasure measure = MeasureNetCommand(row.record);
			EXPECT_EQ(measure.kind, NetCommandMeasure::Whole) << row.name;
			EXPECT_EQ(measure.size, row.expected.size()) << row.name << ": the writer and the size check agree";
		}
	}
}

// The order of the calls matters, since they share one memory of the last command. A call that
// returns false for a compared id also stores that command, and the next line is judged against
// it.
TEST(NetCommandTest, RepeatCheckComparesOnlyItsIds)
{
	LastSentCommand last;
	EXPECT_FALSE(IsRepeatedPlayerCommand(last, CmdWalk, 5, 6, {}));
	EXPECT_TRUE(IsRepeatedPlayerCommand(last, CmdWalk, 5, 6, {}));
	// Tiles are compared as they are sent: 256 + 5 = 261 has the low byte 5, so both calls would
	// produce the same record.
	EXPECT_TRUE(IsRepeatedPlayerCommand(last, CmdWalk, 256 + 5, 6, {})) << "only the low bytes of the tile count";
	EXPECT_FALSE(IsRepeatedPlayerCommand(last, CmdNewLevel, 0, 0, { 2, 5 }));
	EXPECT_TRUE(IsRepeatedPlayerCommand(last, CmdWalk, 5, 6, {})) << "an unchecked id leaves the memory alone";
	// The tile stays at 5, 6 while the parameter goes from 1 to 2, which shows that parameters
	// take part in the comparison and not just id and tile.
	EXPECT_FALSE(IsRepeatedPlayerCommand(last, CmdSpellAtTile, 5, 6, { 1 }));
	EXPECT_FALSE(IsRepeatedPlayerCommand(last, CmdSpellAtTile, 5, 6, { 2 }));
	EXPECT_FALSE(IsRepeatedPlayerCommand(last, 79, 5, 6, {}));
	EXPECT_FALSE(IsRepeatedPlayerCommand(last, 79, 5, 6, {}));
}

// The second walk is suppressed as a repeat, so the packet holds a walk of 3 bytes, a put of 3 +
// 26, a strength command of 3 and a quest command of 8, which is 43 in all.
TEST(NetCommandTest, SendersFillTheMessageBuffers)
{
	MultiplayerServices services;
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	services.SendParam1Command(false, CmdSetStrength, 40);
	Item item;
	item.IDidx = 3;
	services.SendItemCommandAt(true, CmdPutItem, 1, 2, item);
	services.SendQuestCommand(false, 1, 2, false, 3, 4, 5);
	std::vector<uint8_t> packet;
	std::size_t room = 500;
	// Both takes append to one packet and share one room count, so the high-priority records come
	// first and the low-priority ones get what is left, here 500 - 43 = 457.
	services.highPriorityMessages.TakeInto(packet, room);
	services.lowPriorityMessages.TakeInto(packet, room);
	EXPECT_EQ(packet.size(), 3u + 29u + 3u + 8u);
	EXPECT_EQ(room, 500u - packet.size());
	EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 4), Bytes({ 1, 5, 6, 9 })) << "one walk, then the put";
	EXPECT_EQ(services.highPriorityMessages.used(), 0u);
}

TEST(NetCommandTest, MeasureRows)
{
	// The trailing 1 is the id of a following command. Text without a terminator stops after 80
	// bytes, so the measure is 1 + 80 = 81 and that last byte stays outside the chat record.
	const std::vector<uint8_t> chat80 = Concat({ Bytes({ 61 }), std::vector<uint8_t>(80, 'a'), Bytes({ 1 }) });
	struct Row {
		const char *name;
		std::vector<uint8_t> bytes;
		NetCommandMeasure::Kind kind;
		std::size_t size;
	};
	// For a short record the size is what the record would have needed, not what arrived: a chunk
	// with a length field of 3 needs 5 + 3 = 8 bytes although 7 came, and one whose header is cut
	// reports the 5 header bytes. The monster sync reads its length of 10 from bytes 2 and 3,
	// giving 4 + 32 + 10 = 46.
	const Row rows[] {
		{ "80 chat bytes without a terminator", chat80, NetCommandMeasure::Whole, 81 },
		{ "chat with its terminator", Bytes({ 61, 'h', 'i', 0, 1, 5, 6 }), NetCommandMeasure::Whole, 4 },
		{ "chat at the end of the message", Bytes({ 61, 'h', 'i' }), NetCommandMeasure::Whole, 3 },
		{ "chunk", Bytes({ 53, 0, 0, 2, 0, 7, 7 }), NetCommandMeasure::Whole, 7 },
		{ "chunk shorter than it says", Bytes({ 53, 0, 0, 3, 0, 7, 7 }), NetCommandMeasure::ShortRecord, 8 },
		{ "chunk header cut", Bytes({ 57, 0, 0 }), NetCommandMeasure::ShortRecord, 5 },
		{ "monster sync", Concat({ Bytes({ 30, 1, 10, 0 }), std::vector<uint8_t>(32 + 10) }), NetCommandMeasure::Whole, 46 },
		{ "walk cut short", Bytes({ 1, 5 }), NetCommandMeasure::ShortRecord, 3 },
		{ "item record", Concat({ Bytes({ 35 }), std::vector<uint8_t>(36) }), NetCommandMeasure::Whole, 37 },
		{ "reserved", Bytes({ 27, 1 }), NetCommandMeasure::Whole, 1 },
		{ "monster spawn", Concat({ Bytes({ 79 }), std::vector<uint8_t>(13) }), NetCommandMeasure::Whole, 14 },
		{ "id 0", Bytes({ 0, 1, 2 }), NetCommandMeasure::UnknownId, 0 },
		{ "id 80", Bytes({ 80 }), NetCommandMeasure::UnknownId, 0 },
		{ "id 255", Bytes({ 255 }), NetCommandMeasure::UnknownId, 0 },
	};
	for (const Row &row : rows) {
		const NetCommandMeasure measure = MeasureNetCommand(row.bytes);
		EXPECT_EQ(measure.kind, row.kind) << row.name;
		// An unknown id has no length to rely on, so the zeros in those rows are not compared.
		if (row.kind != NetCommandMeasure::UnknownId) {
			EXPECT_EQ(measure.size, row.size) << row.name;
		}
	}
}

TEST(NetCommandTest, SpellCommandRows)
{
	// The table is global, so the copy is kept for the restoring assignment at the end. An early
	// return between the two would leave the altered table to later tests.
	const std::vector<SpellData> saved = SpellDataTable;
	// Forty records put spells 3 and 5 inside the table and spell 45 outside it, while 45 is still
	// below the refused id 52. Spell 3 alone gets the town flag, so spell 5 is the one refused in
	// town.
	SpellDataTable.assign(40, SpellData {});
	SpellDataTable[3].flags = SpellFlagAllowedInTown;
	struct Row {
		const char *name;
		bool inTown;
		uint16_t spell;
		uint16_t type;
		uint16_t source;
		bool accepted;
		const char *log;
	};
	// Refusals come in two kinds. An id, type or source out of range is refused silently, whereas
	// a spell without a usable record or one not allowed in town also logs a line with the
	// player's name. Sources 7 to 46 are inventory cells and the belt starts at 47; 54 is still
	// accepted and 55 is not.
	const Row rows[] {
		{ "a dungeon spell in the dungeon", false, 5, 0, 0, true, "" },
		{ "a town spell in the town", true, 3, 4, 54, true, "" },
		{ "spell 52", false, 52, 0, 0, false, "" },
		{ "spell 0xFFFF", false, 0xFFFF, 0, 0, false, "" },
		{ "no record", false, 45, 0, 0, false, "Ulla has cast an invalid spell." },
		{ "the null spell", false, 0, 0, 0, false, "Ulla has cast an invalid spell." },
		{ "not allowed in town", true, 5, 0, 0, false, "Ulla has cast an illegal spell." },
		{ "type 5", false, 5, 5, 0, false, "" },
		{ "source 6", false, 5, 0, 6, false, "" },
		{ "first inventory cell", false, 5, 0, 7, true, "" },
		{ "last inventory cell", false, 5, 0, 46, true, "" },
		{ "first belt slot", false, 5, 0, 47, true, "" },
		{ "source 55", false, 5, 0, 55, false, "" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::NetLogCapture log;
		EXPECT_EQ(ValidateSpellCommand("Ulla", row.inTown, row.spell, row.type, row.source), row.accepted);
		if (*row.log == '\0') {
			EXPECT_EQ(log.text, "") << "no log line";
		} else {
			EXPECT_NE(log.text.find(row.log), std::string::npos) << log.text;
		}
	}
	SpellDataTable = saved;
}

// Keeps what the message code asks of its sink, in call order. Records are copied because a span
// owns no bytes. The default of 255 matches no sender used here, so the hero-transfer path is off
// unless a test sets the field.
struct RecordingSink final : NetCommandSink {
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		applied.emplace_back(sender, std::vector<uint8_t>(record.begin(), record.end()));
	}
	void DropPlayer(uint8_t sender, uint32_t reason) override { drops.emplace_back(sender, reason); }
	bool IsHeroTransferInProgress(uint8_t sender) override { return sender == transferring; }
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> applied;
	std::vector<std::pair<uint8_t, uint32_t>> drops;
	uint8_t transferring = 255;
};

TEST(NetCommandTest, MessageIsCheckedWholeBeforeAnyCommandApplies)
{
	const std::vector<uint8_t> walk = Bytes({ 1, 5, 6 });
	const std::vector<uint8_t> attack = Bytes({ 15, 3, 0 });
	struct Row {
		const char *name;
		std::vector<uint8_t> body;
		std::size_t applied;
		bool dropped;
		const char *log;
	};
	// Both bad messages begin with a good walk, yet nothing is applied. This holds only if the
	// whole body is measured before the first command is carried out. An empty body is no error:
	// it applies nothing and drops nobody.
	const Row rows[] {
		{ "two whole commands", Concat({ walk, attack }), 2, false, "" },
		{ "last command cut short", Concat({ walk, attack, Bytes({ 1, 5 }) }), 0, true, "Suspiciously small packet size, dropping player 2" },
		{ "unknown id in the middle", Concat({ walk, Bytes({ 90 }), attack }), 0, true, "Unrecognized network message 90, dropping player 2" },
		{ "empty body", {}, 0, false, "" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::NetLogCapture log;
		RecordingSink sink;
		EXPECT_EQ(ApplyNetMessage(2, row.body, sink), row.applied);
		EXPECT_EQ(sink.applied.size(), row.applied);
		if (row.dropped) {
			EXPECT_EQ(sink.drops, (std::vector<std::pair<uint8_t, uint32_t>> { { 2, NetDropReason } }));
			EXPECT_NE(log.text.find(row.log), std::string::npos) << log.text;
		} else {
			EXPECT_TRUE(sink.drops.empty());
		}
	}

	RecordingSink sink;
	sink.transferring = 1;
	// Six bytes: the id, an offset of 0, a length of 1 and one data byte. The lone 1 at the end of
	// the message below is a walk cut short, which would get the sender dropped outside a
	// transfer.
	const std::vector<uint8_t> chunk = Bytes({ 53, 0, 0, 1, 0, 9 });
	EXPECT_EQ(ApplyNetMessage(1, Concat({ chunk, walk, Bytes({ 1 }) }), sink), 1u);
	EXPECT_EQ(sink.applied.size(), 1u) << "only the hero chunk while the hero arrives";
	EXPECT_TRUE(sink.drops.empty()) << "and nobody is dropped for the rest";
}

// Stored records cost one extra length byte, and an append fits only if used + size + 2 is at most
// 4096. The first half fills a buffer up to that limit, the second half checks how records leave
// it.
TEST(NetCommandTest, BufferFitRuleAndPartialTakes)
{
	NetMessageBuffer buffer;
	const std::vector<uint8_t> big(254, 1);
	// Sixteen records of 255 bytes with their length bytes use 4080 bytes; then 14 more fit (4080 + 14 + 2).
	for (int i = 0; i < 16; ++i)
		ASSERT_TRUE(buffer.Append(big));
	EXPECT_EQ(buffer.used(), 16u * 255u);
	// 4080 + 15 + 2 = 4097, one above the limit. The failed append leaves the buffer unchanged, so
	// the 14-byte record still fits afterwards.
	EXPECT_FALSE(buffer.Append(std::vector<uint8_t>(15, 2))) << "one byte too many";
	EXPECT_TRUE(buffer.Append(std::vector<uint8_t>(14, 2)));
	EXPECT_EQ(buffer.used(), 4095u);
	EXPECT_FALSE(buffer.Append(Bytes({ 3 })));
	EXPECT_FALSE(NetMessageBuffer().Append(std::vector<uint8_t>(256, 1))) << "a length byte cannot count it";
	EXPECT_FALSE(NetMessageBuffer().Append({}));

	NetMessageBuffer small;
	ASSERT_TRUE(small.Append(Bytes({ 1, 2, 3 })));
	ASSERT_TRUE(small.Append(std::vector<uint8_t>(10, 4)));
	ASSERT_TRUE(small.Append(Bytes({ 5 })));
	std::vector<uint8_t> packet;
	// The three-byte record leaves room for 2. The ten-byte one then stops the take, and the
	// single byte behind it waits too although it would fit, because commands must keep their
	// order. Length bytes are not copied into the packet and do not count against the room.
	std::size_t room = 5;
	small.TakeInto(packet, room);
	EXPECT_EQ(packet, Bytes({ 1, 2, 3 })) << "the record that does not fit stays, with everything after it";
	EXPECT_EQ(room, 2u);
	EXPECT_EQ(small.used(), 11u + 2u);
	// The packet is not cleared, so the second take appends to the three bytes already there.
	room = 100;
	small.TakeInto(packet, room);
	EXPECT_EQ(packet.size(), 3u + 10u + 1u);
	EXPECT_EQ(small.used(), 0u);
}

// A header is accepted only if its check bytes match and its length field equals the size of the
// message exactly. Longer and shorter messages are both refused.
TEST(NetCommandTest, PlayerPacketHeaderChecks)
{
	NetPacketHeader header;
	header.x = 10;
	header.y = 11;
	header.life = 64 * 50;
	header.maxLife = 64 * 60;
	header.direction = 3;
	header.length = NetPacketHeader::Size;
	const auto bytes = EncodePlayerPacketHeader(header);
	EXPECT_EQ(bytes[24], 0x70);
	EXPECT_EQ(bytes[25], 0x69);
	const std::optional<NetPacketHeader> bare = DecodePlayerPacketHeader(bytes);
	ASSERT_TRUE(bare) << "a 28-byte message is a header alone";
	EXPECT_EQ(bare->life, header.life);
	EXPECT_EQ(bare->direction, 3);

	std::vector<uint8_t> message(bytes.begin(), bytes.end());
	message.insert(message.end(), { 1, 5, 6 });
	EXPECT_FALSE(DecodePlayerPacketHeader(message)) << "the length says 28, the message has 31";
	header.length = 31;
	const auto longer = EncodePlayerPacketHeader(header);
	// Overwrites just the first 28 bytes, so the walk stays behind a header that now says 28 + 3 =
	// 31.
	std::copy(longer.begin(), longer.end(), message.begin());
	EXPECT_TRUE(DecodePlayerPacketHeader(message));
	message.push_back(0);
	EXPECT_FALSE(DecodePlayerPacketHeader(message)) << "one byte more than the header says";
	message.resize(30);
	EXPECT_FALSE(DecodePlayerPacketHeader(message)) << "one byte less";
	std::vector<uint8_t> wrongCheck(bytes.begin(), bytes.end());
	wrongCheck[24] = 0x71;
	EXPECT_FALSE(DecodePlayerPacketHeader(wrongCheck));
	EXPECT_FALSE(DecodePlayerPacketHeader(std::span(bytes).first(27)));

	const std::vector<uint8_t> built = BuildPlayerPacket(header, Bytes({ 1, 5, 6 }));
	ASSERT_EQ(built.size(), 31u);
	EXPECT_EQ(DecodePlayerPacketHeader(built)->length, 31) << "the length is set to the whole packet";
	EXPECT_EQ(std::vector<uint8_t>(built.end() - 3, built.end()), Bytes({ 1, 5, 6 }));

	// The distance is the larger of the two axis differences, not their sum: 3 on both axes is
	// still too near, while 4 on one axis is enough.
	EXPECT_FALSE(IsHeaderTileFarEnough(10, 10, 13, 13)) << "3 away keeps the player";
	EXPECT_FALSE(IsHeaderTileFarEnough(10, 10, 7, 12));
	EXPECT_TRUE(IsHeaderTileFarEnough(10, 10, 14, 10)) << "4 away moves it";
	EXPECT_TRUE(IsHeaderTileFarEnough(10, 10, 9, 6));
}

// The clock is passed in, so the limit can be tested to the unit. Slot 1 starts at 1000 and runs
// out at 16000. Slot 2 is cleared at 10000 and starts again at 14000, so at 28999 only 14999 have
// passed.
TEST(NetCommandTest, SlotWithoutPlayerInfoIsDroppedAfterFifteenSeconds)
{
	PlayerInfoWatchdog watchdog;
	EXPECT_FALSE(watchdog.Check(1, true, false, 1000));
	EXPECT_FALSE(watchdog.Check(1, true, false, 15999));
	EXPECT_TRUE(watchdog.Check(1, true, false, 16000));
	EXPECT_FALSE(watchdog.Check(1, true, false, 16001)) << "the timer starts over";

	EXPECT_FALSE(watchdog.Check(2, true, false, 0));
	EXPECT_FALSE(watchdog.Check(2, true, true, 10000)) << "valid information clears the timer";
	EXPECT_FALSE(watchdog.Check(2, true, false, 14000));
	EXPECT_FALSE(watchdog.Check(2, true, false, 28999));
	EXPECT_FALSE(watchdog.Check(3, false, false, 0));
	EXPECT_FALSE(watchdog.Check(3, false, false, 20000)) << "an unconnected slot is never dropped";
}

// Builds a chunk with a five-byte head, offset and length low byte first, followed by length
// copies of fill. An offset of 479 (0x1DF) is written as 0xDF, 0x01.
std::vector<uint8_t> InfoChunk(std::size_t offset, std::size_t length, uint8_t fill)
{
	std::vector<uint8_t> chunk { CmdSendPlayerInfo, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(length),
		static_cast<uint8_t>(length >> 8) };
	chunk.insert(chunk.end(), length, fill);
	return chunk;
}

// The record has 1692 bytes: three chunks of 479 reach 1437 and the last 255 complete it. Chunks
// are filled with 1 to 4, so single bytes of the result tell which chunk they came from.
TEST(PlayerInfoAssemblyTest, ChunksInOrderCompleteAtExactlyTheRecordSize)
{
	PlayerInfoAssembly assembly;
	// A chunk at 479 before any other is ignored; the assembly then starts at 0.
	EXPECT_FALSE(assembly.Take(1, InfoChunk(479, 479, 9)));
	EXPECT_FALSE(assembly.InProgress(1));
	std::optional<std::array<uint8_t, PlayerInfoAssembly::RecordSize>> whole;
	for (const std::size_t offset : { 0u, 479u, 958u }) {
		EXPECT_FALSE(assembly.Take(1, InfoChunk(offset, 479, static_cast<uint8_t>(offset / 479 + 1))));
		EXPECT_TRUE(assembly.InProgress(1));
		EXPECT_FALSE(assembly.InProgress(2)) << "each slot assembles its own record";
	}
	whole = assembly.Take(1, InfoChunk(1437, 255, 4));
	ASSERT_TRUE(whole);
	EXPECT_FALSE(assembly.InProgress(1));
	EXPECT_EQ((*whole)[0], 1);
	EXPECT_EQ((*whole)[958], 3);
	EXPECT_EQ((*whole)[1691], 4);

	// A chunk that would pass the record's end is not written and restarts the assembly; so does a slot
	// outside the table.
	for (const std::size_t offset : { 0u, 479u, 958u })
		(void)assembly.Take(2, InfoChunk(offset, 479, 1));
	// 1437 + 300 = 1737 passes the end at 1692.
	EXPECT_FALSE(assembly.Take(2, InfoChunk(1437, 300, 1)));
	EXPECT_FALSE(assembly.InProgress(2));
	EXPECT_FALSE(assembly.Take(4, InfoChunk(0, 479, 1)));
	// A length field larger than the bytes that came counts only those bytes.
	std::vector<uint8_t> cut = InfoChunk(0, 10, 1);
	// Changes the low byte of the length field from 10 to 200 while ten data bytes remain. The
	// next chunk starts at 200, where the field would have put the end, and is refused because the
	// assembly counted only the ten.
	cut[3] = 200;
	EXPECT_FALSE(assembly.Take(3, cut));
	EXPECT_FALSE(assembly.Take(3, InfoChunk(200, 10, 1))) << "the assembly stands at 10";
	EXPECT_FALSE(assembly.InProgress(3));
}

} // namespace
} // namespace morvellian
