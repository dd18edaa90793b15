#pragma once
// The host side of the TCP transport. It runs on the hosting client's event loop, admits up to four
// connections as players, tells the players of each other, answers the join request and then forwards every
// packet from one player to its destination or to all others. It never plays itself: the host takes part
// through its own client, which joins this server first. Idle connections are closed after a countdown of
// ticks (one second each in a game), and a closed player is announced to the others.
//
// Connections that have not joined are bounded: at most `TcpPendingConnections` of them are held (a new
// one closes the one that has waited longest), each may send one frame of at most `MaxTcpJoinFrame` bytes
// before its join. A failed accept never ends the listening: it is tried again after a growing pause, and at
// the descriptor limit a connection waiting to be accepted closes the longest waiting of them.
#define ASIO_NO_EXCEPTIONS
#include "network/asio_handle_exception.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>

#include "network/packet.hpp"
#include "network/tcp_frame.hpp"
#include "network/tcp_write_queue.hpp"

namespace morvellian::net {

inline constexpr uint8_t TcpServerPlayers = 4;
/// The leave reason of a connection the server closed; logged as "connection timeout".
inline constexpr uint32_t TcpConnectionTimeout = 0x40000006;
inline constexpr int32_t TcpAcceptTicks = 30;
inline constexpr int32_t TcpIdleTicks = 60;
/// Connections held that have not joined yet.
inline constexpr std::size_t TcpPendingConnections = 16;
/// The largest frame payload a connection may send before it joined (a join request is under 100 bytes).
inline constexpr std::size_t MaxTcpJoinFrame = 512;

/// Host and port under which a client on this machine reaches a server listening on `local`: an
/// unspecified address becomes the loopback address of its family, an IPv6 address stands in brackets.
[[nodiscard]] std::string LoopbackJoinText(const asio::ip::tcp::endpoint &local);

class tcp_server {
public:
	/// A listening server on the numeric bind address and port (0: a free port the system picks), or the
	/// reason it cannot listen. It decodes with whatever factory `hostFactory` holds at the time.
	static NetResult<std::unique_ptr<tcp_server>> Listen(asio::io_context &ioContext, const std::string &bindAddress,
	    uint16_t port, const std::unique_ptr<packet_factory> &hostFactory,
	    std::chrono::milliseconds tick = std::chrono::seconds(1));
	~tcp_server();
	tcp_server(const tcp_server &) = delete;
	tcp_server &operator=(const tcp_server &) = delete;

	/// `LoopbackJoinText` of the listening endpoint: where the hosting client reaches the server.
	[[nodiscard]] std::string LocalAddressText() const;
	/// No more connections are accepted; admitted ones go on.
	void StopListening();
	/// Closes the player's connection without announcing it (the leave was handled already).
	void ClosePlayerConnection(uint8_t player);

private:
	struct client_connection {
		explicit client_connection(asio::io_context &ioContext)
		    : socket(ioContext)
		    , timer(ioContext)
		{
		}
		TcpFrameReader frameReader;
		/// A join frame's worth until the connection joined, then the largest frame.
		std::vector<uint8_t> readBuffer = std::vector<uint8_t>(4 + MaxTcpJoinFrame);
		uint8_t player = BroadcastPlayerId;
		asio::ip::tcp::socket socket;
		TcpWriteQueue writes;
		asio::steady_timer timer;
		int32_t secondsLeft = 0;
		bool closed = false;
	};
	using ConnectionPtr = std::shared_ptr<client_connection>;

	tcp_server(asio::io_context &ioContext, const std::unique_ptr<packet_factory> &hostFactory,
	    std::chrono::milliseconds tick);

	void AcceptNext();
	void OnAccepted(const ConnectionPtr &connection, const std::error_code &error);
	/// After a failed accept: frees a descriptor held by a waiting connection, or accepts again later.
	void RetryAccept(const std::error_code &error);
	/// Whether a connection waits to be accepted.
	bool ConnectionWaits();
	/// Holds a connection that has not joined, closing the longest waiting one beyond the cap.
	void AddPending(const ConnectionPtr &connection);
	void RemovePending(const ConnectionPtr &connection);
	void ReadNext(const ConnectionPtr &connection);
	void OnReceived(const ConnectionPtr &connection, const std::error_code &error, std::size_t count);
	NetResult<void> HandleReceiveNewPlayer(const ConnectionPtr &connection, const packet &pkt);
	NetResult<void> RoutePacket(const packet &pkt);
	NetResult<void> SendPacketTo(const ConnectionPtr &connection, const packet &pkt);
	NetResult<void> SendFrame(const ConnectionPtr &connection, std::span<const uint8_t> bytes, uint16_t flags);
	/// A one-byte error frame with the code (the peer shows why it is dropped).
	NetResult<void> SendErrorFrame(const ConnectionPtr &connection, uint8_t code);
	/// A failed write closes the connection.
	void OnFrameSent(const ConnectionPtr &connection, const std::error_code &error);
	void ArmTimer(const ConnectionPtr &connection);
	void OnTimerTick(const ConnectionPtr &connection, const std::error_code &error);
	void CloseConnection(const ConnectionPtr &connection);
	/// Marks the connection closed, stops its timer and closes its socket; nothing is announced.
	static void Shut(client_connection &connection);
	[[nodiscard]] std::optional<uint8_t> FreePlayerNumber() const;
	[[nodiscard]] bool HasNoConnections() const;

	asio::io_context &ioContext;
	const std::unique_ptr<packet_factory> &hostFactory;
	std::chrono::milliseconds tick;
	asio::ip::tcp::acceptor acceptor;
	std::array<ConnectionPtr, TcpServerPlayers> connections;
	/// The connections that have not joined, the longest waiting first.
	std::deque<ConnectionPtr> pending;
	asio::steady_timer acceptTimer;
	/// The pause before the next accept after a failed one; zero after a success.
	std::chrono::milliseconds acceptDelay {};
	std::vector<uint8_t> hostGameInfo;
	/// Outlives the server in pending completions, which do nothing once it is gone.
	std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace morvellian::net
