#pragma once
// The wire side of game commands: the record sizes of every command id, the packed item record that item
// commands carry, the repeat check of the local player's commands, the two message buffers, the 28-byte
// header of a player packet, and the size check of a received message with the drop of a peer that sends
// an unknown id or a cut-short record.
//
// Records are packed, little-endian, their first byte the command id (1..79).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace morvellian {

struct Item;

inline constexpr uint8_t FirstNetCommandId = 1;
inline constexpr uint8_t LastNetCommandId = 79;
/// The reason a peer is dropped with for a hostile or broken message ("connection timeout").
inline constexpr uint32_t NetDropReason = 0x40000006;

inline constexpr std::size_t NetItemSize = 26;
using NetItem = std::array<uint8_t, NetItemSize>;
/// The bytes of an ear's owner name in a `NetItem`, the terminator included.
inline constexpr std::size_t NetEarNameSize = 17;

/// The packed record of an item: base index, creation flags and seed, then the item's state, or for an ear
/// the class-and-level byte and the owner's name cut on a UTF-8 boundary.
[[nodiscard]] NetItem PrepareItemForNetwork(const Item &item);

/// Little-endian writers of the command records.
[[nodiscard]] std::vector<uint8_t> EncodeLocationCommand(uint8_t id, uint8_t x, uint8_t y, std::span<const uint16_t> params);
[[nodiscard]] std::vector<uint8_t> EncodeParamCommand(uint8_t id, std::span<const uint16_t> params);
/// The record of a command of tile and parameters in its id's layout (a tile, up to four 16-bit parameters,
/// or the damage records); empty for an unknown id and for the ids whose records carry an item, a chunk, a
/// chat text, a quest or a monster.
[[nodiscard]] std::vector<uint8_t> EncodeCommandRecord(uint8_t id, int32_t x, int32_t y, std::array<int32_t, 4> params);
/// The tile and parameters of a record in the layouts `EncodeCommandRecord` writes (parameters zero-extended).
struct NetCommandFields {
	uint8_t id = 0;
	int32_t x = 0;
	int32_t y = 0;
	std::array<int32_t, 4> params {};
};
/// The fields of a whole record of those layouts; none for other ids and for a record of another size.
[[nodiscard]] std::optional<NetCommandFields> DecodeCommandRecord(std::span<const uint8_t> record);
[[nodiscard]] std::vector<uint8_t> EncodeItemAtCommand(uint8_t id, uint8_t x, uint8_t y, const NetItem &item);
[[nodiscard]] std::vector<uint8_t> EncodeQuestCommand(uint8_t quest, uint8_t state, bool logged, uint8_t var1, uint8_t var2, uint16_t message);

/// The last repeat-checked command the local player sent; cleared after every game tick.
struct LastSentCommand {
	uint8_t id = 0;
	uint8_t x = 0;
	uint8_t y = 0;
	std::array<uint16_t, 5> params {};
};
/// True when the command equals the last one of the ids compared (walk, attacks, spells, towner talk,
/// pick-ups): the caller then sends nothing. Otherwise a compared command is remembered.
[[nodiscard]] bool IsRepeatedPlayerCommand(LastSentCommand &last, uint8_t id, int32_t x, int32_t y, std::array<uint16_t, 5> params);

/// Whether a remote player's spell command may be queued: a spell id up to 51 that has a record (else the
/// error log names the player), allowed in the town when cast there, a spell type up to 4 and a source
/// that is none (0), an inventory cell (7..46) or a belt slot (47..54). Ids above 51 and bad types or
/// sources are refused without a log line.
[[nodiscard]] bool ValidateSpellCommand(std::string_view playerName, bool inTown, uint16_t spell, uint16_t spellType, uint16_t spellSource);

/// What the first command of some bytes is.
struct NetCommandMeasure {
	enum Kind : uint8_t {
		Whole,      ///< `size` bytes form one command
		UnknownId,  ///< id 0 or 80..255
		ShortRecord ///< fewer bytes than the record needs
	} kind;
	std::size_t size;
};
/// The size of the command at the start of `bytes` (non-empty). A chat text runs to its zero byte, at most 80
/// bytes; chunks and monster syncs add the length their header announces.
[[nodiscard]] NetCommandMeasure MeasureNetCommand(std::span<const uint8_t> bytes);

