#pragma once
// Player packets on the transport: the single-slot send of a header and commands, the player packet built
// from the two message buffers for everybody, and the receiving pass that checks every message's header,
// applies it and its commands, and drops a connected slot that sends no valid player information.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "multiplayer/net_command.hpp"

namespace morvellian {

/// The normal message size of the standard providers: the most a player packet holds.
inline constexpr std::size_t NormalMessageSize = 512;

/// The game side of the player packets.
class PlayerPacketGame : public NetCommandSink {
public:
	/// The header of the local player (all fields but the length).
	virtual NetPacketHeader LocalHeader() = 0;
	/// A named player of a loaded class on a valid level and tile.
	virtual bool IsNetPlayerValid(uint8_t slot) = 0;
	/// The check before a buffered command of the slot is replayed: the same as `IsNetPlayerValid`.
	bool IsPlayerSlotValidForSync(uint8_t slot) { return IsNetPlayerValid(slot); }
	/// Refreshes the sender's mirrored state from its header.
	virtual void ApplyHeader(uint8_t slot, const NetPacketHeader &header) = 0;
	/// Once per tick before the packets: the commands this machine put aside to try again that are due.
	virtual void RunTimedCommands(uint32_t nowMs) { (void)nowMs; }
};

/// Sends the header and the data to one slot. A send that fails for another player's slot drops that
/// player ("connection timeout") and returns false; the game goes on.
bool SendPacketToPlayer(uint8_t slot, const NetPacketHeader &header, std::span<const uint8_t> data);

/// The most one chunk of a chunked send carries with the standard providers (largest message size - 33).
inline constexpr std::size_t ChunkDataLimit = NormalMessageSize - 33;
/// Sends a record too large for one packet (player information, level data) to a slot (255: everybody) in
/// chunked packets: an empty header, then the command id, the offset and length (16 bits each) and at most
/// `ChunkDataLimit` bytes. A failed send to another player's slot drops that player and stops; false then.
bool SendChunked(uint8_t slot, uint8_t command, std::span<const uint8_t> data);

/// Moves the buffered records that fit into `messageSize` bytes behind the header (first the high-priority
/// ones) and sends the packet to everybody; false when the transport refused it (logged).
/// `fill`, when given, may append more records (the monster sync) into the room the commands leave; it
/// returns the room left.
using PacketRoomFill = std::function<std::size_t(std::vector<uint8_t> &records, std::size_t room)>;
bool SendPlayerPacket(NetMessageBuffer &highPriority, NetMessageBuffer &lowPriority, const NetPacketHeader &header,
    std::size_t messageSize = NormalMessageSize, const PacketRoomFill &fill = {});

/// The per-slot state of the receiving side.
struct PlayerPacketReceiver {
	uint8_t ownSlot = 0;
	PlayerInfoWatchdog watchdog;
};

/// Receives every pending message: messages from outside the player table or with a broken header are
/// dropped; a valid sender's header is applied; an invalid sender's body must start with its player
/// information (53 or 2); the body's commands go through `ApplyNetMessage`. Then the watchdog drops the
/// connected slots without valid player information (`status` holds the slots' flags). Returns the number
/// of messages taken in.
std::size_t ProcessPlayerPackets(PlayerPacketGame &game, PlayerPacketReceiver &receiver, const std::array<uint32_t, 4> &status,
    uint32_t nowMs);

} // namespace morvellian
