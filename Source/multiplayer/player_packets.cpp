/*
 * Outgoing records pass through SendPacketToPlayer, which puts the header in front and turns a
 * refused send into a drop of that slot. SendPlayerPacket drains the two buffers into one
 * broadcast, while SendChunked splits one record over several packets. ProcessPlayerPackets
 * empties the transport first and only then judges the silent slots, so player information that
 * arrived in the same pass still counts.
 */
#include "multiplayer/player_packets.hpp"

#include <algorithm>
#include <vector>

#include "multiplayer/async_net.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/network_services.hpp"
#include "network/network.hpp"
#include "network/packet.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr std::size_t PlayerSlots = 4;

} // namespace

bool SendPacketToPlayer(uint8_t slot, const NetPacketHeader &header, std::span<const uint8_t> data)
{
	const std::vector<uint8_t> packet = BuildPlayerPacket(header, data);
	if (SNetSendMessage(slot, packet.data(), packet.size()))
		return true;
	// The broadcast id 255 lies outside the table, so a failed broadcast drops nobody.
	if (slot < PlayerSlots) {
		LogError("Sending to player {} failed, dropping the player", slot);
		SNetDropPlayer(slot, NetDropReason);
	} else {
		LogError("Sending to everybody failed");
	}
	return false;
}

bool SendChunked(uint8_t slot, uint8_t command, std::span<const uint8_t> data)
{
	std::vector<uint8_t> chunk;
	// A record of 1000 bytes goes out as 479, 479 and 42 bytes at offsets 0, 479 and 958; an empty
	// record sends nothing and returns true.
	for (std::size_t offset = 0; offset < data.size(); offset += ChunkDataLimit) {
		const std::size_t length = std::min(ChunkDataLimit, data.size() - offset);
		// Low byte first: offset 958 (0x03BE) is written as BE 03.
		chunk = { command, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(length),
			static_cast<uint8_t>(length >> 8) };
		chunk.insert(chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(offset), data.begin() + static_cast<std::ptrdiff_t>(offset + length));
		if (!SendPacketToPlayer(slot, {}, chunk))
			return false;
	}
	return true;
}

bool SendPlayerPacket(NetMessageBuffer &highPriority, NetMessageBuffer &lowPriority, const NetPacketHeader &header, std::size_t messageSize,
    const PacketRoomFill &fill)
{
	std::vector<uint8_t> commands;
	// The subtraction is unsigned, so messageSize must be at least the header size.
	std::size_t room = messageSize - NetPacketHeader::Size;
	highPriority.TakeInto(commands, room);
	lowPriority.TakeInto(commands, room);
	if (fill)
		(void)fill(commands, room);
	return SendPacketToPlayer(net::BroadcastPlayerId, header, commands);
}

std::size_t ProcessPlayerPackets(PlayerPacketGame &game, PlayerPacketReceiver &receiver, const std::array<uint32_t, 4> &status, uint32_t nowMs)
{
	std::size_t taken = 0;
	uint8_t sender = 0;
	void *data = nullptr;
	std::size_t size = 0;
	while (ReceiveNetMessage(&sender, &data, &size)) {
		// Counted before the filters, so dropped messages are in the result too.
		++taken;
		const std::span<const uint8_t> message(static_cast<const uint8_t *>(data), size);
		// Protocol packets of the host-authoritative mode never reach the game commands.
		if (AsyncNetHandlePacket(sender, message))
			continue;
		if (sender >= PlayerSlots)
			continue;
		const std::optional<NetPacketHeader> header = DecodePlayerPacketHeader(message);
		if (!header)
			continue;
		// Asked before ApplyHeader, so the body is judged by the state before this message.
		const bool valid = game.IsNetPlayerValid(sender);
		if (valid)
			game.ApplyHeader(sender, *header);
		const std::span<const uint8_t> body = message.subspan(NetPacketHeader::Size);
		if (!valid && (body.empty() || (body[0] != CmdSendPlayerInfo && body[0] != CmdAcknowledgePlayerInfo)))
			continue;
		(void)ApplyNetMessage(sender, body, game);
	}
	for (uint8_t slot = 0; slot < PlayerSlots; ++slot) {
		if (slot == receiver.ownSlot)
			continue;
		const bool connected = (status[slot] & PlayerStatusConnected) != 0;
		if (receiver.watchdog.Check(slot, connected, game.IsNetPlayerValid(slot), nowMs)) {
			LogInfo("No player information from player {}, dropping the player", slot);
			SNetDropPlayer(slot, NetDropReason);
		}
	}
	return taken;
}

} // namespace morvellian
