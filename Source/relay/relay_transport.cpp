/*
 * Builds and parses relay frames and runs one lobby room over a WebSocket. What arrives passes
 * through `ReadRelayFrame` into `room_`, which sorts it into a packet queue for `Receive` and a
 * departure queue for `NextClosedPeer`. `SetRoom` comes first, then `IsNetworkOnline` joins and
 * waits until the room has told the own peer id. The socket advances only inside calls, so the
 * owner has to keep polling for traffic to flow.
 */
#include "relay/relay_transport.hpp"

#include <SDL.h>

#include "lobby/lobby_client.hpp"

namespace morvellian::relay {

namespace {

constexpr std::string_view WebRtcRefused = "WebRTC games require a browser client.";

// Low byte first whatever the host's byte order: 0x00010010 is written as 10 00 01 00. `out` needs
// room for four bytes.
void PutU32(uint8_t *out, uint32_t value)
{
	for (int i = 0; i < 4; i++)
		out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t *in)
{
	return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

} // namespace

// Bytes not set here stay 0, among them the source id at offset 8. The payload's size is not
// checked; `Send` and `BroadcastDatagram` limit it beforehand.
std::vector<uint8_t> BuildRelayFrame(RelayFrameKind kind, uint32_t target, std::span<const uint8_t> payload)
{
	std::vector<uint8_t> frame(RelayFrameHeaderSize + payload.size(), 0);
	PutU32(frame.data(), static_cast<uint32_t>(frame.size()));
	frame[4] = 1;
	frame[6] = static_cast<uint8_t>(kind);
	frame[7] = static_cast<uint8_t>(static_cast<uint16_t>(kind) >> 8);
	PutU32(frame.data() + 12, target);
	std::copy(payload.begin(), payload.end(), frame.begin() + RelayFrameHeaderSize);
	return frame;
}

// The payload returned is a view into `message.data`, valid only while those bytes stay where they
// are.
std::optional<ReceivedRelayFrame> ReadRelayFrame(const RelaySocket::Message &message)
{
	const std::vector<uint8_t> &data = message.data;
	if (message.text || data.size() < RelayFrameHeaderSize || data.size() - RelayFrameHeaderSize > MaxRelayPayloadSize)
		return std::nullopt;
	// The length field counts the header too, so 5 payload bytes need the value 21. Byte 7 has to
	// be 0 because only the kind's low byte is kept.
	if (GetU32(data.data()) != data.size() || data[4] != 1 || data[5] != 0 || data[7] != 0)
		return std::nullopt;
	return ReceivedRelayFrame { data[6], GetU32(data.data() + 8), std::span<const uint8_t>(data).subspan(RelayFrameHeaderSize) };
}

void RelayRoomState::Apply(const RelaySocket::Message &message)
{
	Apply(RelaySocket::Message(message));
}

void RelayRoomState::Apply(RelaySocket::Message &&message)
{
	const std::optional<ReceivedRelayFrame> frame = ReadRelayFrame(message);
	if (!frame)
		return;
	switch (static_cast<RelayFrameKind>(frame->kind)) {
	case RelayFrameKind::PeerJoined:
		// The first join after a reset names this client itself; later ones name others, and a
		// repeat of the own id changes nothing.
		if (ownPeerId == 0)
			ownPeerId = frame->source;
		else if (frame->source != ownPeerId)
			knownPeers.insert(frame->source);
		break;
	case RelayFrameKind::PeerLeft:
		knownPeers.erase(frame->source);
		closedPeers.push_back(frame->source);
		break;
	case RelayFrameKind::Data:
		if (frame->source != 0 && !frame->payload.empty()) {
			// The message's bytes become the payload: the header goes in place.
			std::vector<uint8_t> payload = std::move(message.data);
			// From here on `frame->payload` no longer describes the bytes; `frame->source` is a
			// copy and stays valid.
			payload.erase(payload.begin(), payload.begin() + RelayFrameHeaderSize);
			dataFrames.emplace_back(frame->source, std::move(payload));
		}
		break;
	default:
		break;
	}
}

void protocol_relay::SetRoom(std::string gameId, std::string roomToken, bool useRelay)
{
	gameId_ = std::move(gameId);
	roomToken_ = std::move(roomToken);
	useRelay_ = useRelay;
	// `IsNetworkOnline` returns at once for a nonzero id, so without this reset the new room would
	// not be joined.
	room_.ownPeerId = 0;
	room_.knownPeers.clear();
}

void protocol_relay::ProcessRelayFrames()
{
	// A WebRTC game never connects here, so nothing arrives for it.
	if (!useRelay_)
		return;
	polled_.clear();
	roomSocket.PollMessages(polled_);
	for (RelaySocket::Message &message : polled_)
		room_.Apply(std::move(message));
	polled_.clear();
}

net::NetResult<bool> protocol_relay::IsNetworkOnline()
{
	if (room_.ownPeerId != 0)
		return true;
	if (gameId_.empty() || roomToken_.empty())
		return std::unexpected(net::NetError("No lobby room token", net::NetErrorMalformed));
	if (!useRelay_)
		return std::unexpected(net::NetError(std::string(WebRtcRefused), net::NetErrorMalformed));
	const std::string url = lobby::LobbyWebSocketUrl("/ws/relay/" + gameId_ + "?token=" + roomToken_);
	std::string error;
	if (!roomSocket.Connect(url, error))
		return std::unexpected(net::NetError(std::move(error), net::NetErrorMalformed));
	if (!roomSocket.SendBinary(BuildRelayFrame(RelayFrameKind::Join, 0, {})))
		return std::unexpected(net::NetError("Could not join lobby room", net::NetErrorMalformed));
	// `SendBinary` only queues the Join frame; these polls write it and read the answer. The wait
	// blocks the caller, for about 5 s or longer if the connection stays up but no id comes.
	for (int round = 0; round < RoomJoinRounds && room_.ownPeerId == 0 && roomSocket.IsConnected(); round++) {
		ProcessRelayFrames();
		if (room_.ownPeerId == 0)
			SDL_Delay(1);
	}
	if (room_.ownPeerId == 0)
		return std::unexpected(net::NetError("Lobby room join timed out", net::NetErrorMalformed));
	return true;
}

bool protocol_relay::SendFrame(std::vector<uint8_t> frame)
{
	// The WebRTC link of a WebRTC game never connects, so sending through it fails.
	if (!useRelay_ || !roomSocket.SendBinary(std::move(frame)))
		return false;
	// A frame sent right after another goes out now, as on a direct link, not at the next receive.
	roomSocket.Flush();
	// Read after the flush, so a connection lost while writing makes the send fail.
	return roomSocket.IsConnected();
}

net::NetStatus protocol_relay::Send(Endpoint peer, std::span<const uint8_t> bytes)
{
	// Peer 0 is refused because `BroadcastDatagram` uses target 0 for the whole room.
	if (peer == 0 || bytes.empty() || bytes.size() > MaxRelayPayloadSize)
		return std::unexpected(net::NetError("Invalid relay packet", net::NetErrorMalformed));
	if (!SendFrame(BuildRelayFrame(RelayFrameKind::Data, peer, bytes)))
		return std::unexpected(net::NetError("Lobby send failed", net::NetErrorMalformed));
	return {};
}

bool protocol_relay::BroadcastDatagram(std::span<const uint8_t> bytes)
{
	if (bytes.empty() || bytes.size() > MaxRelayPayloadSize)
		return false;
	return SendFrame(BuildRelayFrame(RelayFrameKind::Data, 0, bytes));
}

bool protocol_relay::Receive(Endpoint &peer, std::vector<uint8_t> &bytes)
{
	// Packets already taken from the socket go first: a poll per packet would cost a system call each.
	if (room_.dataFrames.empty())
		ProcessRelayFrames();
	drained_ = room_.dataFrames.empty();
	if (drained_)
		return false;
	peer = room_.dataFrames.front().first;
	bytes = std::move(room_.dataFrames.front().second);
	room_.dataFrames.pop_front();
	return true;
}

bool protocol_relay::NextClosedPeer(Endpoint &peer)
{
	// A receive that just polled and found no packet took in every departure that had arrived.
	if (!drained_)
		ProcessRelayFrames();
	// The mark serves one call: a second `NextClosedPeer` in a row polls again.
	drained_ = false;
	if (room_.closedPeers.empty())
		return false;
	peer = room_.closedPeers.front();
	room_.closedPeers.pop_front();
	return true;
}

std::vector<uint8_t> protocol_relay::Serialize(Endpoint peer)
{
	std::vector<uint8_t> bytes(4);
	PutU32(bytes.data(), peer);
	return bytes;
}

net::NetResult<protocol_relay::Endpoint> protocol_relay::Deserialize(std::span<const uint8_t> bytes)
{
	// 0 stands for "no peer" throughout the room state, so it is refused as an address.
	if (bytes.size() != 4 || GetU32(bytes.data()) == 0)
		return std::unexpected(net::NetError("Invalid relay endpoint", net::NetErrorMalformed));
	return GetU32(bytes.data());
}

} // namespace morvellian::relay
