#pragma once
// The TCP transport: a star around the hosting process. A joining player connects to the host's address; a
// hosting player starts a `tcp_server` on its own event loop and joins it through its loopback address like
// every other player, so the host is player 0. All I/O completions run inside `PollTransport`.
#define ASIO_NO_EXCEPTIONS
#include "network/asio_handle_exception.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "network/base.hpp"
#include "network/tcp_frame.hpp"
#include "network/tcp_server.hpp"
#include "network/tcp_settings.hpp"
#include "network/tcp_write_queue.hpp"

namespace morvellian::net {

/// Host and service of a join address; a join without a port uses 6112 whatever the settings say.
struct TcpJoinAddress {
	std::string host;
	std::string port;
};
[[nodiscard]] NetResult<TcpJoinAddress> ParseTcpJoinAddress(std::string_view text);

class tcp_client final : public base {
public:
	tcp_client();
	~tcp_client() override;

	int create(std::string addrstr) override;
	int join(std::string addrstr) override;
	bool LeaveGame(uint32_t reason) override;
	std::string MakeDefaultGameName() override;
	NetResult<void> PollTransport() override;
	NetResult<void> send(packet &pkt) override;
	void DisconnectPeer(uint8_t playerId) override;
	bool IsHost() override { return localServer != nullptr; }

protected:
	/// A joiner gets every other player's turns through the host's server: once the host has left or was
	/// dropped, none can come until it is heard from again, so the joiner plays no tick alone and its wait
	/// runs on to the game's limit.
	bool OthersCanReach() override { return IsHost() || !hostGone || playerStates[HostPlayerId].connected; }

private:
	/// The hosting process joins its own server first, so it holds this slot.
	static constexpr uint8_t HostPlayerId = 0;

	void ReadNext();
	void OnReceived(const std::error_code &error, std::size_t count);
	void OnErrorFrame();
	void RaiseError(NetError error);

	TcpFrameReader frameReader;
	std::vector<uint8_t> readBuffer = std::vector<uint8_t>(MaxTcpFramePayload);
	asio::io_context ioContext;
	asio::ip::tcp::resolver resolver;
	asio::ip::tcp::socket socket;
	TcpWriteQueue writes;
	std::unique_ptr<tcp_server> localServer;
	std::optional<NetError> pendingError;
	/// The host's slot was disconnected (its departure or a drop) since this joiner joined.
	bool hostGone = false;
};

} // namespace morvellian::net
