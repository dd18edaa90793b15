/*
 * Turns payloads into length-prefixed frames and received bytes back into payloads. The reader
 * collects blocks as they arrive, takes a frame's header off the front as soon as four bytes are
 * there, and hands out the payload once all of it is held. PacketReady must have returned true
 * before each ReadPacket, because it takes the header that ReadPacket measures by.
 */
#include "network/tcp_frame.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "text/translate.hpp"
#include "utils/endian.hpp"

namespace morvellian::net {

namespace {

NetError IncorrectFrameSize()
{
	return NetError("Incorrect frame size", NetErrorMalformed);
}

} // namespace

NetResult<std::vector<uint8_t>> BuildTcpFrame(std::span<const uint8_t> payload, uint16_t flags)
{
	if (payload.size() > MaxTcpFramePayload)
		return std::unexpected(NetError("Buffer exceeds maximum frame size", NetErrorMalformed));
	// Five payload bytes with flags 0x8000 give 0x80000005, which goes out as 05 00 00 80.
	const uint32_t header = static_cast<uint32_t>(payload.size()) | (static_cast<uint32_t>(flags) << 16);
	std::vector<uint8_t> frame(4);
	frame.reserve(4 + payload.size());
	WriteLE32(frame.data(), header);
	frame.insert(frame.end(), payload.begin(), payload.end());
	return frame;
}

std::string TcpErrorFrameText(std::span<const uint8_t> payload)
{
	if (payload.size() != 1)
		return "Incorrect packet size";
	if (payload[0] == TcpErrorDecrypt)
		return std::string(TranslateText("Server failed to decrypt your packet. Check if you typed the password correctly."));
	return fmt::format("Unknown error code received from server: {:#04x}", payload[0]);
}

void TcpFrameReader::AppendBytes(std::vector<uint8_t> block)
{
	byteCount += static_cast<uint32_t>(block.size());
	blocks.push_back(std::move(block));
}

NetResult<std::vector<uint8_t>> TcpFrameReader::TakeBytes(std::size_t count)
{
	if (byteCount < count)
		return std::unexpected(IncorrectFrameSize());
	std::vector<uint8_t> taken;
	taken.reserve(count);
	while (taken.size() < count) {
		std::vector<uint8_t> &front = blocks.front();
		const std::size_t wanted = count - taken.size();
		// Taking 4 bytes from blocks of 3 and 10 drops the first block whole and leaves 9 bytes in
		// the second.
		if (front.size() <= wanted) {
			taken.insert(taken.end(), front.begin(), front.end());
			blocks.pop_front();
		} else {
			taken.insert(taken.end(), front.begin(), front.begin() + static_cast<std::ptrdiff_t>(wanted));
			front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(wanted));
		}
	}
	byteCount -= static_cast<uint32_t>(count);
	return taken;
}

NetResult<bool> TcpFrameReader::PacketReady()
{
	// A header already taken is kept across calls while its payload is still arriving.
	if (pendingHeader == 0) {
		if (byteCount < 4)
			return false;
		NetResult<std::vector<uint8_t>> header = TakeBytes(4);
		if (!header)
			return std::unexpected(header.error());
		pendingHeader = ReadLE32(header->data());
		// Zero also marks that no header is held, so a zero header could not be told from that
		// state.
		if (pendingHeader == 0)
			return std::unexpected(IncorrectFrameSize());
	}
	return byteCount >= (pendingHeader & 0xFFFF);
}

NetResult<std::vector<uint8_t>> TcpFrameReader::ReadPacket()
{
	if (pendingHeader == 0 || byteCount < (pendingHeader & 0xFFFF))
		return std::unexpected(IncorrectFrameSize());
	NetResult<std::vector<uint8_t>> payload = TakeBytes(pendingHeader & 0xFFFF);
	pendingHeader = 0;
	return payload;
}

} // namespace morvellian::net
