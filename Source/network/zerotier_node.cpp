/*
 * Holds the process-wide state of the ZeroTier node and answers questions about it. Events set the
 * online and ready flags, restart the settle window and record how each peer is reached; the query
 * functions read this back. The flags are atomics, and the path map and the sockets have a mutex
 * each, so events and queries may run on different threads. The node itself is reached through an
 * installed library pointer, without which starting does nothing and peer queries return their
 * fallback values. The rest picks game names and a storage folder for the node.
 */
#include "network/zerotier_node.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <random>
#include <system_error>
#include <unordered_map>

#include <SDL.h>
#include <arpa/inet.h>

#include "crypto/crypto.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian::net {

namespace {

std::atomic<bool> zeroTierNodeOnline = false;
std::atomic<bool> zeroTierNetworkReady = false;
std::atomic<bool> zeroTierJoinRequested = false;
// The tick at which the settle window was last restarted.
std::atomic<uint32_t> zeroTierSettleTicks = 0;
std::mutex pathsMutex;
std::unordered_map<uint64_t, int32_t> zeroTierPeerPaths;

uint32_t SdlTicks()
{
	return SDL_GetTicks();
}

// Replaceable so that tests can supply their own clock through ResetZeroTierNodeForTesting.
std::atomic<uint32_t (*)()> tickSource = SdlTicks;
std::atomic<ZeroTierNodeLibrary *> nodeLibrary = nullptr;
std::mutex socketsMutex;
ZeroTierSockets sockets;

uint32_t Now()
{
	return tickSource.load()();
}

/// A new IPv6 address of this node, in the usual text form.
void LogZeroTierAddress(const std::array<uint8_t, 16> &address)
{
	// Starts zeroed, so a failed conversion logs an empty address rather than stray bytes.
	char text[INET6_ADDRSTRLEN] {};
	(void)inet_ntop(AF_INET6, address.data(), text, sizeof(text));
	SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "ZeroTier: ZTS_EVENT_ADDR_NEW_IP6, addr=%s", text);
}

} // namespace

void OnZeroTierEvent(const ZeroTierEvent &event)
{
	switch (event.code) {
	case ZeroTierEventNodeOnline:
		SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "ZeroTier: ZTS_EVENT_NODE_ONLINE, nodeId=%llx", static_cast<unsigned long long>(event.nodeId));
		zeroTierNodeOnline.exchange(true);
		// The join of the configured network is asked once per process, whatever its result.
		if (!zeroTierJoinRequested.exchange(true)) {
			if (ZeroTierNodeLibrary *library = nodeLibrary.load())
				library->JoinNetwork(ZeroTierNetworkId);
		}
		break;
	case ZeroTierEventNodeOffline:
		SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "ZeroTier: ZTS_EVENT_NODE_OFFLINE");
		zeroTierNodeOnline.exchange(false);
		break;
	case ZeroTierEventNetworkReadyIp6:
		SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "ZeroTier: ZTS_EVENT_NETWORK_READY_IP6, networkId=%llx", static_cast<unsigned long long>(event.networkId));
		// The group is joined before the ready flag is set, so code that sees the network ready
		// knows that the request has already been made.
		if (ZeroTierNodeLibrary *library = nodeLibrary.load())
			library->JoinMulticastGroup(ZeroTierDiscoveryGroup);
		zeroTierNetworkReady.exchange(true);
		zeroTierSettleTicks.exchange(Now());
		break;
	case ZeroTierEventPeerDirect:
	case ZeroTierEventPeerRelay: {
		{
			const std::lock_guard lock(pathsMutex);
			// The event code itself is stored as the path, which is why ZeroTierPeerPath yields
			// one of the two peer event codes.
			zeroTierPeerPaths[event.peerAddress] = event.code;
		}
		// Path changes within the settle window extend it; later ones do not.
		const uint32_t now = Now();
		// The unsigned difference stays correct when the tick counter wraps: from 0xFFFFFFF0 to
		// 0x10 it is 32 ms.
		if (now - zeroTierSettleTicks.load() < ZeroTierSettleMilliseconds)
			zeroTierSettleTicks.exchange(now);
		break;
	}
	case ZeroTierEventPeerPathDead: {
		const std::lock_guard lock(pathsMutex);
		// A peer without an entry counts as relayed in IsZeroTierPeerRelayed.
		zeroTierPeerPaths.erase(event.peerAddress);
		break;
	}
	case ZeroTierEventAddressNewIp6: LogZeroTierAddress(event.address); break;
	default: break;
	}
}

bool IsZeroTierNetworkReady()
{
	// Going offline leaves the ready flag set, so both flags are needed. Once the node is online
	// again, this is true without a second network event.
	return zeroTierNetworkReady.load() && zeroTierNodeOnline.load();
}

bool IsZeroTierNetworkSettled()
{
	return Now() - zeroTierSettleTicks.load() >= ZeroTierSettleMilliseconds;
}

bool IsZeroTierJoinRequested()
{
	return zeroTierJoinRequested.load();
}

std::optional<int32_t> ZeroTierPeerPath(uint64_t peerAddress)
{
	const std::lock_guard lock(pathsMutex);
	const auto found = zeroTierPeerPaths.find(peerAddress);
	if (found == zeroTierPeerPaths.end())
		return std::nullopt;
	return found->second;
}

void SetZeroTierNodeLibrary(ZeroTierNodeLibrary *library)
{
	// The pointer is not owned: the library must live for as long as it is installed.
	nodeLibrary = library;
}

bool HasZeroTierNodeLibrary()
{
	return nodeLibrary.load() != nullptr;
}

