#pragma once
// A loopback port for a test's server to listen on.
#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <vector>

// The network layer's asio set-up comes first, as in every file that uses asio here.
#include "network/asio_handle_exception.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <gtest/gtest.h>

namespace morvellian::test {

/// A port nobody uses on any of the addresses, kept for the test program's peers until it ends; 0 when none
/// was found. A probe socket stays bound on each address (with address reuse, never listening): a server
/// that binds with address reuse, as the game's does, still takes it, while another program's bind to port 0
/// or outgoing connection can no longer be given it between the asking and the server's bind, as a closed
/// probe's port could under a full parallel run. The port comes from a bind to port 0 on the first address;
/// it is kept only if it binds on the others too, where another socket (a peer's outgoing link or one that
/// closed and waits out its TIME-WAIT, neither with address reuse) may hold it.
inline uint16_t FreePortOn(const std::vector<asio::ip::address> &addresses)
{
	static asio::io_context io;
	static std::vector<std::unique_ptr<asio::ip::tcp::socket>> held;
	constexpr int Attempts = 100;
	for (int attempt = 0; attempt < Attempts; ++attempt) {
		std::vector<std::unique_ptr<asio::ip::tcp::socket>> probes;
		uint16_t port = 0;
		for (const asio::ip::address &address : addresses) {
			auto probe = std::make_unique<asio::ip::tcp::socket>(io, address.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6());
			probe->set_option(asio::socket_base::reuse_address(true));
			// Not handed on to the peer programs the tests start.
			fcntl(probe->native_handle(), F_SETFD, FD_CLOEXEC);
			asio::error_code error;
			probe->bind(asio::ip::tcp::endpoint(address, port), error);
			if (error)
				break;
			port = probe->local_endpoint().port();
			probes.push_back(std::move(probe));
		}
		if (probes.size() == addresses.size()) {
			for (auto &probe : probes)
				held.push_back(std::move(probe));
			return port;
		}
	}
	ADD_FAILURE() << "no port free on all " << addresses.size() << " addresses in " << Attempts << " attempts";
	return 0;
}

/// A port nobody uses on 127.0.0.1, kept as `FreePortOn` keeps it.
inline uint16_t FreePort()
{
	return FreePortOn({ asio::ip::make_address("127.0.0.1") });
}

} // namespace morvellian::test
