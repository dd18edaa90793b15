#pragma once
// A loopback port for a test's server to listen on.
#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <vector>

// The network layer's asio set-up comes first, as in every file that uses asio here.
#include "mvlnet/asio_handle_exception.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace morvellian::test {

/// A port nobody listens on, kept for the test program's peers until it ends. Its probe socket stays bound
/// (with address reuse, never listening): a server that binds with address reuse, as the game's does, still
/// takes it, while another program's bind to port 0 or outgoing connection can no longer be given it between
/// the asking and the server's bind, as a closed probe's port could under a full parallel run.
inline uint16_t FreePort()
{
	static asio::io_context io;
	static std::vector<std::unique_ptr<asio::ip::tcp::socket>> held;
	auto probe = std::make_unique<asio::ip::tcp::socket>(io, asio::ip::tcp::v4());
	probe->set_option(asio::socket_base::reuse_address(true));
	// Not handed on to the peer programs the tests start.
	fcntl(probe->native_handle(), F_SETFD, FD_CLOEXEC);
	probe->bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
	const uint16_t port = probe->local_endpoint().port();
	held.push_back(std::move(probe));
	return port;
}

} // namespace morvellian::test
