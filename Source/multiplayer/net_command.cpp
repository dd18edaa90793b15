/*
 * Builds, measures, checks and applies the multiplayer commands that follow a player packet
 * header. A command's first byte is its id; KindOf turns it into a layout, and
 * EncodeCommandRecord, DecodeCommandRecord and MeasureNetCommand all rely on that one table.
 * Outgoing records can wait in NetMessageBuffer until TakeInto moves them to a packet, while
 * BuildPlayerPacket puts the header in front. Incoming bytes are split and checked by
 * ApplyNetMessage, which hands the records to a NetCommandSink. PlayerInfoAssembly and
 * PlayerInfoWatchdog keep separate state for each player slot between calls.
 */
#include "multiplayer/net_command.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "items/item.hpp"
#include "items/item_vocabularies.hpp"
#include "multiplayer/monster_sync.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "text/translate_format.hpp"
#include "utils/endian.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// Counts the bytes after the id, a closing zero among them, so a chat record spans at most 81
// bytes.
constexpr std::size_t ChatTextLimit = 80;
// The id byte, a 16-bit offset and a 16-bit payload length; the payload follows directly.
constexpr std::size_t ChunkHeaderSize = 5;

/// The record layout of each command id; ids 0 and 80..255 have none.
enum class RecordKind : uint8_t {
	None,
	Cmd,
	Slot,
	Loc,
	LocParam1,
	LocParam2,
	LocParam3,
	LocParam4,
	Param1,
	Param2,
	Param4,
	ItemAt,
	ItemChange,
	ItemRecord,
	Quest,
	Chat,
	Chunk,
	PlayerDamage,
	MonsterDamage,
	MonsterSpawn,
	MonsterSync,
};

// Moving an id to another kind changes how it is written, read and split from its neighbours at
// once, so both ends of a connection must agree on this table. The named ids share the switch with
// plain numbers, and a value that appears twice will not compile.
constexpr RecordKind KindOf(uint8_t id)
{
	using enum RecordKind;
	switch (id) {
	case 1:
	case 11:
	case 13:
	case 14:
	case 22:
	case 39:
	case 40:
	case 41:
	case 42:
	case 54: return Loc;
	case 2:
	case 53:
	case 57:
	case 58:
	case 59: return Chunk;
	case CmdMonsterSync: return MonsterSync;
	case 3:
	case 4:
	case 5:
	case 6:
	case 15:
	case 16:
	case 17:
	case 18:
	case 21:
	case 23:
	case 26:
	case 33:
	case 46:
	case 48:
	case 50:
	case 60:
	case 63:
	case 64:
	case 65:
	case 66:
	case 75: return Param1;
	case 7:
	case 8:
	case 35:
	case 36:
	case 69: return ItemRecord;
	case 9:
	case 10:
	case 51:
	case 70: return ItemAt;
	case 12:
	case 55: return LocParam3;
	case 19:
	case 20: return Param4;
	case 24:
	case 31:
	case 37:
	case 38:
	case 72: return LocParam1;
	case 25:
	case 28: return Param2;
	case 27:
	case 29:
	case 34:
	case 56:
	case 62:
	case 67:
	case 73:
	case 74:
	case 76:
	case 77:
	case 78: return Cmd;
	case 32: return MonsterDamage;
	case 49: return PlayerDamage;
	case 43:
	case 45:
	case 47: return ItemChange;
	case 44: return Slot;
	case 52: return LocParam2;
	case 68: return LocParam4;
	case CmdQuest: return Quest;
	case 79: return MonsterSpawn;
	case ChatMessage: return Chat;
	default: return None;
	}
}

/// The size of a fixed record; 0 for the kinds whose size the record itself gives.
constexpr std::size_t FixedSize(RecordKind kind)
{
	switch (kind) {
	case RecordKind::Cmd: return 1;
	case RecordKind::Slot: return 2;
	case RecordKind::Loc: return 3;
	case RecordKind::LocParam1: return 5;
	case RecordKind::LocParam2: return 7;
	case RecordKind::LocParam3: return 9;
	case RecordKind::LocParam4: return 11;
	case RecordKind::Param1: return 3;
	case RecordKind::Param2: return 5;
	case RecordKind::Param4: return 9;
	case RecordKind::ItemAt: return 29;
	case RecordKind::ItemChange: return 29;
	case RecordKind::ItemRecord: return 37;
	case RecordKind::Quest: return 8;
	case RecordKind::PlayerDamage: return 7;
	case RecordKind::MonsterDamage: return 7;
	case RecordKind::MonsterSpawn: return 14;
	default: return 0;
	}
}

