/*
 * Listens for connections, gives each one that joins a player number and relays packets between
 * the players. An accepted connection waits in `pending` until its first packet, a join request,
 * moves it to a slot in `connections`; what it sends after that is routed by destination. Accepts,
 * reads and timer ticks each start their successor from their own completion, and the handlers
 * share ownership of the connection they serve. They hold the server itself only through a weak
 * reference to `alive`, so they do nothing once it is destroyed. Read errors, failed writes,
 * refused packets and timeouts all end in CloseConnection.
 */
#include "network/tcp_server.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "utils/log.hpp"

namespace morvellian::net {

namespace {

NetError InvalidPlayerId()
{
	return NetError("Invalid player ID", NetErrorMalformed);
}

NetError SystemError(std::string_view step, const std::error_code &error)
{
	return NetError(fmt::format("{}: {}", step, error.message()), NetErrorMalformed);
}

} // namespace

NetResult<std::unique_ptr<tcp_server>> tcp_server::Listen(asio::io_context &ioContext, const std::string &bindAddress,
    uint16_t port, const std::unique_ptr<packet_factory> &hostFactory, std::chrono::milliseconds tick)
{
	std::error_code error;
	// A numeric IPv6 address (with an optional zone after "%") or a numeric IPv4 address; never a name.
	const asio::ip::address address = asio::ip::make_address(bindAddress, error);
	if (error)
		return std::unexpected(NetError(fmt::format("{}: {}", bindAddress, error.message()), NetErrorMalformed));
	const asio::ip::tcp::endpoint endpoint(address, port);
	// The constructor is private, so std::make_unique could not call it. Each failing return below
	// destroys this server and with it the socket opened so far.
	std::unique_ptr<tcp_server> server(new tcp_server(ioContext, hostFactory, tick));
	asio::ip::tcp::acceptor &acceptor = server->acceptor;
	if (acceptor.open(endpoint.protocol(), error); error)
		return std::unexpected(SystemError("open", error));
	// This option and the next must be set before the bind to take effect. A failure here is
	// ignored, and the next call overwrites `error`.
	if (address.is_v6()) {
		// Also takes IPv4 connections where the system allows it.
		(void)acceptor.set_option(asio::ip::v6_only(false), error);
	}
	if (acceptor.set_option(asio::socket_base::reuse_address(true), error); error)
		return std::unexpected(SystemError("set_option", error));
	if (acceptor.bind(endpoint, error); error)
		return std::unexpected(SystemError("bind", error));
	if (acceptor.listen(asio::socket_base::max_listen_connections, error); error)
		return std::unexpected(SystemError("listen", error));
	// From here the accepts continue by themselves, as long as the owner of `ioContext` runs it.
	server->AcceptNext();
	return server;
}

// `hostFactory` is a reference to the owner's pointer, not to the factory, so both that pointer
// and `ioContext` must outlive the server.
tcp_server::tcp_server(asio::io_context &ioContext, const std::unique_ptr<packet_factory> &hostFactory,
    std::chrono::milliseconds tick)
    : ioContext(ioContext)
    , hostFactory(hostFactory)
    , tick(tick)
    , acceptor(ioContext)
    , acceptTimer(ioContext)
{
}

// Cancelled operations still complete, but only when the event loop runs next. By then `alive` has
// been destroyed with the other members, so the handlers find it expired and leave the server
// alone. The players are not told of the end.
tcp_server::~tcp_server()
{
	*alive = false;
	std::error_code ignored;
	(void)acceptor.close(ignored);
	acceptTimer.cancel();
	for (ConnectionPtr &connection : connections) {
		if (connection == nullptr)
			continue;
		Shut(*connection);
		connection.reset();
	}
	for (const ConnectionPtr &connection : pending)
		Shut(*connection);
}

std::string LoopbackJoinText(const asio::ip::tcp::endpoint &local)
{
	asio::ip::address address = local.address();
	if (address.is_unspecified())
		address = address.is_v6() ? asio::ip::address(asio::ip::address_v6::loopback()) : asio::ip::address(asio::ip::address_v4::loopback());
	if (address.is_v6())
		return fmt::format("[{}]:{}", address.to_string(), local.port());
	return fmt::format("{}:{}", address.to_string(), local.port());
}

std::string tcp_server::LocalAddressText() const
{
	// The endpoint is read back from the socket, so after listening on port 0 it carries the port
	// the system picked. A closed listener has no endpoint, so ask before StopListening.
	std::error_code error;
	return LoopbackJoinText(acceptor.local_endpoint(error));
}

void tcp_server::StopListening()
{
	std::error_code ignored;
	(void)acceptor.close(ignored);
	acceptTimer.cancel();
}

// With the slot emptied and the connection marked closed, its remaining completions return early
// and nothing is announced. The number is free for the next joiner at once.
void tcp_server::ClosePlayerConnection(uint8_t player)
{
	if (player >= TcpServerPlayers || connections[player] == nullptr)
		return;
	Shut(*connections[player]);
	connections[player].reset();
}

void tcp_server::Shut(client_connection &connection)
{
	// Set first, so that the completions caused by the cancel and the close are recognised as
	// belonging to a finished connection.
	connection.closed = true;
	connection.timer.cancel();
	std::error_code ignored;
	(void)connection.socket.close(ignored);
}

void tcp_server::AcceptNext()
{
	ConnectionPtr connection = std::make_shared<client_connection>(ioContext);
	// The captured pointer keeps the new socket alive while the accept is under way.
	acceptor.async_accept(connection->socket, [this, connection, alive = std::weak_ptr<bool>(alive)](const std::error_code &error) {
		if (!alive.expired())
			OnAccepted(connection, error);
	});
}

void tcp_server::OnAccepted(const ConnectionPtr &connection, const std::error_code &error)
{
	// A listener closed by StopListening reports the cancelled accept; that is no failure.
	if (!acceptor.is_open())
		return;
	if (error) {
		RetryAccept(error);
		return;
	}
	// A success ends the series of failures, so the next failure starts again with the shortest
	// pause and is logged again.
	acceptDelay = {};
	// Connections that have not joined take no number, so several may wait for the last free one.
	// HandleReceiveNewPlayer therefore checks again.
	if (!FreePlayerNumber()) {
		CloseConnection(connection);
	} else {
		// Without this option the system may hold back small frames to merge them, which delays
		// game packets. The connection is usable either way, so a failure is only logged.
		std::error_code optionError;
		if (connection->socket.set_option(asio::ip::tcp::no_delay(true), optionError); optionError)
			LogError("Server error setting socket option: {}", optionError.message());
		// This countdown covers the whole wait for the join; partial data does not extend it.
		connection->secondsLeft = TcpAcceptTicks;
		AddPending(connection);
		ReadNext(connection);
		ArmTimer(connection);
	}
	AcceptNext();
}

void tcp_server::RetryAccept(const std::error_code &error)
{
	// At the process's or the system's descriptor limit (asio reports both in its own category) the accept
	// fails whether or not a connection waits; when one does, the longest waiting connection that has not
	// joined makes room for it.
	const bool outOfDescriptors = error == asio::error::no_descriptors || error == asio::error_code(ENFILE, asio::error::get_system_category());
	if (outOfDescriptors && !pending.empty() && ConnectionWaits()) {
		// A copy: closing takes the connection out of the list.
		const ConnectionPtr oldest = pending.front();
		CloseConnection(oldest);
		// No pause is needed here: Shut has closed the socket, so its descriptor is free even
		// while handlers still hold the connection.
		AcceptNext();
		return;
	}
	constexpr std::chrono::milliseconds FirstDelay { 50 };
	constexpr std::chrono::milliseconds LongestDelay { 500 };
	// The pause is zero only at the first failure of a series, so the log gets one line per series
	// instead of one per attempt.
	if (acceptDelay == std::chrono::milliseconds {})
		LogInfo("Server cannot accept a connection now, trying again shortly: {}", error.message());
	// Successive failures wait 50, 100, 200, 400 and then 500 ms each time; the lower bound lifts
	// the initial zero to 50.
	acceptDelay = std::clamp(acceptDelay * 2, FirstDelay, LongestDelay);
	acceptTimer.expires_after(acceptDelay);
	// StopListening may run when the timer has already expired and its handler is queued without
	// an error, hence the extra test that the listener is open.
	acceptTimer.async_wait([this, alive = std::weak_ptr<bool>(alive)](const std::error_code &timerError) {
		if (!alive.expired() && !timerError && acceptor.is_open())
			AcceptNext();
	});
}

bool tcp_server::ConnectionWaits()
{
	// A listening socket polls as readable when a connection waits in its queue. The zero timeout
	// keeps the event loop from blocking.
	pollfd listener { acceptor.native_handle(), POLLIN, 0 };
	return poll(&listener, 1, 0) > 0 && (listener.revents & POLLIN) != 0;
}

void tcp_server::AddPending(const ConnectionPtr &connection)
{
	// Room is made before the push, so the newcomer is never the one closed: with 16 held, the
	// front goes and the count is 16 again.
	if (pending.size() >= TcpPendingConnections) {
		const ConnectionPtr oldest = pending.front();
		CloseConnection(oldest);
	}
	pending.push_back(connection);
}

void tcp_server::RemovePending(const ConnectionPtr &connection)
{
	const auto found = std::find(pending.begin(), pending.end(), connection);
	if (found != pending.end())
		pending.erase(found);
}

void tcp_server::ReadNext(const ConnectionPtr &connection)
{
	// One read is under way per connection, and the handler's pointer keeps the buffer alive until
	// it completes.
	connection->socket.async_read_some(asio::buffer(connection->readBuffer),
	    [this, connection, alive = std::weak_ptr<bool>(alive)](const std::error_code &error, std::size_t count) {
		    if (!alive.expired())
			    OnReceived(connection, error, count);
	    });
}

void tcp_server::OnReceived(const ConnectionPtr &connection, const std::error_code &error, std::size_t count)
{
	if (connection->closed)
		return;
	if (error || count == 0) {
		CloseConnection(connection);
		return;
	}
	const std::vector<uint8_t> &received = connection->readBuffer;
	connection->frameReader.AppendBytes(std::vector<uint8_t>(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(count)));
	// One block may hold several frames or only a piece of one. The loop handles every complete
	// frame and starts the next read only when the rest is incomplete.
	while (true) {
		const NetResult<bool> ready = connection->frameReader.PacketReady();
		if (!ready) {
			LogInfo("PacketReady: {}", ready.error().message());
			CloseConnection(connection);
			return;
		}
		// The size is known as soon as the header is taken, so a frame of 513 bytes is refused
		// before its payload is collected. While no header is held the size reads as 0 and passes.
		if (connection->player == BroadcastPlayerId && connection->frameReader.PendingFrameSize() > MaxTcpJoinFrame) {
			LogInfo("Refused a frame of {} bytes before the join", connection->frameReader.PendingFrameSize());
			CloseConnection(connection);
			return;
		}
		if (!*ready) {
			ReadNext(connection);
			return;
		}
		NetResult<std::vector<uint8_t>> payload = connection->frameReader.ReadPacket();
		if (!payload) {
			LogInfo("ReadPacket: {}", payload.error().message());
			CloseConnection(connection);
			return;
		}
		const NetResult<PacketPtr> pkt = hostFactory->ParsePacket(std::move(*payload));
		if (!pkt) {
			LogInfo("make_packet: {}", pkt.error().message());
			if (pkt.error().code() == NetErrorDecrypt)
				(void)SendErrorFrame(connection, TcpErrorDecrypt);
			CloseConnection(connection);
			return;
		}
		// A connection carries the broadcast id as its player until it is admitted. The join
		// request is used up here and not forwarded; frames behind it in the same block already
		// count as the new player's.
		if (connection->player == BroadcastPlayerId) {
			if (const NetResult<void> admitted = HandleReceiveNewPlayer(connection, **pkt); !admitted) {
				LogInfo("HandleReceiveNewPlayer: {}", admitted.error().message());
				CloseConnection(connection);
				return;
			}
			continue;
		}
		// Any packet that parses restarts the idle countdown, even one that the checks below then
		// drop.
		connection->secondsLeft = TcpIdleTicks;
		// A packet that claims another player as its source is not forwarded, nor one that announces the
		// departure of another player when its sender may not.
		if ((*pkt)->source() != connection->player)
			continue;
		if ((*pkt)->kind() == PT_DISCONNECT) {
			const NetResult<uint8_t> leaving = (*pkt)->newPlayer();
			if (!leaving || !MayAnnounceDeparture(connection->player, *leaving)) {
				LogInfo("Refused a departure of player {} sent by player {}", leaving ? *leaving : BroadcastPlayerId, connection->player);
				continue;
			}
		}
		// Failures to reach single recipients of a broadcast do not come back here. What does is a
		// destination that is neither a player number nor the broadcast id, or a direct packet
		// that could not be framed, and either costs the sender its connection.
		if (const NetResult<void> routed = RoutePacket(**pkt); !routed) {
			LogInfo("Network error: {}", routed.error().message());
			CloseConnection(connection);
			return;
		}
	}
}

// The slot is filled only after every message has been queued, so the loop over the players does
// not meet the newcomer, and a refused connection still has no number when the caller closes it.
// With players 0 and 1 present, the newcomer gets number 2: both hear of 2, while the newcomer
// hears of 0 and 1 and then gets its accept.
NetResult<void> tcp_server::HandleReceiveNewPlayer(const ConnectionPtr &connection, const packet &pkt)
{
	// Only a join request admits a connection, checked before the players hear of a new one.
	if (pkt.kind() != PT_JOIN_REQUEST)
		return std::unexpected(NetError("Expected a join request", NetErrorMalformed));
	const NetResult<uint32_t> cookie = pkt.cookie();
	if (!cookie)
		return std::unexpected(cookie.error());
	const std::optional<uint8_t> number = FreePlayerNumber();
	if (!number)
		return std::unexpected(InvalidPlayerId());
	// Whoever joins while no player is connected supplies the game info that goes out with every
	// accept until that happens again.
	if (HasNoConnections()) {
		const NetResult<const std::vector<uint8_t> *> info = pkt.info();
		if (!info)
			return std::unexpected(info.error());
		hostGameInfo = **info;
	}
	for (uint8_t j = 0; j < TcpServerPlayers; ++j) {
		if (connections[j] == nullptr)
			continue;
		NetResult<PacketPtr> announceNew = hostFactory->make_packet<PT_CONNECT>(MasterPlayerId, BroadcastPlayerId, *number, std::span<const uint8_t> {});
		if (!announceNew)
			return std::unexpected(announceNew.error());
		if (NetResult<void> sent = SendPacketTo(connections[j], **announceNew); !sent)
			return sent;
		NetResult<PacketPtr> announceOld = hostFactory->make_packet<PT_CONNECT>(MasterPlayerId, BroadcastPlayerId, j, std::span<const uint8_t> {});
		if (!announceOld)
			return std::unexpected(announceOld.error());
		if (NetResult<void> sent = SendPacketTo(connection, **announceOld); !sent)
			return sent;
	}
	NetResult<PacketPtr> accept = hostFactory->make_packet<PT_JOIN_ACCEPT>(MasterPlayerId, BroadcastPlayerId, *cookie, *number, std::span<const uint8_t>(hostGameInfo));
	if (!accept)
		return std::unexpected(accept.error());
	if (NetResult<void> sent = SendPacketTo(connection, **accept); !sent)
		return sent;
	connection->player = *number;
	connections[*number] = connection;
	RemovePending(connection);
	// Resizing may move the buffer. That is possible here because no read is under way and the
	// received bytes have already been copied into the frame reader.
	connection->readBuffer.resize(MaxTcpFramePayload);
	connection->secondsLeft = TcpIdleTicks;
	return {};
}

NetResult<void> tcp_server::RoutePacket(const packet &pkt)
{
	if (pkt.destination() == BroadcastPlayerId) {
		for (uint8_t player = 0; player < TcpServerPlayers; ++player) {
			if (player == pkt.source() || connections[player] == nullptr)
				continue;
			// A failure for one player is logged and the loop goes on, so the others still get the
			// packet.
			if (NetResult<void> sent = SendPacketTo(connections[player], pkt); !sent)
				LogError("Failed to send packet {} to player {}: {}", static_cast<unsigned>(pkt.kind()), player, sent.error().message());
		}
		return {};
	}
	if (pkt.destination() < TcpServerPlayers) {
		// A packet to its own sender or to an empty slot is dropped and counts as routed. A player
		// who writes to someone who has just left thus keeps its own connection.
		if (pkt.destination() != pkt.source() && connections[pkt.destination()] != nullptr)
			return SendPacketTo(connections[pkt.destination()], pkt);
		return {};
	}
	return std::unexpected(InvalidPlayerId());
}

NetResult<void> tcp_server::SendPacketTo(const ConnectionPtr &connection, const packet &pkt)
{
	return SendFrame(connection, PacketWireData(pkt), TcpPacketFrame);
}

NetResult<void> tcp_server::SendErrorFrame(const ConnectionPtr &connection, uint8_t code)
{
	return SendFrame(connection, std::span<const uint8_t>(&code, 1), TcpErrorFrame);
}

NetResult<void> tcp_server::SendFrame(const ConnectionPtr &connection, std::span<const uint8_t> bytes, uint16_t flags)
{
	NetResult<std::vector<uint8_t>> frame = BuildTcpFrame(bytes, flags);
	if (!frame)
		return std::unexpected(frame.error());
	// Success means only that the frame was queued; a write that fails later is reported to
	// OnFrameSent. The captured pointer keeps the socket and the write queue alive until the write
	// completes.
	connection->writes.Push(connection->socket, std::move(*frame), [this, connection, alive = std::weak_ptr<bool>(alive)](const std::error_code &error) {
		if (!alive.expired())
			OnFrameSent(connection, error);
	});
	return {};
}

void tcp_server::OnFrameSent(const ConnectionPtr &connection, const std::error_code &error)
{
	// Writes cut off by Shut also end here with an error and need no further handling.
	if (connection->closed)
		return;
	LogInfo("Network error: {}", error.message());
	CloseConnection(connection);
}

void tcp_server::ArmTimer(const ConnectionPtr &connection)
{
	connection->timer.expires_after(tick);
	connection->timer.async_wait([this, connection, alive = std::weak_ptr<bool>(alive)](const std::error_code &error) {
		if (!alive.expired())
			OnTimerTick(connection, error);
	});
}

void tcp_server::OnTimerTick(const ConnectionPtr &connection, const std::error_code &error)
{
	if (connection->closed)
		return;
	if (!error) {
		// Received packets only reset the counter; the timer keeps its own rhythm. With one-second
		// ticks a connection that never joins is closed at the 30th tick, and a silent player 59
		// to 60 seconds after its last packet.
		if (connection->secondsLeft > 0) {
			--connection->secondsLeft;
			if (connection->secondsLeft > 0) {
				ArmTimer(connection);
				return;
			}
		}
		connection->secondsLeft = 0;
	}
	CloseConnection(connection);
}

void tcp_server::CloseConnection(const ConnectionPtr &connection)
{
	// Several completions can fail for the same connection; only the first closes and announces
	// it.
	if (connection->closed)
		return;
	Shut(*connection);
	RemovePending(connection);
	const uint8_t player = connection->player;
	if (player == BroadcastPlayerId || player >= TcpServerPlayers || connections[player] != connection)
		return;
	// The slot is emptied before the announcement is routed, so that the broadcast skips the
	// closed connection.
	connections[player].reset();
	NetResult<PacketPtr> disconnect = hostFactory->make_packet<PT_DISCONNECT>(MasterPlayerId, BroadcastPlayerId, player, TcpConnectionTimeout);
	if (!disconnect) {
		LogError("make_packet<PT_DISCONNECT>: {}", disconnect.error().message());
		return;
	}
	(void)RoutePacket(**disconnect);
}

std::optional<uint8_t> tcp_server::FreePlayerNumber() const
{
	// The lowest free number is taken, so the first to join becomes player 0, and with 0, 1 and 3
	// present the next gets 2.
	for (uint8_t player = 0; player < TcpServerPlayers; ++player) {
		if (connections[player] == nullptr)
			return player;
	}
	return std::nullopt;
}

bool tcp_server::HasNoConnections() const
{
	return std::all_of(connections.begin(), connections.end(), [](const ConnectionPtr &c) { return c == nullptr; });
}

} // namespace morvellian::net
