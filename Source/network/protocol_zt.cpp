/*
 * Runs the peer links without blocking: `Send` only queues frames, and `Receive` does the socket
 * work, accepting links, flushing the queues, reading and then handing out at most one datagram or
 * frame per call. `IsNetworkOnline` has to open the UDP and listening sockets before traffic can
 * flow. The `peers` table ties these steps together: `Entry` adds a row on first use, the next
 * `Receive` connects rows that have no link, and `Disconnect` removes them. A failed or closed
 * main link is reported through `NextClosedPeer`, not through the result of `Receive`.
 */
#include "network/protocol_zt.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <SDL.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "network/zerotier_node.hpp"

namespace morvellian::net {

namespace {

// Larger than the 16-bit length of a UDP datagram allows, so `recvfrom` does not cut one short.
// For TCP it is only the chunk size of a read.
constexpr std::size_t ReceiveBufferSize = 65536;
constexpr int ListenBacklog = 10;

// The address bytes are already in network order and are copied as they are; only the port is
// swapped, so 6112 (0x17E0) is stored as the bytes 17 E0. The zeroed start leaves flow label and
// scope id at 0.
sockaddr_in6 SocketAddress(const std::array<uint8_t, 16> &address, uint16_t port)
{
	sockaddr_in6 result {};
	result.sin6_family = AF_INET6;
	result.sin6_port = htons(port);
	std::memcpy(&result.sin6_addr, address.data(), address.size());
	return result;
}

// The current flags are read first so that setting O_NONBLOCK does not clear the others.
void MakeNonBlocking(int socket)
{
	const int flags = fcntl(socket, F_GETFL, 0);
	fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

// Turns off Nagle's algorithm, so a small frame is not held back until earlier data is
// acknowledged.
void EnableNoDelay(int socket)
{
	const int on = 1;
	setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// Has to run before `bind`; it lets the port be bound again while connections of an earlier run
// still linger in TIME_WAIT.
void ReuseAddress(int socket)
{
	const int on = 1;
	setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

// The result is dropped on purpose: a datagram may get lost anyway, so a failed send counts as one
// more loss.
void SendTo(int socket, const std::array<uint8_t, 16> &address, uint16_t port, std::span<const uint8_t> bytes)
{
	const sockaddr_in6 destination = SocketAddress(address, port);
	(void)sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
}

} // namespace

protocol_zt::protocol_zt()
{
	StartZeroTierNode();
}

// Closes the sockets only; the node started by the constructor is not stopped here.
protocol_zt::~protocol_zt()
{
	if (tcpSocket != -1)
		close(tcpSocket);
	if (udpSocket != -1)
		close(udpSocket);
	for (auto &[endpoint, state] : peers)
		CloseLinks(state);
}

// Leaves `sendQueue` and the main `frameReader` as they are, since both callers discard the whole
// state afterwards. Sockets are marked -1 or removed, so a second call closes nothing twice.
void protocol_zt::CloseLinks(PeerState &state)
{
	if (state.socket != -1 && close(state.socket) != 0) {
		SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "lwip_close: %s", std::strerror(errno));
		SDL_SetError("lwip_close: %s", std::strerror(errno));
	}
	state.socket = -1;
	for (SecondLink &link : state.secondLinks) {
		if (link.socket != -1)
			close(link.socket);
	}
	state.secondLinks.clear();
}

// False means the node is not ready yet and the caller may ask again; an error means a socket
// could not be set up. Once both sockets are open, further calls only check the node.
NetResult<bool> protocol_zt::IsNetworkOnline()
{
	if (!IsZeroTierNetworkReady())
		return false;
	// Address and port are taken only while neither socket is open, so both bind to the same pair
	// even if the node's settings change between calls.
	if (udpSocket == -1 && tcpSocket == -1) {
		const ZeroTierSockets settings = GetZeroTierSockets();
		ownAddress = settings.ownAddress;
		port = settings.port;
	}
	const sockaddr_in6 bindAddress = SocketAddress(ownAddress, port);
	if (udpSocket == -1) {
		udpSocket = socket(AF_INET6, SOCK_DGRAM, 0);
		ReuseAddress(udpSocket);
		if (bind(udpSocket, reinterpret_cast<const sockaddr *>(&bindAddress), sizeof(bindAddress)) < 0)
			return std::unexpected(NetError(fmt::format("Error binding to ZeroTier UDP socket: {}", std::strerror(errno)), NetErrorMalformed));
		MakeNonBlocking(udpSocket);
	}
	if (tcpSocket == -1) {
		tcpSocket = socket(AF_INET6, SOCK_STREAM, 0);
		ReuseAddress(tcpSocket);
		if (bind(tcpSocket, reinterpret_cast<const sockaddr *>(&bindAddress), sizeof(bindAddress)) < 0)
			return std::unexpected(NetError(fmt::format("Error binding to ZeroTier TCP socket: {}", std::strerror(errno)), NetErrorMalformed));
		if (listen(tcpSocket, ListenBacklog) < 0)
			return std::unexpected(NetError(fmt::format("Error listening on ZeroTier TCP socket: {}", std::strerror(errno)), NetErrorMalformed));
		MakeNonBlocking(tcpSocket);
		EnableNoDelay(tcpSocket);
	}
	return true;
}

// Stricter than `IsNetworkOnline`: the sockets must be open and the node must also report the
// network as settled. A "not yet" or an error is passed on unchanged.
NetResult<bool> protocol_zt::peers_ready()
{
	NetResult<bool> online = IsNetworkOnline();
	if (!online || !*online)
		return online;
	return IsZeroTierNetworkSettled();
}

// Finds the peer's state or adds an empty one. Adding may move the vector's storage, so a
// reference returned earlier must not be used after a call with a new peer.
protocol_zt::PeerState &protocol_zt::Entry(const endpoint_t &peer)
{
	for (auto &[endpoint, state] : peers) {
		if (endpoint == peer)
			return state;
	}
	return peers.emplace_back(peer, PeerState {}).second;
}

// Success means framed and queued, not delivered. An unknown peer gets a row without a socket
// here, and `SendQueuedPeer` connects it later.
NetStatus protocol_zt::Send(const endpoint_t &peer, std::span<const uint8_t> payload)
{
	NetResult<std::vector<uint8_t>> frame = BuildTcpFrame(payload, TcpPacketFrame);
	if (!frame)
		return std::unexpected(frame.error());
	Entry(peer).sendQueue.push_back(std::move(*frame));
	return {};
}

bool protocol_zt::SendDatagram(const endpoint_t &peer, std::span<const uint8_t> bytes)
{
	SendTo(udpSocket, peer, port, bytes);
	return true;
}

// Goes to the multicast group and also to each discovery target by unicast, so a peer reachable
// both ways may receive the datagram twice.
bool protocol_zt::BroadcastDatagram(std::span<const uint8_t> bytes)
{
	SendTo(udpSocket, ZeroTierDiscoveryGroup, port, bytes);
	for (const std::array<uint8_t, 16> &target : GetZeroTierSockets().discoveryTargets)
		SendTo(udpSocket, target, port, bytes);
	return true;
}

void protocol_zt::AcceptAll()
{
	while (true) {
		sockaddr_in6 from {};
		socklen_t length = sizeof(from);
		const int accepted = accept(tcpSocket, reinterpret_cast<sockaddr *>(&from), &length);
		// The listening socket does not block, so an empty backlog ends the loop here, as does any
		// other failure.
		if (accepted < 0)
			return;
		// A peer is known by address alone. The remote port is ignored because outgoing links
		// leave from an arbitrary one.
		endpoint_t peer;
		std::memcpy(peer.data(), &from.sin6_addr, peer.size());
		PeerState &state = Entry(peer);
		// `ReadLink` reads until the socket would block, so a blocking link would stall `Receive`.
		MakeNonBlocking(accepted);
		EnableNoDelay(accepted);
		// Both sides connected at once: the link this side sends on stays, and the peer's is read beside it.
		// Closing either would close the link one side sends on, and the two would lose each other.
		if (state.socket != -1)
			state.secondLinks.push_back({ accepted, {} });
		else
			state.socket = accepted;
	}
}

// Connects the peer if it has no link, then sends frames in order until the queue is empty or the
// socket takes no more. False means a send failed, for instance while the connection is still
// being set up; the frame stays at the front for the next pass.
NetResult<bool> protocol_zt::SendQueuedPeer(const endpoint_t &peer)
{
	PeerState &state = Entry(peer);
	if (state.socket == -1) {
		state.socket = socket(AF_INET6, SOCK_STREAM, 0);
		EnableNoDelay(state.socket);
		MakeNonBlocking(state.socket);
		if (ownAddress != endpoint_t {}) {
			// Port 0 lets the system choose the port, while the fixed address makes the accepting
			// side see the address it knows this peer by.
			const sockaddr_in6 source = SocketAddress(ownAddress, 0);
			(void)bind(state.socket, reinterpret_cast<const sockaddr *>(&source), sizeof(source));
		}
		const sockaddr_in6 destination = SocketAddress(peer, port);
		(void)connect(state.socket, reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
	}
	while (!state.sendQueue.empty()) {
		std::vector<uint8_t> &frame = state.sendQueue.front();
		const ssize_t sent = send(state.socket, frame.data(), frame.size(), MSG_NOSIGNAL);
		if (sent < 0)
			return false;
		const auto count = static_cast<std::size_t>(sent);
		if (count == frame.size()) {
			state.sendQueue.pop_front();
			continue;
		}
		if (count > frame.size())
			return std::unexpected(NetError(fmt::format("Impossible number of bytes sent: {} available, {} sent", frame.size(), count), NetErrorMalformed));
		// Only the unsent tail stays: if 400 of 1000 bytes went out, the remaining 600 lead the
		// queue and the next pass continues there, keeping the byte stream intact.
		frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(count));
		return true;
	}
	return true;
}

// Bytes appended before the close or failure stay in the reader, so frames that arrived whole can
// still be taken afterwards.
bool protocol_zt::ReadLink(int socket, TcpFrameReader &reader)
{
	std::vector<uint8_t> buffer(ReceiveBufferSize);
	while (true) {
		const ssize_t received = recv(socket, buffer.data(), buffer.size(), 0);
		if (received > 0) {
			reader.AppendBytes({ buffer.begin(), buffer.begin() + received });
			continue;
		}
		if (received == 0)
			return false;
		return errno == EAGAIN || errno == EWOULDBLOCK;
	}
}

// Empty stands both for "no whole frame yet" and for a framing error, which is only logged.
std::optional<std::vector<uint8_t>> protocol_zt::NextFrame(PeerState &state)
{
	const auto take = [](TcpFrameReader &reader) -> std::optional<std::vector<uint8_t>> {
		NetResult<bool> ready = reader.PacketReady();
		if (!ready) {
			SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "PacketReady: %s", std::string(ready.error().message()).c_str());
			return std::nullopt;
		}
		if (!*ready)
			return std::nullopt;
		NetResult<std::vector<uint8_t>> payload = reader.ReadPacket();
		if (!payload) {
			SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed reading packet data from peer: %s", std::string(payload.error().message()).c_str());
			return std::nullopt;
		}
		return std::move(*payload);
	};
	for (SecondLink &link : state.secondLinks) {
		if (std::optional<std::vector<uint8_t>> frame = take(link.frameReader))
			return frame;
	}
	// A closed second link goes once nothing whole is left in it.
	std::erase_if(state.secondLinks, [](const SecondLink &link) { return link.socket == -1; });
	return take(state.frameReader);
}

// Takes at most one datagram; `Receive` ignores the result and looks at the queue instead.
bool protocol_zt::ReadDatagram()
{
	std::vector<uint8_t> buffer(ReceiveBufferSize);
	sockaddr_in6 from {};
	socklen_t length = sizeof(from);
	const ssize_t received = recvfrom(udpSocket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
	if (received < 0)
		return false;
	endpoint_t sender;
	std::memcpy(sender.data(), &from.sin6_addr, sender.size());
	buffer.resize(static_cast<std::size_t>(received));
	datagrams.emplace_back(sender, std::move(buffer));
	return true;
}

// `from` and `bytes` are written only when the result is true. Datagrams go before frames.
bool protocol_zt::Receive(endpoint_t &from, std::vector<uint8_t> &bytes)
{
	AcceptAll();
	// `Entry` finds an existing row for each of these peers, so the vector does not grow during
	// the loop.
	for (std::size_t i = 0; i < peers.size(); ++i) {
		if (NetResult<bool> sent = SendQueuedPeer(peers[i].first); !sent)
			SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "send_queued_peer: %s", std::string(sent.error().message()).c_str());
	}
	for (auto &[endpoint, state] : peers) {
		if (state.socket != -1 && !ReadLink(state.socket, state.frameReader))
			closedPeers.push_back(endpoint);
		for (SecondLink &link : state.secondLinks) {
			if (link.socket != -1 && !ReadLink(link.socket, link.frameReader)) {
				// Only the socket goes now; the entry stays so that `NextFrame` can hand out what
				// its reader still holds. The main link is unaffected, so the peer is not reported
				// as closed.
				close(link.socket);
				link.socket = -1;
			}
		}
	}
	ReadDatagram();
	if (!datagrams.empty()) {
		from = datagrams.front().first;
		bytes = std::move(datagrams.front().second);
		datagrams.pop_front();
		return true;
	}
	for (auto &[endpoint, state] : peers) {
		if (std::optional<std::vector<uint8_t>> frame = NextFrame(state)) {
			from = endpoint;
			bytes = std::move(*frame);
			return true;
		}
	}
	return false;
}

bool protocol_zt::NextClosedPeer(endpoint_t &peer)
{
	if (closedPeers.empty())
		return false;
	peer = closedPeers.front();
	closedPeers.pop_front();
	return true;
}

// Drops the peer's queued and unread frames with its row; an unknown peer is ignored.
void protocol_zt::Disconnect(const endpoint_t &peer)
{
	const auto found = std::ranges::find_if(peers, [&](const auto &entry) { return entry.first == peer; });
	if (found == peers.end())
		return;
	CloseLinks(found->second);
	// The check avoids moving the last row onto itself.
	if (found != peers.end() - 1)
		*found = std::move(peers.back());
	peers.pop_back();
}

// Tells whether a main link socket exists, which includes one whose connection is still being set
// up.
bool protocol_zt::IsPeerConnected(const endpoint_t &peer) const
{
	return std::ranges::any_of(peers, [&](const auto &entry) { return entry.first == peer && entry.second.socket != -1; });
}

std::optional<uint32_t> protocol_zt::PeerLatency(const endpoint_t &peer) const
{
	const std::optional<uint64_t> mac = PeerMac(peer);
	if (!mac)
		return std::nullopt;
	// A latency the node does not know (-1) is no latency.
	const int32_t latency = ZeroTierPeerLatency(*mac);
	if (latency < 0)
		return std::nullopt;
	return static_cast<uint32_t>(latency);
}

std::optional<bool> protocol_zt::IsPeerRelayed(const endpoint_t &peer) const
{
	const std::optional<uint64_t> mac = PeerMac(peer);
	if (!mac)
		return std::nullopt;
	return IsZeroTierPeerRelayed(*mac);
}

std::string protocol_zt::DefaultGameName()
{
	return ZeroTierDefaultGameName();
}

// The counterpart of `Serialize`. The length check also keeps the copy within the fixed 16-byte
// array.
NetResult<protocol_zt::endpoint_t> protocol_zt::Deserialize(std::span<const uint8_t> bytes)
{
	if (bytes.size() != 16)
		return std::unexpected(NetError("Invalid ZeroTier endpoint", NetErrorMalformed));
	endpoint_t endpoint;
	std::ranges::copy(bytes, endpoint.begin());
	return endpoint;
}

} // namespace morvellian::net