void Put16(std::vector<uint8_t> &out, uint16_t value)
{
	out.push_back(static_cast<uint8_t>(value));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put16(uint8_t *out, uint16_t value)
{
	out[0] = static_cast<uint8_t>(value);
	out[1] = static_cast<uint8_t>(value >> 8);
}

// Reads low byte first, the reverse of Put16: bytes 34 12 in hex give 0x1234. The caller must make
// sure that both bytes exist.
uint16_t Get16(std::span<const uint8_t> bytes, std::size_t at)
{
	return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

bool IsRepeatCheckedId(uint8_t id)
{
	return id == 1 || (id >= 11 && id <= 20) || id == 24 || id == 37 || id == 38 || id == 54 || id == 68;
}

} // namespace

// Fields are narrowed to their wire width, and bytes that no field fills stay zero because the
// record starts zeroed. Ears use a different layout from byte 8 on, so a reader has to look at the
// item index in the first two bytes before it interprets the rest.
NetItem PrepareItemForNetwork(const Item &item)
{
	NetItem record {};
	Put16(&record[0], static_cast<uint16_t>(item.IDidx));
	Put16(&record[2], item.createInfo);
	WriteLE32(&record[4], item.seed);
	if (item.IDidx == IDI_EAR) {
		// Packs two values into one byte: the cursor offset in the top two bits and the low six
		// bits of the value below. Cursor 20 with value 5 gives (1 << 6) | 5 = 69.
		record[8] = static_cast<uint8_t>(((item.curs - 19) << 6) | (item.value & 0x3F));
		// The length is bounded by the array, so a name that fills it without a closing zero is
		// still read correctly.
		const std::string_view owner(item.iName, strnlen(item.iName, sizeof(item.iName)));
		CopyUtf8Truncated(reinterpret_cast<char *>(&record[9]), owner, NetEarNameSize);
		return record;
	}
	record[8] = item.identified ? 1 : 0;
	record[9] = static_cast<uint8_t>(item.durability);
	record[10] = static_cast<uint8_t>(item.maxDur);
	record[11] = static_cast<uint8_t>(item.charges);
	record[12] = static_cast<uint8_t>(item.maxCharges);
	Put16(&record[13], static_cast<uint16_t>(item.value));
	WriteLE32(&record[15], item.buff);
	Put16(&record[19], static_cast<uint16_t>(item.PLToHit));
	Put16(&record[21], item.maxDam);
	return record;
}

std::vector<uint8_t> EncodeLocationCommand(uint8_t id, uint8_t x, uint8_t y, std::span<const uint16_t> params)
{
	std::vector<uint8_t> out;
	out.reserve(3 + 2 * params.size());
	out.push_back(id);
	out.push_back(x);
	out.push_back(y);
	for (const uint16_t param : params)
		Put16(out, param);
	return out;
}

std::vector<uint8_t> EncodeParamCommand(uint8_t id, std::span<const uint16_t> params)
{
	std::vector<uint8_t> out;
	out.reserve(1 + 2 * params.size());
	out.push_back(id);
	for (const uint16_t param : params)
		Put16(out, param);
	return out;
}

// Returns an empty vector for an id out of range and for kinds that do not fit a tile plus four
// numbers, such as items, quests and chat. Coordinates keep their low 8 bits and ordinary
// parameters their low 16, so 65537 is sent as 1; only the second parameter of the two damage
// kinds travels with all 32 bits.
std::vector<uint8_t> EncodeCommandRecord(uint8_t id, int32_t x, int32_t y, std::array<int32_t, 4> params)
{
	if (id < FirstNetCommandId || id > LastNetCommandId)
		return {};
	std::array<uint16_t, 4> wide {};
	for (std::size_t i = 0; i < wide.size(); ++i)
		wide[i] = static_cast<uint16_t>(params[i]);
	const auto p = [&wide](std::size_t count) { return std::span<const uint16_t>(wide).first(count); };
	const uint8_t tileX = static_cast<uint8_t>(x);
	const uint8_t tileY = static_cast<uint8_t>(y);
	switch (KindOf(id)) {
	case RecordKind::Cmd: return { id };
	case RecordKind::Slot: return { id, static_cast<uint8_t>(params[0]) };
	case RecordKind::Loc: return EncodeLocationCommand(id, tileX, tileY, {});
	case RecordKind::LocParam1: return EncodeLocationCommand(id, tileX, tileY, p(1));
	case RecordKind::LocParam2: return EncodeLocationCommand(id, tileX, tileY, p(2));
	case RecordKind::LocParam3: return EncodeLocationCommand(id, tileX, tileY, p(3));
	case RecordKind::LocParam4: return EncodeLocationCommand(id, tileX, tileY, p(4));
	case RecordKind::Param1: return EncodeParamCommand(id, p(1));
	case RecordKind::Param2: return EncodeParamCommand(id, p(2));
	case RecordKind::Param4: return EncodeParamCommand(id, p(4));
	case RecordKind::PlayerDamage: {
		std::vector<uint8_t> out(7);
		out[0] = id;
		out[1] = static_cast<uint8_t>(params[0]);
		WriteLE32(&out[2], static_cast<uint32_t>(params[1]));
		out[6] = static_cast<uint8_t>(params[2]);
		return out;
	}
	case RecordKind::MonsterDamage: {
		std::vector<uint8_t> out(7);
		out[0] = id;
		Put16(&out[1], static_cast<uint16_t>(params[0]));
		WriteLE32(&out[3], static_cast<uint32_t>(params[1]));
		return out;
	}
	default: return {};
	}
}

// Accepts exactly one whole record: a missing or an extra byte gives nullopt, as does a kind that
// these fields cannot hold. The 16-bit parameters come back unsigned, so a -1 passed to
// EncodeCommandRecord returns as 65535, whereas 32-bit damage keeps its sign.
std::optional<NetCommandFields> DecodeCommandRecord(std::span<const uint8_t> record)
{
	if (record.empty())
		return std::nullopt;
	const uint8_t id = record[0];
	if (id < FirstNetCommandId || id > LastNetCommandId)
		return std::nullopt;
	const RecordKind kind = KindOf(id);
	const std::size_t size = FixedSize(kind);
	if (size == 0 || record.size() != size)
		return std::nullopt;
	NetCommandFields fields { id, 0, 0, {} };
	const auto params = [&](std::size_t from) {
		// Reads as many whole 16-bit values as the record holds. For LocParam1, size 5 and start
		// 3, the first needs byte 4 and is read; the second would need byte 6 and ends the loop.
		for (std::size_t i = 0; from + 2 * i + 1 < size && i < fields.params.size(); ++i)
			fields.params[i] = Get16(record, from + 2 * i);
	};
	switch (kind) {
	case RecordKind::Cmd: break;
	case RecordKind::Slot: fields.params[0] = record[1]; break;
	case RecordKind::Loc:
	case RecordKind::LocParam1:
	case RecordKind::LocParam2:
	case RecordKind::LocParam3:
	case RecordKind::LocParam4:
		fields.x = record[1];
		fields.y = record[2];
		params(3);
		break;
	case RecordKind::Param1:
	case RecordKind::Param2:
	case RecordKind::Param4: params(1); break;
	case RecordKind::PlayerDamage:
		fields.params = { record[1], static_cast<int32_t>(ReadLE32(&record[2])), record[6], 0 };
		break;
	case RecordKind::MonsterDamage:
		fields.params = { Get16(record, 1), static_cast<int32_t>(ReadLE32(&record[3])), 0, 0 };
		break;
	default: return std::nullopt;
	}
	return fields;
}

std::vector<uint8_t> EncodeItemAtCommand(uint8_t id, uint8_t x, uint8_t y, const NetItem &item)
{
	std::vector<uint8_t> out(3 + NetItemSize);
	out[0] = id;
	out[1] = x;
	out[2] = y;
	std::copy(item.begin(), item.end(), out.begin() + 3);
	return out;
}

std::vector<uint8_t> EncodeQuestCommand(uint8_t quest, uint8_t state, bool logged, uint8_t var1, uint8_t var2, uint16_t message)
{
	std::vector<uint8_t> out(8);
	out[0] = CmdQuest;
	out[1] = quest;
	out[2] = state;
	out[3] = logged ? 1 : 0;
	out[4] = var1;
	out[5] = var2;
	Put16(&out[6], message);
	return out;
}

// Compares a command with the last checked one and stores it only when it differs. Ids outside the
// checked set leave the memory alone, so id 1, then 60, then an identical id 1 still counts as a
// repeat. All five parameters take part, and coordinates are compared by their low 8 bits.
bool IsRepeatedPlayerCommand(LastSentCommand &last, uint8_t id, int32_t x, int32_t y, std::array<uint16_t, 5> params)
{
	if (id < FirstNetCommandId || id > 68 || !IsRepeatCheckedId(id))
		return false;
	const LastSentCommand now { id, static_cast<uint8_t>(x), static_cast<uint8_t>(y), params };
	if (now.id == last.id && now.x == last.x && now.y == last.y && now.params == last.params)
		return true;
	last = now;
	return false;
}

bool ValidateSpellCommand(std::string_view playerName, bool inTown, uint16_t spell, uint16_t spellType, uint16_t spellSource)
{
	constexpr uint16_t LastNetworkSpell = 51;
	if (spell > LastNetworkSpell)
		return false;
	// This test must come before the table lookup below, which uses the spell number as an index.
	if (!IsValidSpell(spell)) {
		LogError("{}", FormatTranslated("{:s} has cast an invalid spell.", playerName));
		return false;
	}
	if (inTown && (SpellDataTable[spell].flags & SpellFlagAllowedInTown) == 0) {
		LogError("{}", FormatTranslated("{:s} has cast an illegal spell.", playerName));
		return false;
	}
	constexpr uint16_t LastSpellType = 4;
	constexpr uint16_t FirstItemSource = 7;
	constexpr uint16_t LastBeltSource = 54;
	return spellType <= LastSpellType && (spellSource == 0 || (spellSource >= FirstItemSource && spellSource <= LastBeltSource));
}

// Tells how many bytes the first command in the input occupies; the input must hold at least the
// id. For ShortRecord the size is the number of bytes needed, which is more than are present.
NetCommandMeasure MeasureNetCommand(std::span<const uint8_t> bytes)
{
	const uint8_t id = bytes[0];
	if (id < FirstNetCommandId || id > LastNetCommandId)
		return { NetCommandMeasure::UnknownId, 0 };
	if (id == ChatMessage) {
		// Chat ends after its first zero, at the text limit or at the end of the input, whichever
		// comes first, so it is never reported short. An id followed by 'h', 'i', 0 measures 4.
		const std::size_t limit = std::min(bytes.size() - 1, ChatTextLimit);
		const auto text = bytes.subspan(1, limit);
		const auto zero = std::find(text.begin(), text.end(), uint8_t { 0 });
		if (zero == text.end())
			return { NetCommandMeasure::Whole, 1 + limit };
		return { NetCommandMeasure::Whole, 1 + static_cast<std::size_t>(zero - text.begin()) + 1 };
	}
	std::size_t size = FixedSize(KindOf(id));
	if (size == 0) {
		const bool sync = id == CmdMonsterSync;
		const std::size_t header = sync ? MonsterSyncHeaderSize : ChunkHeaderSize;
		// The length field lies inside the header, so the header must be complete before it is
		// read. A chunk whose length field says 20 then measures 5 + 20 = 25.
		if (bytes.size() < header)
			return { NetCommandMeasure::ShortRecord, header };
		size = header + Get16(bytes, sync ? 2 : 3);
	}
	if (bytes.size() < size)
		return { NetCommandMeasure::ShortRecord, size };
	return { NetCommandMeasure::Whole, size };
}

bool ValidateNetCmdSize(std::size_t required, std::size_t available, uint8_t sender, NetCommandSink &sink)
{
	if (available >= required)
		return true;
	LogInfo("Suspiciously small packet size, dropping player {}", sender);
	sink.DropPlayer(sender, NetDropReason);
	return false;
}

// Returns the number of commands applied, which is 0 after a refusal but also for an empty body.
// The collected records are views into the body, so its bytes must stay valid until the last
// ApplyCommand returns.
std::size_t ApplyNetMessage(uint8_t sender, std::span<const uint8_t> body, NetCommandSink &sink)
{
	// First the whole body is measured: a refusal anywhere leaves every command of it unapplied.
	std::vector<std::span<const uint8_t>> records;
	for (std::size_t at = 0; at < body.size();) {
		const std::span<const uint8_t> rest = body.subspan(at);
		// During a hero transfer the split stops at the first command that is not one of the two
		// player info ids. This comes before measuring, so the ignored remainder cannot get the
		// sender dropped, and the records collected so far are still applied.
		if (sink.IsHeroTransferInProgress(sender) && rest[0] != CmdAcknowledgePlayerInfo && rest[0] != CmdSendPlayerInfo)
			break;
		const NetCommandMeasure measure = MeasureNetCommand(rest);
		if (measure.kind == NetCommandMeasure::UnknownId) {
			LogInfo("Unrecognized network message {}, dropping player {}", rest[0], sender);
			sink.DropPlayer(sender, NetDropReason);
			return 0;
		}
		if (!ValidateNetCmdSize(measure.size, rest.size(), sender, sink))
			return 0;
		records.push_back(rest.first(measure.size));
		at += measure.size;
	}
	for (const std::span<const uint8_t> record : records)
		sink.ApplyCommand(sender, record);
	return records.size();
}

// Stores the command behind a one-byte length, hence the limit of 255, and ends the queue with a
// zero. The 2 in the capacity test covers that length and the zero. used_ leaves the zero out, so
// the next command's length overwrites it. A refused command changes nothing.
bool NetMessageBuffer::Append(std::span<const uint8_t> command)
{
	if (command.empty() || command.size() > 255 || used_ + command.size() + 2 > Capacity)
		return false;
	bytes_[used_] = static_cast<uint8_t>(command.size());
	std::memcpy(&bytes_[used_ + 1], command.data(), command.size());
	used_ += command.size() + 1;
	bytes_[used_] = 0;
	return true;
}

// Moves whole commands in order while they fit; a large one at the front holds back smaller ones
// behind it. Length bytes are not copied and do not count against room. With commands of 3 and 2
// bytes and room 4, the first is taken, room becomes 1 and the second stays.
void NetMessageBuffer::TakeInto(std::vector<uint8_t> &packet, std::size_t &room)
{
	std::size_t at = 0;
	while (at < used_ && bytes_[at] != 0 && bytes_[at] <= room) {
		const std::size_t length = bytes_[at];
		packet.insert(packet.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at + 1), bytes_.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
		room -= length;
		at += length + 1;
	}
	// The extra byte carries the closing zero along. The ranges may overlap, which memmove allows.
	std::memmove(bytes_.data(), bytes_.data() + at, used_ - at + 1);
	used_ -= at;
}

void NetMessageBuffer::Clear()
{
	used_ = 0;
	bytes_[0] = 0;
}

std::array<uint8_t, NetPacketHeader::Size> EncodePlayerPacketHeader(const NetPacketHeader &header)
{
	std::array<uint8_t, NetPacketHeader::Size> out {};
	out[0] = header.x;
	out[1] = header.y;
	out[2] = header.targetX;
	out[3] = header.targetY;
	WriteLE32(&out[4], static_cast<uint32_t>(header.life));
	WriteLE32(&out[8], static_cast<uint32_t>(header.maxLife));
	WriteLE32(&out[12], static_cast<uint32_t>(header.mana));
	WriteLE32(&out[16], static_cast<uint32_t>(header.maxMana));
	out[20] = header.strength;
	out[21] = header.magic;
	out[22] = header.dexterity;
	out[23] = header.direction;
	Put16(&out[24], header.check);
	Put16(&out[26], header.length);
	return out;
}

std::vector<uint8_t> BuildPlayerPacket(NetPacketHeader header, std::span<const uint8_t> commands)
{
	// The total must fit in 16 bits, since DecodePlayerPacketHeader compares this field with the
	// real message size. The check word is sent as the caller set it.
	header.length = static_cast<uint16_t>(NetPacketHeader::Size + commands.size());
	const std::array<uint8_t, NetPacketHeader::Size> headerBytes = EncodePlayerPacketHeader(header);
	std::vector<uint8_t> packet(NetPacketHeader::Size + commands.size());
	std::memcpy(packet.data(), headerBytes.data(), headerBytes.size());
	if (!commands.empty())
		std::memcpy(packet.data() + NetPacketHeader::Size, commands.data(), commands.size());
	return packet;
}

std::optional<NetPacketHeader> DecodePlayerPacketHeader(std::span<const uint8_t> message)
{
	if (message.size() < NetPacketHeader::Size)
		return std::nullopt;
	NetPacketHeader header;
	header.x = message[0];
	header.y = message[1];
	header.targetX = message[2];
	header.targetY = message[3];
	header.life = static_cast<int32_t>(ReadLE32(&message[4]));
	header.maxLife = static_cast<int32_t>(ReadLE32(&message[8]));
	header.mana = static_cast<int32_t>(ReadLE32(&message[12]));
	header.maxMana = static_cast<int32_t>(ReadLE32(&message[16]));
	header.strength = message[20];
	header.magic = message[21];
	header.dexterity = message[22];
	header.direction = message[23];
	header.check = Get16(message, 24);
	header.length = Get16(message, 26);
	// The length must match exactly, so a message that was cut short or has bytes appended is
	// refused.
	if (header.check != NetPacketHeader::CheckWord || header.length != message.size())
		return std::nullopt;
	return header;
}

bool IsHeaderTileFarEnough(int32_t x, int32_t y, int32_t headerX, int32_t headerY)
{
	return std::max(std::abs(x - headerX), std::abs(y - headerY)) > 3;
}

// Collects a record from chunks that must arrive in order, and returns it with the chunk that
// completes it. A nullopt can mean that more is needed, that the chunk did not fit the sequence,
// or that it ran past the record; only the last sets refused.
std::optional<std::array<uint8_t, PlayerInfoAssembly::RecordSize>> PlayerInfoAssembly::Take(uint8_t slot, std::span<const uint8_t> chunk, bool *refused)
{
	if (refused != nullptr)
		*refused = false;
	if (slot >= offsets_.size() || chunk.size() < ChunkHeaderSize)
		return std::nullopt;
	const std::size_t offset = Get16(chunk, 1);
	const std::size_t length = std::min<std::size_t>(Get16(chunk, 3), chunk.size() - ChunkHeaderSize);
	std::size_t &assembled = offsets_[slot];
	// With 200 bytes assembled, a chunk at offset 100 discards the progress and is ignored, while
	// one at offset 0 starts over and is used.
	if (offset != assembled) {
		assembled = 0;
		if (offset != 0)
			return std::nullopt;
	}
	if (offset + length > RecordSize) {
		assembled = 0;
		if (refused != nullptr)
			*refused = true;
		return std::nullopt;
	}
	std::memcpy(records_[slot].data() + offset, chunk.data() + ChunkHeaderSize, length);
	assembled += length;
	if (assembled != RecordSize)
		return std::nullopt;
	// Clearing the count lets the next record for this slot start at offset 0. Old bytes may stay
	// in the buffer, because a later record overwrites all of them before it is returned.
	assembled = 0;
	return records_[slot];
}

void PlayerInfoAssembly::Reset(uint8_t slot)
{
	if (slot < offsets_.size())
		offsets_[slot] = 0;
}

// Reports true once a slot has stayed connected but not valid for TimeoutMs. The clock starts at
// the first such call and is cleared as soon as the slot disconnects or becomes valid, and also
// after it fires, so the next report needs a full new wait.
bool PlayerInfoWatchdog::Check(uint8_t slot, bool connected, bool valid, uint32_t nowMs)
{
	std::optional<uint32_t> &since = since_[slot];
	if (!connected || valid) {
		since.reset();
		return false;
	}
	if (!since)
		since = nowMs;
	// Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps: from
	// 0xFFFFFF00 to 0x100 is 512.
	if (nowMs - *since < TimeoutMs)
		return false;
	since.reset();
	return true;
}

} // namespace morvellian
