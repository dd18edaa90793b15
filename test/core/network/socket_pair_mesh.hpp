#pragma once
// A test transport for the multiplayer base: two to four peers, each pair joined by a real socket pair
// that carries one packet's wire bytes per datagram. The clock is injected.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/base.hpp"

namespace morvellian::net::test {

class pair_peer final : public base {
public:
	int create(std::string addrstr) override
	{
		(void)addrstr;
		host_ = true;
		ownPlayer = 0;
		(void)SendQueuedTurnsOnce(0);
		return 0;
	}
	int join(std::string addrstr) override
	{
		(void)addrstr;
		ownCookie = NewCookie();
		return BroadcastPlayerId;
	}
	std::string MakeDefaultGameName() override { return "pairs"; }
	bool IsHost() override { return host_; }

	NetResult<void> PollTransport() override
	{
		std::vector<uint8_t> buffer(2048);
		for (const int fd : links_) {
			if (fd < 0)
				continue;
			for (;;) {
				const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
				if (got <= 0)
					break;
				NetResult<PacketPtr> pkt = packetFactory->ParsePacket(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
				if (!pkt) {
					refusals.push_back(std::string(pkt.error().message()));
					continue;
				}
				if (NetResult<void> handled = DispatchPacket(**pkt); !handled)
					refusals.push_back(std::string(handled.error().message()));
			}
		}
		return {};
	}

	NetResult<void> send(packet &pkt) override
	{
		sent.push_back(PacketWireData(pkt));
		const std::vector<uint8_t> &wire = PacketWireData(pkt);
		for (uint8_t peer = 0; peer < 4; ++peer) {
			if (links_[peer] < 0 || (pkt.destination() != BroadcastPlayerId && pkt.destination() != peer))
				continue;
			::send(links_[peer], wire.data(), wire.size(), 0);
		}
		return {};
	}
	void DisconnectPeer(uint8_t playerId) override { disconnected.push_back(playerId); }
	uint32_t Ticks() override { return tick; }

	/// Sends a packet this peer made to its destination, as a transport would.
	template <packet_type Kind, typename... Args>
	void SendMade(uint8_t source, uint8_t destination, Args &&...fields)
	{
		NetResult<PacketPtr> pkt = packetFactory->make_packet<Kind>(source, destination, std::forward<Args>(fields)...);
		(void)send(**pkt);
	}

	/// The kinds of the packets sent since the last call.
	std::vector<packet_type> TakeSentKinds()
	{
		std::vector<packet_type> kinds;
		for (const std::vector<uint8_t> &wire : sent)
			kinds.push_back((*packetFactory->ParsePacket(wire))->kind());
		sent.clear();
		return kinds;
	}
	std::vector<PacketPtr> TakeSent()
	{
		std::vector<PacketPtr> packets;
		for (const std::vector<uint8_t> &wire : sent)
			packets.push_back(std::move(*packetFactory->ParsePacket(wire)));
		sent.clear();
		return packets;
	}

	// The base's state, open to the tests.
	using base::awaitingSequence;
	using base::currentTurn;
	using base::gameInfo;
	using base::messageQueue;
	using base::nextTurn;
	using base::ownCookie;
	using base::ownPlayer;
	using base::playerStates;

	std::array<int, 4> links_ { -1, -1, -1, -1 };
	bool host_ = false;
	uint32_t tick = 1000;
	std::vector<std::vector<uint8_t>> sent;
	std::vector<std::string> refusals;
	std::vector<uint8_t> disconnected;
};

/// Peers 0..count-1, every pair joined by a socket pair; peer i is meant to hold slot i.
class SocketPairMesh {
public:
	explicit SocketPairMesh(int count, const char *password = nullptr)
	{
		for (int i = 0; i < count; ++i) {
			peers_.push_back(std::make_unique<pair_peer>());
			if (password != nullptr)
				peers_.back()->SetupPassword(password);
			else
				peers_.back()->ClearPassword();
		}
		for (int i = 0; i < count; ++i) {
			for (int j = i + 1; j < count; ++j) {
				int fds[2];
				if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
					continue;
				peers_[i]->links_[j] = fds[0];
				peers_[j]->links_[i] = fds[1];
				fds_.push_back(fds[0]);
				fds_.push_back(fds[1]);
			}
		}
	}
	~SocketPairMesh()
	{
		peers_.clear();
		for (const int fd : fds_)
			close(fd);
	}
	SocketPairMesh(const SocketPairMesh &) = delete;
	SocketPairMesh &operator=(const SocketPairMesh &) = delete;

	pair_peer &operator[](int i) { return *peers_[i]; }

	/// Peer 0 hosts; every other peer i is given slot i as if the host had accepted it.
	void Seat()
	{
		peers_[0]->create("pairs");
		for (std::size_t i = 1; i < peers_.size(); ++i) {
			peers_[i]->ownPlayer = static_cast<uint8_t>(i);
			peers_[i]->playerStates[i].connected = true;
		}
	}

private:
	std::vector<std::unique_ptr<pair_peer>> peers_;
	std::vector<int> fds_;
};

} // namespace morvellian::net::test
