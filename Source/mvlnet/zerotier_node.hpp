#pragma once
// The process-wide state of the ZeroTier node as its events report it: online and offline, the network
// ready once with its settle window, and the peers' path kinds (direct or relayed); the default game name
// of ZeroTier games and the node's storage folder. The node library itself is not part of this build, so
// no event arrives from it; the state answers as a node that never came online.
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
inline constexpr uint32_t ZeroTierSettleMilliseconds = 5000;

struct ZeroTierEvent {
	int32_t code = 0;
	uint64_t nodeId = 0;
	uint64_t networkId = 0;
	/// The peer's 64-bit ZeroTier address of the path events.
	uint64_t peerAddress = 0;
};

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
