#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/network/free_port.hpp"
#include "network/protocol_zt.hpp"
#include "network/tcp_frame.hpp"
#include "network/zerotier_node.hpp"

namespace morvellian::net {
namespace {

using Endpoint = protocol_zt::endpoint_t;
using morvellian::test::FreePort;

/// ::ffff:127.0.0.N, a loopback address of its own for each transport.
Endpoint Loopback(uint8_t n)
{
	return { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, n };
}

class ProtocolZtTest : public testing::Test {
protected:
	void SetUp() override { ResetZeroTierNodeForTesting(nullptr); }
	void TearDown() override
	{
		SetZeroTierSockets({});
		ResetZeroTierNodeForTesting(nullptr);
	}

	/// Opens the transport's sockets on its own address.
	static void Open(protocol_zt &transport, Endpoint address, uint16_t port)
	{
		SetZeroTierSockets({ address, port, {} });
		const NetResult<bool> online = transport.IsNetworkOnline();
		ASSERT_TRUE(online.has_value()) << online.error().message();
		ASSERT_TRUE(*online);
	}

	/// Passes until one payload arrives (the network state decides, not the clock).
	static bool ReceiveOne(protocol_zt &transport, Endpoint &from, std::vector<uint8_t> &bytes, const std::function<void()> &otherPass)
	{
		for (int pass = 0; pass < 20000; ++pass) {
			if (transport.Receive(from, bytes))
				return true;
			otherPass();
			usleep(100);
		}
		return false;
	}
};

TEST_F(ProtocolZtTest, SocketsFollowTheNodeState)
{
	protocol_zt transport;
	const uint16_t port = FreePort();
	SetZeroTierSockets({ Loopback(2), port, {} });
	struct Step {
		int32_t event;
		bool online;
	};
	const Step steps[] = {
		{ 0, false },
		{ ZeroTierEventNodeOnline, false },
		{ ZeroTierEventNetworkReadyIp6, true },
		{ ZeroTierEventNodeOffline, false },
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.event);
		if (step.event != 0)
			OnZeroTierEvent({ .code = step.event });
		const NetResult<bool> online = transport.IsNetworkOnline();
		ASSERT_TRUE(online.has_value());
		EXPECT_EQ(*online, step.online);
		// The port is taken exactly while the sockets exist: before 216 it is free, afterwards kept.
		const int probe = socket(AF_INET6, SOCK_DGRAM, 0);
		sockaddr_in6 address {};
		address.sin6_family = AF_INET6;
		address.sin6_port = htons(port);
		const Endpoint own = Loopback(2);
		std::copy(own.begin(), own.end(), reinterpret_cast<uint8_t *>(&address.sin6_addr));
		const bool taken = bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0;
		close(probe);
		EXPECT_EQ(taken, step.event == ZeroTierEventNetworkReadyIp6 || step.event == ZeroTierEventNodeOffline);
	}
}

TEST_F(ProtocolZtTest, DatagramBeforeFrameAndClosedPeerReportedUntilDisconnected)
{
	OnZeroTierEvent({ .code = ZeroTierEventNodeOnline });
	OnZeroTierEvent({ .code = ZeroTierEventNetworkReadyIp6 });
	const uint16_t port = FreePort();
	protocol_zt a;
	auto b = std::make_unique<protocol_zt>();
	Open(a, Loopback(2), port);
	Open(*b, Loopback(3), port);
	Endpoint from {};
	std::vector<uint8_t> bytes;
	const auto passB = [&] {
		Endpoint ignored {};
		std::vector<uint8_t> unused;
		(void)b->Receive(ignored, unused);
	};

	// b connects to a and sends a frame; a learns b's address from the link.
	ASSERT_TRUE(b->Send(Loopback(2), std::vector<uint8_t> { 1, 2, 3 }).has_value());
	ASSERT_TRUE(ReceiveOne(a, from, bytes, passB));
	EXPECT_EQ(from, Loopback(3));
	EXPECT_EQ(bytes, (std::vector<uint8_t> { 1, 2, 3 }));
	EXPECT_TRUE(a.IsPeerConnected(Loopback(3)));

	// A frame and a datagram both waiting: the datagram first, then the frame.
	ASSERT_TRUE(b->Send(Loopback(2), std::vector<uint8_t> { 4 }).has_value());
	passB();
	// Loopback delivery is done when send and sendto return, so both wait at a now.
	b->SendDatagram(Loopback(2), std::vector<uint8_t> { 9, 9 });
	ASSERT_TRUE(ReceiveOne(a, from, bytes, [] {}));
	EXPECT_EQ(bytes, (std::vector<uint8_t> { 9, 9 }));
	ASSERT_TRUE(ReceiveOne(a, from, bytes, [] {}));
	EXPECT_EQ(bytes, (std::vector<uint8_t> { 4 }));

	// b goes away: a reports it on every pass until it disconnects it.
	b.reset();
	Endpoint closed {};
	for (int pass = 0; pass < 20000 && !a.NextClosedPeer(closed); ++pass) {
		(void)a.Receive(from, bytes);
		usleep(100);
	}
	EXPECT_EQ(closed, Loopback(3));
	(void)a.Receive(from, bytes);
	EXPECT_TRUE(a.NextClosedPeer(closed)) << "again on the next pass";
	a.Disconnect(Loopback(3));
	(void)a.Receive(from, bytes);
	EXPECT_FALSE(a.NextClosedPeer(closed));
	EXPECT_FALSE(a.IsPeerConnected(Loopback(3)));
}

/// A peer's end of the links written by hand: a TCP socket from its own address, frames in and out.
struct RawLink {
	int socket = -1;
	TcpFrameReader reader;
	bool closed = false;

