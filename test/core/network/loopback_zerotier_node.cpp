/*
 * Stands in for the node library on one machine by computing identities, MACs and addresses from a
 * small node index, so peers need to exchange nothing to agree on them. The install function
 * parses the spec, then hands the network code its socket addresses and one node object. Starting
 * that node raises its events from a separate thread. The lookups chain: an address gives a MAC,
 * and the MAC, with the joined network's id, gives the peer.
 */
#include "core/network/loopback_zerotier_node.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "network/zerotier_node.hpp"

namespace morvellian::test {

namespace {

using namespace morvellian::net;

// Last address byte of node 0. The install function allows at most 4 nodes, so the byte runs from
// 10 to 13 and its cast loses nothing.
constexpr uint8_t FirstHost = 10;
constexpr uint64_t FirstNodeId = 0x1000000000ULL;
constexpr uint64_t FirstMac = 0x020000000000ULL;

class LoopbackNode final : public ZeroTierNodeLibrary {
public:
	LoopbackNode(int index, int count)
	    : index_(index)
	    , count_(count)
	{
	}
	~LoopbackNode() override
	{
		// Destroying a joinable std::thread ends the process, and the lambda reads this object's
		// index and count, so the thread has to finish first.
		if (events_.joinable())
			events_.join();
	}

	void StartNode(const std::string &storageFolder) override
	{
		// A finished thread stays joinable until it is joined, so a repeated start raises no
		// second round of events.
		if (events_.joinable())
			return;
		std::error_code error;
		std::filesystem::create_directories(storageFolder, error);
		// The temporary stream closes at the end of this statement, so the file is written before
		// the first event is raised. Node 1 writes 1000000001.
		std::ofstream(std::filesystem::path(storageFolder) / "identity.public") << std::hex << NodeId(index_) << "\n";
		events_ = std::thread([this] {
			OnZeroTierEvent({ .code = ZeroTierEventNodeOnline, .nodeId = NodeId(index_) });
			OnZeroTierEvent({ .code = ZeroTierEventAddressNewIp6, .address = LoopbackZeroTierAddress(index_) });
			OnZeroTierEvent({ .code = ZeroTierEventNetworkReadyIp6, .networkId = ZeroTierNetworkId });
			for (int other = 0; other < count_; ++other) {
				if (other != index_)
					OnZeroTierEvent({ .code = ZeroTierEventPeerDirect, .peerAddress = NodeId(other) });
			}
		});
	}
	void JoinNetwork(uint64_t networkId) override { joined_ = networkId; }
	void JoinMulticastGroup(const std::array<uint8_t, 16> &) override { }
	std::optional<ZeroTierPeerInfo> QueryPeer(uint64_t networkId, uint64_t mac) override
	{
		// The range check comes before the subtraction below, which keeps the index within 0 to
		// count - 1. With 3 nodes the MACs ending in 00, 01 and 02 pass.
		if (networkId != joined_ || mac < FirstMac || mac >= FirstMac + static_cast<uint64_t>(count_))
			return std::nullopt;
		const int other = static_cast<int>(mac - FirstMac);
		return ZeroTierPeerInfo { NodeId(other), 1 + other };
	}
	std::optional<uint64_t> NeighbourMac(const std::array<uint8_t, 16> &address) override
	{
		for (int other = 0; other < count_; ++other) {
			if (address == LoopbackZeroTierAddress(other))
				return FirstMac + static_cast<uint64_t>(other);
		}
		return std::nullopt;
	}

private:
	static uint64_t NodeId(int index) { return FirstNodeId + static_cast<uint64_t>(index); }

	int index_;
	int count_;
	uint64_t joined_ = 0;
	std::thread events_;
};

// Takes a number and one following slash off the front of the spec: "2/4/6000" returns 2 and
// leaves "4/6000". When no number can be read, the spec stays as it was.
std::optional<int> ReadNumber(std::string_view &spec)
{
	int value = 0;
	const auto [end, error] = std::from_chars(spec.data(), spec.data() + spec.size(), value);
	if (error != std::errc {} || value < 0)
		return std::nullopt;
	spec.remove_prefix(static_cast<std::size_t>(end - spec.data()));
	if (!spec.empty() && spec.front() == '/')
		spec.remove_prefix(1);
	return value;
}

} // namespace

std::array<uint8_t, 16> LoopbackZeroTierAddress(int index)
{
	return { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, static_cast<uint8_t>(FirstHost + index) };
}

bool InstallLoopbackZeroTierNode(std::string_view spec, std::string &error)
{
	const std::string_view whole = spec;
	// The order of these reads matters, since each one consumes its part of the spec.
	const std::optional<int> index = ReadNumber(spec);
	const std::optional<int> count = ReadNumber(spec);
	const std::optional<int> port = ReadNumber(spec);
	if (!index || !count || !port || !spec.empty() || *index >= *count || *count > 4 || *port == 0 || *port > 65535) {
		error = "not a node INDEX/COUNT/PORT: " + std::string(whole);
		return false;
	}
	// Static because the network code is given a bare pointer to it, which has to stay valid after
	// this function returns.
	static LoopbackNode node(*index, *count);
	ZeroTierSockets sockets { LoopbackZeroTierAddress(*index), static_cast<uint16_t>(*port), {} };
	for (int other = 0; other < *count; ++other) {
		if (other != *index)
			sockets.discoveryTargets.push_back(LoopbackZeroTierAddress(other));
	}
	SetZeroTierSockets(std::move(sockets));
	SetZeroTierNodeLibrary(&node);
	return true;
}

} // namespace morvellian::test
