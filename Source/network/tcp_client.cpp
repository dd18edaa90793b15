/*
 * Plays a game over one TCP connection to a server, which for a hosted game is a `tcp_server` in
 * the same process on the same io context: `create` starts it and then joins it like any other
 * client. Received bytes pass from `OnReceived` through `frameReader` and the packet factory to
 * `DispatchPacket`. The asio handlers run while `PollTransport` polls, so nothing arrives unless
 * it is called regularly. Handlers cannot return errors to a caller; they leave them in
 * `pendingError`, which `PollTransport` returns.
 */
#include "network/tcp_client.hpp"

#include <SDL.h>

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <fmt/format.h>

#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian::net {

namespace {

constexpr std::string_view DefaultJoinPort = "6112";
// With the 10 ms delay, 250 polls give the server about 2.5 seconds to answer a join request.
constexpr int JoinPolls = 250;
constexpr uint32_t JoinPollDelayMs = 10;

TcpSettingsQuery settingsQuery = nullptr;

// Without a registered query, the defaults of `TcpSettings` apply.
TcpSettings CurrentSettings()
{
	return settingsQuery != nullptr ? settingsQuery() : TcpSettings {};
}

int Fail(std::string_view text)
{
	// The text is passed with its length, since a string view need not end in a null, and as an
	// argument, so a percent sign in it is not read as a format.
	SDL_SetError("%.*s", static_cast<int>(text.size()), text.data());
	return -1;
}

} // namespace

// Returns the previous query so that the caller can put it back.
TcpSettingsQuery SetTcpSettingsQuery(TcpSettingsQuery query)
{
	const TcpSettingsQuery previous = settingsQuery;
	settingsQuery = query;
	return previous;
}

// Splits host and port: "[::1]:6113" gives "::1" and "6113", while "[::1]" and "[::1]:" both get
// port 6112. A bracket that is never closed makes the whole text the host.
NetResult<TcpJoinAddress> ParseTcpJoinAddress(std::string_view text)
{
	if (text.size() > 1 && text.front() == '[') {
		const std::size_t close = text.find(']', 1);
		if (close == std::string_view::npos)
			return TcpJoinAddress { std::string(text), std::string(DefaultJoinPort) };
		TcpJoinAddress address { std::string(text.substr(1, close - 1)), std::string(DefaultJoinPort) };
		if (close + 1 == text.size())
			return address;
		if (text[close + 1] != ':')
			return std::unexpected(NetError("Invalid hostname: expected colon after square brackets", NetErrorMalformed));
		if (close + 2 < text.size())
			address.port = std::string(text.substr(close + 2));
		return address;
	}
	const std::size_t colon = text.find(':');
	// No colon: a host alone; more than one: an IPv6 address without brackets, also a host alone.
	if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
		return TcpJoinAddress { std::string(text), std::string(DefaultJoinPort) };
	// The default port is not filled in here: "host:" yields an empty port.
	return TcpJoinAddress { std::string(text.substr(0, colon)), std::string(text.substr(colon + 1)) };
}

tcp_client::tcp_client()
    : resolver(ioContext)
    , socket(ioContext)
{
}

tcp_client::~tcp_client()
{
	pendingError.reset();
	// The server was built on `ioContext`, so it is dropped while the context still exists.
	localServer.reset();
	std::error_code ignored;
	(void)socket.close(ignored);
}

std::string tcp_client::MakeDefaultGameName()
{
	return CurrentSettings().bindAddress;
}

int tcp_client::create(std::string addrstr)
{
	// An earlier server goes first, so its listening port is released before the new one binds.
	localServer.reset();
	NetResult<std::unique_ptr<tcp_server>> server = tcp_server::Listen(ioContext, addrstr, CurrentSettings().port, packetFactory);
	if (!server)
		return Fail(server.error().message());
	localServer = std::move(*server);
	return join(localServer->LocalAddressText());
}

// Returns the assigned player id, or -1 with the reason in the SDL error. Resolving and connecting
// block; the wait for the server's answer polls.
int tcp_client::join(std::string addrstr)
{
	const NetResult<TcpJoinAddress> address = ParseTcpJoinAddress(addrstr);
	if (!address)
		return Fail(address.error().message());
	std::error_code error;
	// An empty host or port is passed as none: the resolver then answers with the loopback addresses.
	const asio::ip::tcp::resolver::results_type endpoints = resolver.resolve(address->host, address->port, asio::ip::tcp::resolver::flags(), error);
	if (error)
		return Fail(error.message());
	if (asio::connect(socket, endpoints, error); error)
		return Fail(error.message());
	// Not fatal: without the option the connection still works, only small packets may be delayed.
	if (socket.set_option(asio::ip::tcp::no_delay(true), error); error)
		LogError("Client error setting socket option: {}", error.message());
	ReadNext();
	ownCookie = NewCookie();
	NetResult<PacketPtr> request = packetFactory->make_packet<PT_JOIN_REQUEST>(BroadcastPlayerId, MasterPlayerId, ownCookie, std::span<const uint8_t>(gameInfo));
	if (!request)
		return Fail(fmt::format("make_packet: {}", request.error().message()));
	if (NetResult<void> sent = send(**request); !sent)
		return Fail(fmt::format("send: {}", sent.error().message()));
	for (int i = 0; i < JoinPolls; ++i) {
		if (NetResult<void> polled = PollTransport(); !polled)
			return Fail(polled.error().message());
		// The broadcast id stands for "none assigned", so any other value means that a polled
		// packet brought the player's id.
		if (ownPlayer != BroadcastPlayerId)
			break;
		SDL_Delay(JoinPollDelayMs);
	}
	if (ownPlayer == BroadcastPlayerId)
		return Fail(TranslateText("Unable to connect"));
	return ownPlayer;
}