	~RawLink()
	{
		if (socket != -1)
			close(socket);
	}
	void SendFrame(const std::vector<uint8_t> &payload) const
	{
		const std::vector<uint8_t> frame = BuildTcpFrame(payload, TcpPacketFrame).value();
		ASSERT_EQ(send(socket, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
	}
	/// The next frame, reading while `pass` lets the transport work; none once the link closed.
	std::optional<std::vector<uint8_t>> NextFrame(const std::function<void()> &pass)
	{
		for (int round = 0; round < 20000; ++round) {
			if (reader.PacketReady().value_or(false))
				return reader.ReadPacket().value();
			if (closed)
				return std::nullopt;
			std::vector<uint8_t> buffer(4096);
			const ssize_t got = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
			if (got > 0) {
				buffer.resize(static_cast<std::size_t>(got));
				reader.AppendBytes(std::move(buffer));
				continue;
			}
			if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
				closed = true;
			pass();
			usleep(100);
		}
		return std::nullopt;
	}
};

sockaddr_in6 SocketAddress(Endpoint endpoint, uint16_t port)
{
	sockaddr_in6 address {};
	address.sin6_family = AF_INET6;
	address.sin6_port = htons(port);
	std::copy(endpoint.begin(), endpoint.end(), reinterpret_cast<uint8_t *>(&address.sin6_addr));
	return address;
}

TEST_F(ProtocolZtTest, PeersThatConnectToEachOtherAtOnceKeepBothLinksAndLoseNothing)
{
	OnZeroTierEvent({ .code = ZeroTierEventNodeOnline });
	OnZeroTierEvent({ .code = ZeroTierEventNetworkReadyIp6 });
	const uint16_t port = FreePort();
	protocol_zt a;
	Open(a, Loopback(2), port);
	// The other peer, by hand: it listens on its own address and port as a transport does.
	const int listener = socket(AF_INET6, SOCK_STREAM, 0);
	const int on = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	const sockaddr_in6 own = SocketAddress(Loopback(3), port);
	ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&own), sizeof(own)), 0);
	ASSERT_EQ(listen(listener, 4), 0);