/// Receives the commands of checked messages.
class NetCommandSink {
public:
	virtual ~NetCommandSink() = default;
	/// Applies one whole command record from the sender.
	virtual void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) = 0;
	/// Drops the sender from the game.
	virtual void DropPlayer(uint8_t sender, uint32_t reason) = 0;
	/// While the sender's hero is still arriving, only its chunks (ids 2 and 53) are taken.
	virtual bool IsHeroTransferInProgress(uint8_t sender)
	{
		(void)sender;
		return false;
	}
};

/// True when `available` bytes hold a record of `required` bytes; otherwise logs the short record and
/// drops the sender.
bool ValidateNetCmdSize(std::size_t required, std::size_t available, uint8_t sender, NetCommandSink &sink);

/// Checks every command of a message body before any is applied. A body that ends in a cut-short record or
/// holds an unknown id drops its sender (logged) and nothing of it applies; a body from a sender whose hero
/// is arriving is ignored from its first other command on. Returns the number of commands applied.
std::size_t ApplyNetMessage(uint8_t sender, std::span<const uint8_t> body, NetCommandSink &sink);

/// One of the two buffers of commands waiting for the next player packet: records of a length byte and the
/// command, then a zero byte.
class NetMessageBuffer {
public:
	static constexpr std::size_t Capacity = 4096;
	/// Adds the command when it fits (length + 2 more bytes); false when it does not.
	bool Append(std::span<const uint8_t> command);
	/// Moves the leading records that fit into `room` bytes to the end of `packet`; the rest stays.
	void TakeInto(std::vector<uint8_t> &packet, std::size_t &room);
	[[nodiscard]] std::size_t used() const { return used_; }
	void Clear();

private:
	std::array<uint8_t, Capacity> bytes_ {};
	std::size_t used_ = 0;
};

/// The 28-byte header of a player packet.
struct NetPacketHeader {
	static constexpr std::size_t Size = 28;
	static constexpr uint16_t CheckWord = 0x6970;
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t targetX = 0;
	uint8_t targetY = 0;
	int32_t life = 0;
	int32_t maxLife = 0;
	int32_t mana = 0;
	int32_t maxMana = 0;
	uint8_t strength = 0;
	uint8_t magic = 0;
	uint8_t dexterity = 0;
	uint8_t direction = 0;
	uint16_t check = CheckWord;
	uint16_t length = Size;
};
[[nodiscard]] std::array<uint8_t, NetPacketHeader::Size> EncodePlayerPacketHeader(const NetPacketHeader &header);
/// A player packet: the header, its length set to the whole, followed by the commands.
[[nodiscard]] std::vector<uint8_t> BuildPlayerPacket(NetPacketHeader header, std::span<const uint8_t> commands);
/// The header of a received message, or none when the message is to be dropped: shorter than the header,
/// a wrong check word, or a length field other than the message's size.
[[nodiscard]] std::optional<NetPacketHeader> DecodePlayerPacketHeader(std::span<const uint8_t> message);
/// A remote player is moved onto its header tile only when that tile is more than 3 tiles away.
[[nodiscard]] bool IsHeaderTileFarEnough(int32_t x, int32_t y, int32_t headerX, int32_t headerY);

/// The packed hero of each player slot as its chunks arrive (ids 2 and 53: the id, the offset and the
/// length, 16 bits each, then the bytes).
class PlayerInfoAssembly {
public:
	static constexpr std::size_t RecordSize = 1692;
	/// Takes one chunk of the slot; the whole record once the chunks reach exactly its size. A chunk at
	/// another offset than the one assembled so far restarts the assembly and is ignored unless it is at
	/// 0; a chunk that would pass the record's end restarts it too and sets `refused` (its sender is to
	/// be dropped).
	std::optional<std::array<uint8_t, RecordSize>> Take(uint8_t slot, std::span<const uint8_t> chunk, bool *refused = nullptr);
	/// Part of the slot's record has arrived.
	[[nodiscard]] bool InProgress(uint8_t slot) const { return slot < offsets_.size() && offsets_[slot] != 0; }
	void Reset(uint8_t slot);

private:
	std::array<std::size_t, 4> offsets_ {};
	std::array<std::array<uint8_t, RecordSize>, 4> records_ {};
};

/// Drops a connected slot that sends no valid player information for 15 seconds.
class PlayerInfoWatchdog {
public:
	static constexpr uint32_t TimeoutMs = 15000;
	/// Looks at one slot; true when it is to be dropped now (its timer is then cleared).
	bool Check(uint8_t slot, bool connected, bool valid, uint32_t nowMs);

private:
	std::array<std::optional<uint32_t>, 4> since_ {};
};

} // namespace morvellian