bool tcp_client::LeaveGame(uint32_t reason)
{
	const bool left = base::LeaveGame(reason);
	// Gives handlers that are ready, such as those of pending writes, a chance to run before the
	// socket closes.
	Poll();
	if (localServer != nullptr)
		localServer->StopListening();
	std::error_code ignored;
	(void)socket.close(ignored);
	return left;
}

// A hosting client has its server close that player's connection. Otherwise the only connection
// leads to the server, so just the host's departure matters here.
void tcp_client::DisconnectPeer(uint8_t playerId)
{
	if (localServer != nullptr)
		localServer->ClosePlayerConnection(playerId);
	else if (playerId == HostPlayerId)
		hostGone = true;
}

NetResult<void> tcp_client::PollTransport()
{
	while (true) {
		// A context that has run out of work stops, and `poll_one` would then do nothing until it
		// is restarted.
		if (ioContext.stopped())
			ioContext.restart();
		if (ioContext.poll_one() == 0)
			return {};
		// Checked after each single handler, so an error is returned before a later handler can
		// replace it. It is copied and cleared first, so it is reported once.
		if (pendingError) {
			NetError error = *pendingError;
			pendingError.reset();
			return std::unexpected(error);
		}
	}
}

// Only a framing failure is returned here; a failed write shows up in a later `PollTransport`.
NetResult<void> tcp_client::send(packet &pkt)
{
	NetResult<std::vector<uint8_t>> frame = BuildTcpFrame(PacketWireData(pkt), TcpPacketFrame);
	if (!frame)
		return std::unexpected(frame.error());
	writes.Push(socket, std::move(*frame), [this](const std::error_code &error) { RaiseError(NetError(error.message(), NetErrorMalformed)); });
	return {};
}

// One read is outstanding at a time because `readBuffer` is shared; `OnReceived` copies the bytes
// out before it starts the next.
void tcp_client::ReadNext()
{
	socket.async_read_some(asio::buffer(readBuffer), [this](const std::error_code &error, std::size_t count) { OnReceived(error, count); });
}

void tcp_client::OnReceived(const std::error_code &error, std::size_t count)
{
	// A server that closes the connection ends the read with end of file or, on some systems, with no
	// bytes: both are the same "read 0 bytes" to the player.
	if (error && error != asio::error::eof) {
		RaiseError(NetError(error.message(), NetErrorMalformed));
		return;
	}
	if (error || count == 0) {
		RaiseError(NetError(std::string(TranslateText("error: read 0 bytes from server")), NetErrorMalformed));
		return;
	}
	frameReader.AppendBytes(std::vector<uint8_t>(readBuffer.begin(), readBuffer.begin() + static_cast<std::ptrdiff_t>(count)));
	// One read may hold several frames or part of one: after two and a half frames, two are
	// dispatched and the half waits in the reader. A new read starts only when no whole frame is
	// left, and the error paths start none, so reception ends with the first error.
	while (true) {
		const NetResult<bool> ready = frameReader.PacketReady();
		if (!ready) {
			RaiseError(ready.error());
			return;
		}
		if (!*ready) {
			ReadNext();
			return;
		}
		// Looked at before the payload is taken, because an error frame carries text that
		// `ParsePacket` must not decode as a packet.
		if (frameReader.PendingFrameFlags() == TcpErrorFrame) {
			OnErrorFrame();
			return;
		}
		NetResult<std::vector<uint8_t>> payload = frameReader.ReadPacket();
		if (!payload) {
			RaiseError(payload.error());
			return;
		}
		NetResult<PacketPtr> pkt = packetFactory->ParsePacket(std::move(*payload));
		if (!pkt) {
			RaiseError(pkt.error());
			return;
		}
		if (NetResult<void> handled = DispatchPacket(**pkt); !handled) {
			RaiseError(handled.error());
			return;
		}
	}
}

void tcp_client::OnErrorFrame()
{
	NetResult<std::vector<uint8_t>> payload = frameReader.ReadPacket();
	if (!payload) {
		RaiseError(payload.error());
		return;
	}
	RaiseError(NetError(TcpErrorFrameText(*payload), NetErrorMalformed));
}

// Holds a single error; a newer one replaces one not yet collected.
void tcp_client::RaiseError(NetError error)
{
	pendingError = std::move(error);
}

} // namespace morvellian::net
