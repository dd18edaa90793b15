#pragma once
// The ZeroTier transport of the serverless peer protocol: one UDP socket for discovery datagrams, one
// listening TCP socket and one TCP link per peer carrying `TcpFrame`s, all IPv6 on one port. An endpoint is
// a peer's 16-byte IPv6 address. When two peers connect to each other at once, each keeps sending on its
// own link and reads the other's as a second link until it closes; neither closes the link the other
// sends on. The sockets open once the node reports its network ready
// (zerotier_node.hpp); the node tells the transport its own address, the port and where discovery goes.
// A peer's latency and relay state come from the node's neighbour cache and peer records.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "network/packet.hpp"
#include "network/tcp_frame.hpp"

namespace morvellian::net {

class protocol_zt {
public:
	using endpoint_t = std::array<uint8_t, 16>;

	/// Starts the process's node (once; later starts change nothing).
	protocol_zt();
	~protocol_zt();
	protocol_zt(const protocol_zt &) = delete;
	protocol_zt &operator=(const protocol_zt &) = delete;

	NetResult<bool> IsNetworkOnline();
	NetResult<bool> peers_ready();
	NetStatus Send(const endpoint_t &peer, std::span<const uint8_t> payload);
	bool SendDatagram(const endpoint_t &peer, std::span<const uint8_t> bytes);
	bool BroadcastDatagram(std::span<const uint8_t> bytes);
	bool Receive(endpoint_t &from, std::vector<uint8_t> &bytes);
	bool NextClosedPeer(endpoint_t &peer);
	void Disconnect(const endpoint_t &peer);
	[[nodiscard]] bool IsPeerConnected(const endpoint_t &peer) const;
	[[nodiscard]] std::optional<uint32_t> PeerLatency(const endpoint_t &peer) const;
	[[nodiscard]] std::optional<bool> IsPeerRelayed(const endpoint_t &peer) const;
	static std::string DefaultGameName();
	static std::vector<uint8_t> Serialize(const endpoint_t &peer) { return { peer.begin(), peer.end() }; }
	static NetResult<endpoint_t> Deserialize(std::span<const uint8_t> bytes);

private:
	/// A link the peer opened while this side's own was up: only read, dropped once closed and read out.
	struct SecondLink {
		int socket = -1;
		TcpFrameReader frameReader;
	};
	struct PeerState {
		int socket = -1;
		std::deque<std::vector<uint8_t>> sendQueue;
		TcpFrameReader frameReader;
		std::vector<SecondLink> secondLinks;
	};

	PeerState &Entry(const endpoint_t &peer);
	void AcceptAll();
	NetResult<bool> SendQueuedPeer(const endpoint_t &peer);
	/// Reads what the link holds; false once it closed or failed.
	static bool ReadLink(int socket, TcpFrameReader &reader);
	/// The next whole frame of the peer's links, its second links' (the older ones) first.
	static std::optional<std::vector<uint8_t>> NextFrame(PeerState &state);
	static void CloseLinks(PeerState &state);
	bool ReadDatagram();

	std::deque<std::pair<endpoint_t, std::vector<uint8_t>>> datagrams;
	std::deque<endpoint_t> closedPeers;
	/// Insertion order; a removed entry takes the last one's place.
	std::vector<std::pair<endpoint_t, PeerState>> peers;
	int tcpSocket = -1;
	int udpSocket = -1;
	/// The node's address and port when the sockets opened; outgoing links leave from that address.
	endpoint_t ownAddress {};
	uint16_t port = 6112;
};

} // namespace morvellian::net
