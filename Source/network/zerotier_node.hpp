#pragma once
// The process-wide ZeroTier node: its start on a storage folder under the configuration folder, its state
// as its events report it (online and offline, the network ready once with its settle window, the peers'
// path kinds, direct or relayed), a peer's latency and relay state, the default game name of ZeroTier games.
// The node library is reached through `ZeroTierNodeLibrary`. This build ships no library: until one is
// installed no event arrives, the state answers as a node that never came online, and the ZeroTier
// connection refuses to host or join ("ZeroTier is not available in this build").
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian::net {

inline constexpr int32_t ZeroTierEventNodeOnline = 201;
inline constexpr int32_t ZeroTierEventNodeOffline = 202;
inline constexpr int32_t ZeroTierEventNetworkReadyIp6 = 216;
inline constexpr int32_t ZeroTierEventPeerDirect = 240;
inline constexpr int32_t ZeroTierEventPeerRelay = 241;
inline constexpr int32_t ZeroTierEventPeerPathDead = 244;
inline constexpr int32_t ZeroTierEventAddressNewIp6 = 262;
inline constexpr uint32_t ZeroTierSettleMilliseconds = 5000;

struct ZeroTierEvent {
	int32_t code = 0;
	uint64_t nodeId = 0;
	uint64_t networkId = 0;
	/// The peer's 64-bit ZeroTier address of the path events.
	uint64_t peerAddress = 0;
	/// The node's new IPv6 address of event 262.
	std::array<uint8_t, 16> address {};
};

/// The one ZeroTier network every node joins.
inline constexpr uint64_t ZeroTierNetworkId = 0xa84ac5c10a7ebb5fULL;

/// A peer as the node library knows it on the network: its 64-bit ZeroTier address and its latency.
struct ZeroTierPeerInfo {
	uint64_t address = 0;
	int32_t latencyMs = -1;
};

/// The calls of the node library the node and the transport make.
class ZeroTierNodeLibrary {
public:
	virtual ~ZeroTierNodeLibrary() = default;
	/// Sets the storage folder, installs `OnZeroTierEvent` as the event handler and starts the node. A repeated
	/// start while the node runs is refused by the library and changes nothing.
	virtual void StartNode(const std::string &storageFolder) = 0;
	virtual void JoinNetwork(uint64_t networkId) = 0;
	/// Joins the multicast group on every interface, from any source.
	virtual void JoinMulticastGroup(const std::array<uint8_t, 16> &group) = 0;
	/// The peer of that link-layer address on the network, asked under the library's core lock; none when the
	/// lock or the query fails.
	virtual std::optional<ZeroTierPeerInfo> QueryPeer(uint64_t networkId, uint64_t mac) = 0;
	/// The next hop's 48-bit link-layer address of an IPv6 address from the neighbour cache; none when unknown.
	virtual std::optional<uint64_t> NeighbourMac(const std::array<uint8_t, 16> &address) = 0;
};

/// Installs the node library (null: none), before the first ZeroTier game.
void SetZeroTierNodeLibrary(ZeroTierNodeLibrary *library);
[[nodiscard]] bool HasZeroTierNodeLibrary();
/// Starts the node on `ZeroTierStorageFolder` of the configuration folder; nothing without a library.
void StartZeroTierNode();
/// The link-layer address of the endpoint's next hop; none without a library or when unknown.
[[nodiscard]] std::optional<uint64_t> PeerMac(const std::array<uint8_t, 16> &address);
/// Whether traffic to the peer of that link-layer address goes through a relay: true unless the library
/// knows the peer and its last path event said direct.
[[nodiscard]] bool IsZeroTierPeerRelayed(uint64_t mac);
/// The library's latency of that peer, -1 when it does not know it.
[[nodiscard]] int32_t ZeroTierPeerLatency(uint64_t mac);
/// The machine-wide folder under which a non-ASCII configuration path gets its link.
[[nodiscard]] std::filesystem::path ZeroTierMachineFolder();

void OnZeroTierEvent(const ZeroTierEvent &event);
/// The node is online and the network became ready.
[[nodiscard]] bool IsZeroTierNetworkReady();
/// At least 5000 ms passed since the network became ready or a path changed within the settle window.
[[nodiscard]] bool IsZeroTierNetworkSettled();
/// Whether the network join was asked (once per process, on the first online event).
[[nodiscard]] bool IsZeroTierJoinRequested();
/// The last path event code seen for the peer (240 direct, 241 relayed), none when none or gone.
[[nodiscard]] std::optional<int32_t> ZeroTierPeerPath(uint64_t peerAddress);

/// Where the node's sockets live: its own IPv6 address on the network (all zero: any address), the port of
/// every socket and datagram, and the addresses a discovery datagram reaches besides the discovery group.
struct ZeroTierSockets {
	std::array<uint8_t, 16> ownAddress {};
	uint16_t port = 6112;
	std::vector<std::array<uint8_t, 16>> discoveryTargets;
};
[[nodiscard]] ZeroTierSockets GetZeroTierSockets();
void SetZeroTierSockets(ZeroTierSockets sockets);
/// ff0e:a8a9:b611:60ce:412:fd73:3786:6fb7
inline constexpr std::array<uint8_t, 16> ZeroTierDiscoveryGroup { 0xff, 0x0e, 0xa8, 0xa9, 0xb6, 0x11, 0x60, 0xce, 0x04, 0x12, 0xfd, 0x73, 0x37, 0x86,
	0x6f, 0xb7 };

/// Five letters drawn from "abcdefghkopqrstuvwxyz".
[[nodiscard]] std::string ZeroTierDefaultGameName();

/// The configuration path unchanged when it is ASCII; else a link named by the BLAKE2b-256 hash of the path
/// in `machineFolder` (created with its parents) that points to the path, followed by a separator. Any
/// failure gives the path unchanged.
[[nodiscard]] std::string ZeroTierCompliantPath(const std::string &path, const std::filesystem::path &machineFolder);
/// The node's storage folder: the compliant path followed by "zerotier".
[[nodiscard]] std::string ZeroTierStorageFolder(const std::string &configPath, const std::filesystem::path &machineFolder);

/// Replaces the millisecond tick counter (null: SDL's) and forgets the node state (for tests).
void ResetZeroTierNodeForTesting(uint32_t (*ticks)());

} // namespace morvellian::net
