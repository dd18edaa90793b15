#pragma once
// The relay transport of lobby games: every player keeps one WebSocket connection to the lobby's relay
// room of the game, and the room passes relay frames between peers named by 32-bit ids it hands out. A
// frame is a 16-byte header (total length, version 1, kind, source and target peer ids, all little-endian)
// and up to 65,536 payload bytes.
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "network/packet.hpp"
#include "relay/relay_socket.hpp"

namespace morvellian::relay {

inline constexpr size_t RelayFrameHeaderSize = 16;
inline constexpr size_t MaxRelayPayloadSize = 65536;
/// Rounds of 1 ms that the room join waits for the own peer id.
inline constexpr int RoomJoinRounds = 5000;

enum class RelayFrameKind : uint16_t {
	Join = 1,
	Data = 3,
	PeerJoined = 4,
	PeerLeft = 5,
};

/// One frame: the total length, version 1, the kind, source 0, the target and the payload.
[[nodiscard]] std::vector<uint8_t> BuildRelayFrame(RelayFrameKind kind, uint32_t target, std::span<const uint8_t> payload);

/// What a relay frame received says; none for a message that is no well-formed frame.
struct ReceivedRelayFrame {
	uint8_t kind = 0;
	uint32_t source = 0;
	std::span<const uint8_t> payload;
};
[[nodiscard]] std::optional<ReceivedRelayFrame> ReadRelayFrame(const RelaySocket::Message &message);

/// The peers of the room as the received frames tell them.
struct RelayRoomState {
	uint32_t ownPeerId = 0;
	std::set<uint32_t> knownPeers;
	std::deque<std::pair<uint32_t, std::vector<uint8_t>>> dataFrames;
	std::deque<uint32_t> closedPeers;

	/// Applies one received message; malformed frames, text messages and unknown kinds change nothing. A
	/// message handed over gives its bytes to the payload it carries.
	void Apply(const RelaySocket::Message &message);
	void Apply(RelaySocket::Message &&message);
};

class protocol_relay {
public:
	using endpoint_t = uint32_t;

	/// Joins the room: the Join frame, then waiting for the own id. Never answers plain false.
	net::NetResult<bool> IsNetworkOnline();
	[[nodiscard]] bool peers_ready() const { return room_.ownPeerId != 0; }
	net::NetStatus Send(endpoint_t peer, std::span<const uint8_t> bytes);
	bool SendDatagram(endpoint_t peer, std::span<const uint8_t> bytes) { return Send(peer, bytes).has_value(); }
	bool BroadcastDatagram(std::span<const uint8_t> bytes);
	/// The oldest packet received; the socket is polled only when none waits.
	bool Receive(endpoint_t &peer, std::vector<uint8_t> &bytes);
	/// The oldest peer gone; polls the socket unless a `Receive` just polled it and found nothing.
	bool NextClosedPeer(endpoint_t &peer);
	void Disconnect(endpoint_t peer) { room_.knownPeers.erase(peer); }
	[[nodiscard]] bool IsPeerConnected(endpoint_t peer) const { return room_.knownPeers.contains(peer); }
	[[nodiscard]] std::optional<uint32_t> PeerLatency(endpoint_t) const { return std::nullopt; }
	[[nodiscard]] std::optional<bool> IsPeerRelayed(endpoint_t) const { return useRelay_; }
	[[nodiscard]] static std::string DefaultGameName() { return "Lobby Game"; }
	[[nodiscard]] static std::vector<uint8_t> Serialize(endpoint_t peer);
	[[nodiscard]] static net::NetResult<endpoint_t> Deserialize(std::span<const uint8_t> bytes);

	/// The room to join next: resets the own id and the known peers.
	void SetRoom(std::string gameId, std::string roomToken, bool useRelay);
	[[nodiscard]] uint32_t OwnPeerId() const { return room_.ownPeerId; }
	void CloseRoom() { roomSocket.Close(); }
	/// The room connection, whose event loop the game's other lobby connections share: a game's poll runs it.
	[[nodiscard]] RelaySocket &RoomSocket() { return roomSocket; }

private:
	void ProcessRelayFrames();
	bool SendFrame(std::vector<uint8_t> frame);

	std::string gameId_;
	std::string roomToken_;
	RelaySocket roomSocket;
	bool useRelay_ = true;
	RelayRoomState room_;
	std::vector<RelaySocket::Message> polled_; ///< the messages of one poll, kept for its room
	bool drained_ = false;                     ///< the last call was a `Receive` whose poll left no packet
};

} // namespace morvellian::relay