std::filesystem::path ZeroTierMachineFolder()
{
	return std::filesystem::path("/var/lib") / PrefPathOrganisation / PrefPathApplication;
}

void StartZeroTierNode()
{
	// Loaded once, so the pointer that is tested is also the one that is used, even if another is
	// installed meanwhile.
	ZeroTierNodeLibrary *library = nodeLibrary.load();
	if (library == nullptr)
		return;
	// The configuration folder ends with the core's separator; the library takes the platform's form.
	library->StartNode(ZeroTierStorageFolder(PlatformPath(GetConfigPath()), ZeroTierMachineFolder()));
}

std::optional<uint64_t> PeerMac(const std::array<uint8_t, 16> &address)
{
	ZeroTierNodeLibrary *library = nodeLibrary.load();
	if (library == nullptr)
		return std::nullopt;
	return library->NeighbourMac(address);
}

bool IsZeroTierPeerRelayed(uint64_t mac)
{
	// A peer counts as direct only when a direct path is on record. A missing library, an unknown
	// peer or an unrecorded path all count as relayed.
	ZeroTierNodeLibrary *library = nodeLibrary.load();
	if (library == nullptr)
		return true;
	const std::optional<ZeroTierPeerInfo> peer = library->QueryPeer(ZeroTierNetworkId, mac);
	if (!peer)
		return true;
	const std::optional<int32_t> path = ZeroTierPeerPath(peer->address);
	return !path || *path == ZeroTierEventPeerRelay;
}

int32_t ZeroTierPeerLatency(uint64_t mac)
{
	ZeroTierNodeLibrary *library = nodeLibrary.load();
	if (library == nullptr)
		return -1;
	const std::optional<ZeroTierPeerInfo> peer = library->QueryPeer(ZeroTierNetworkId, mac);
	// -1 stands for an unknown latency, so test for it before comparing values.
	return peer ? peer->latencyMs : -1;
}

ZeroTierSockets GetZeroTierSockets()
{
	// The caller gets its own copy and can use it after the lock is released.
	const std::lock_guard lock(socketsMutex);
	return sockets;
}

void SetZeroTierSockets(ZeroTierSockets value)
{
	const std::lock_guard lock(socketsMutex);
	sockets = std::move(value);
}

std::string ZeroTierDefaultGameName()
{
	constexpr std::string_view Alphabet = "abcdefghkopqrstuvwxyz";
	std::random_device source;
	// Both bounds are inclusive, hence the size minus one. Five picks from 21 letters give
	// 4,084,101 possible names; nothing here checks whether one is taken.
	std::uniform_int_distribution<std::size_t> pick(0, Alphabet.size() - 1);
	std::string name;
	for (int i = 0; i < 5; ++i)
		name.push_back(Alphabet[pick(source)]);
	return name;
}

// Gives a path with non-ASCII characters an ASCII-named link under the machine folder. Every
// failure falls back to the unchanged path, so the caller always has a folder to pass on.
std::string ZeroTierCompliantPath(const std::string &path, const std::filesystem::path &machineFolder)
{
	bool ascii = true;
	for (const char c : path) {
		const auto byte = static_cast<unsigned char>(c);
		// In UTF-8 every non-ASCII character contains a continuation byte in this range, so
		// testing for those is enough: é is C3 A9, and A9 is found.
		if (byte >= 0x80 && byte <= 0xBF)
			ascii = false;
	}
	if (ascii)
		return path;
	if (machineFolder.empty()) {
		SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Failed to retrieve common application data path");
		return path;
	}
	std::error_code error;
	std::filesystem::create_directories(machineFolder, error);
	if (error) {
		SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Failed to create directories in ZT-compliant config path");
		return path;
	}
	const std::optional<std::array<uint8_t, 32>> hash = Blake2b256(path);
	if (!hash) {
		SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Failed to hash config path for ZT");
		return path;
	}
	// The name depends only on the path, so later runs find the same link again and different
	// paths get different links.
	const std::filesystem::path link = machineFolder / ToLowerHex(*hash);
	// The link is not followed, so one whose target is missing still counts as present. A link
	// that does not exist may also set `error`, which is why the type is tested too.
	const std::filesystem::file_status status = std::filesystem::symlink_status(link, error);
	if (error && status.type() != std::filesystem::file_type::not_found) {
		SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Failed to determine if symlink for ZT-compliant config path exists");
		return path;
	}
	if (status.type() == std::filesystem::file_type::not_found) {
		std::filesystem::create_directory_symlink(std::filesystem::path(path).lexically_normal(), link, error);
		if (error) {
			SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "Failed to create symlink for ZT-compliant config path");
			return path;
		}
	}
	// Joining an empty component adds the trailing separator that ZeroTierStorageFolder relies on.
	return (link / "").string();
}

std::string ZeroTierStorageFolder(const std::string &configPath, const std::filesystem::path &machineFolder)
{
	// This is plain text joining, so `configPath` must end with a separator: "/cfg/" gives
	// "/cfg/zerotier", but "/cfg" would give "/cfgzerotier".
	return ZeroTierCompliantPath(configPath, machineFolder) + "zerotier";
}

void ResetZeroTierNodeForTesting(uint32_t (*ticks)())
{
	// A null argument restores the SDL clock. The installed library and the sockets are left as
	// they are.
	tickSource = ticks != nullptr ? ticks : SdlTicks;
	zeroTierNodeOnline = false;
	zeroTierNetworkReady = false;
	zeroTierJoinRequested = false;
	zeroTierSettleTicks = 0;
	const std::lock_guard lock(pathsMutex);
	zeroTierPeerPaths.clear();
}

} // namespace morvellian::net
