#pragma once
// The frames of the TCP transport, the same in both directions: a little-endian header word (payload
// length | flags << 16) and the payload. Flags 0 carry one packet's wire bytes; flags 0x8000 (server to
// client only) carry one error code byte. A header word of 0 is invalid, so a packet frame is never empty.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "network/packet.hpp"

namespace morvellian::net {

inline constexpr std::size_t MaxTcpFramePayload = 0xFFFF;
inline constexpr uint16_t TcpPacketFrame = 0;
inline constexpr uint16_t TcpErrorFrame = 0x8000;
/// The error frame code of a packet the server could not open (the wrong password).
inline constexpr uint8_t TcpErrorDecrypt = NetErrorDecrypt;

/// The header word followed by the payload; a payload above 65535 bytes is refused.
[[nodiscard]] NetResult<std::vector<uint8_t>> BuildTcpFrame(std::span<const uint8_t> payload, uint16_t flags);

/// What a client reports for the payload of an error frame.
[[nodiscard]] std::string TcpErrorFrameText(std::span<const uint8_t> payload);

/// Reassembles frames from the blocks of one byte stream, whatever their sizes.
class TcpFrameReader {
public:
	void AppendBytes(std::vector<uint8_t> block);
	/// Whether a whole frame is held; takes the header once four bytes are there. A zero header fails.
	[[nodiscard]] NetResult<bool> PacketReady();
	[[nodiscard]] uint16_t PendingFrameFlags() const { return static_cast<uint16_t>(pendingHeader >> 16); }
	/// The payload size of the frame whose header was taken; 0 before.
	[[nodiscard]] std::size_t PendingFrameSize() const { return pendingHeader & 0xFFFF; }
	/// The payload of the frame whose header was taken.
	[[nodiscard]] NetResult<std::vector<uint8_t>> ReadPacket();

private:
	[[nodiscard]] NetResult<std::vector<uint8_t>> TakeBytes(std::size_t count);

	std::deque<std::vector<uint8_t>> blocks;
	uint32_t byteCount = 0;
	uint32_t pendingHeader = 0;
};

} // namespace morvellian::net