	Endpoint from {};
	std::vector<uint8_t> bytes;
	const auto passA = [&] {
		while (a.Receive(from, bytes))
			ADD_FAILURE() << "a frame nobody sent yet";
	};
	// a connects and sends its first frame; the other peer has connected meanwhile and sent its own before
	// taking a's link in.
	ASSERT_TRUE(a.Send(Loopback(3), std::vector<uint8_t> { 1 }).has_value());
	(void)a.Receive(from, bytes);
	RawLink toA;
	toA.socket = socket(AF_INET6, SOCK_STREAM, 0);
	const sockaddr_in6 source = SocketAddress(Loopback(3), 0);
	ASSERT_EQ(bind(toA.socket, reinterpret_cast<const sockaddr *>(&source), sizeof(source)), 0);
	const sockaddr_in6 destination = SocketAddress(Loopback(2), port);
	ASSERT_EQ(connect(toA.socket, reinterpret_cast<const sockaddr *>(&destination), sizeof(destination)), 0);
	toA.SendFrame({ 7 });
	RawLink fromA;
	fromA.socket = accept(listener, nullptr, nullptr);
	ASSERT_NE(fromA.socket, -1);

	ASSERT_TRUE(ReceiveOne(a, from, bytes, [] {}));
	EXPECT_EQ(from, Loopback(3));
	EXPECT_EQ(bytes, (std::vector<uint8_t> { 7 }));
	// a goes on sending on the link it opened: the other side's copy of it stays open and carries everything.
	ASSERT_TRUE(a.Send(Loopback(3), std::vector<uint8_t> { 2 }).has_value());
	EXPECT_EQ(fromA.NextFrame(passA), (std::vector<uint8_t> { 1 }));
	EXPECT_EQ(fromA.NextFrame(passA), (std::vector<uint8_t> { 2 })) << "a closed the link it sends on";
	// Frames on either link reach a, each link's in its order.
	toA.SendFrame({ 8 });
	fromA.SendFrame({ 9 });
	toA.SendFrame({ 10 });
	std::vector<std::vector<uint8_t>> got;
	while (got.size() < 3 && ReceiveOne(a, from, bytes, [] {}))
		got.push_back(bytes);
	EXPECT_EQ(got, (std::vector<std::vector<uint8_t>> { { 8 }, { 10 }, { 9 } }));
	Endpoint closed {};
	EXPECT_FALSE(a.NextClosedPeer(closed));

	// The other side closes its own link, as a peer that keeps only one does: a still has the peer. Once the
	// link a opened closes too, the peer is gone.
	close(toA.socket);
	toA.socket = -1;
	for (int pass = 0; pass < 50; ++pass) {
		passA();
		usleep(100);
	}
	EXPECT_FALSE(a.NextClosedPeer(closed));
	EXPECT_TRUE(a.IsPeerConnected(Loopback(3)));
	ASSERT_TRUE(a.Send(Loopback(3), std::vector<uint8_t> { 3 }).has_value());
	EXPECT_EQ(fromA.NextFrame(passA), (std::vector<uint8_t> { 3 }));
	close(fromA.socket);
	fromA.socket = -1;
	for (int pass = 0; pass < 20000 && !a.NextClosedPeer(closed); ++pass) {
		passA();
		usleep(100);
	}
	EXPECT_EQ(closed, Loopback(3));
	close(listener);
}

TEST_F(ProtocolZtTest, EndpointsSerialiseAsTheirSixteenBytes)
{
	const Endpoint endpoint = Loopback(7);
	EXPECT_EQ(protocol_zt::Deserialize(protocol_zt::Serialize(endpoint)).value(), endpoint);
	EXPECT_FALSE(protocol_zt::Deserialize(std::vector<uint8_t>(15)).has_value());
}

} // namespace
} // namespace morvellian::net
