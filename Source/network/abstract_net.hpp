#pragma once
// The interface of every network back end (the offline loopback, the recreating wrapper and, through the
// multiplayer base, the transports) and the records that cross it. Back ends do not lock: the SNet calls
// (network/network.hpp) call them under the one network mutex.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvellian {

/// The provider kinds the player chooses from.
enum class NetProvider : uint8_t {
	ZeroTier = 0,
	Tcp = 1,
	Offline = 2,
	PublicLobby = 3,
};

namespace net {

/// Capabilities of a back end; the caller sets `size` to 36, back ends write 0 in the fields not read.
struct NetCaps {
	uint32_t size;
	uint32_t flags;
	uint32_t maxMessageSize;
	uint32_t maxQueueSize;
	uint32_t maxPlayers;
	uint32_t bytesPerSecond;
	uint32_t latencyMs;
	uint32_t turnsPerSecond;
	uint32_t turnsInTransit;
};

/// Handed to event handlers; `data` belongs to the raiser and is valid only during the call.
struct NetEvent {
	uint32_t eventId;
	uint32_t playerId;
	const void *data;
	uint32_t dataBytes;
};
using NetEventHandler = void (*)(NetEvent *);

inline constexpr uint8_t NetEventGameCreated = 0; ///< data: the 40-byte game info
inline constexpr uint8_t NetEventPlayerLeft = 1;  ///< data: the 4-byte leave reason
inline constexpr uint8_t NetEventPlayerMessage = 2;

/// Status bits of one player slot from `SNetReceiveTurns`.
inline constexpr uint32_t TurnStatusConnected = 0x10000;
inline constexpr uint32_t TurnStatusArrived = 0x20000;
inline constexpr uint32_t TurnStatusActive = 0x40000;

struct NetLatencies {
	uint32_t echoLatency = 0;
	std::optional<uint32_t> providerLatency;
	std::optional<bool> relayed;
};

/// One discovered game; its producers fill the fields they know.
struct NetGameListEntry {
	std::string name;
	std::array<uint8_t, 40> gameInfo {};
	std::vector<std::string> playerNames;
	std::optional<uint32_t> providerLatency {};
	std::optional<bool> relayed {};
	/// Filled only for games listed by the online lobby.
	std::string lobbyName {};
	std::string hostCharacter {};
	int32_t playerCount = 0;
};

/// A game list as a fetch read it, and why it could not be read (the text shown to the player; empty when
/// it was read).
struct NetGameList {
	std::vector<NetGameListEntry> entries;
	std::string problem;
};

/// The operations in their fixed order. The own player id is the slot 0-3 the back end assigned to this peer.
class abstract_net {
public:
	/// Hosts a game; the own player id, or -1 with the reason set as the SDL error text.
	virtual int create(std::string addrstr) = 0;
	/// Joins a game; the own player id, or -1 with the reason set as the SDL error text.
	virtual int join(std::string addrstr) = 0;
	/// The next game message; false when none is queued. The data stays valid until the next call.
	virtual bool ReceiveMessage(uint8_t *sender, void **data, std::size_t *size) = 0;
	/// Sends one message to a player 0-3 or to 255 (all).
	virtual bool SNetSendMessage(uint8_t playerId, const void *data, std::size_t size) = 0;
	/// The next turn of every player (four pointers, sizes and status words), or false when not all are there.
	virtual bool SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status) = 0;
	/// Queues and sends the own turn (4 bytes).
	virtual bool SNetSendTurn(char *data, std::size_t size) = 0;
	virtual bool GetProviderCaps(NetCaps *caps) = 0;
	virtual bool SNetRegisterEventHandler(uint8_t eventKind, NetEventHandler handler) = 0;
	virtual bool UnregisterEventHandler(uint8_t eventKind) = 0;
	virtual bool LeaveGame(uint32_t reason) = 0;
	virtual bool SNetDropPlayer(uint8_t playerId, uint32_t flags) = 0;
	virtual bool GetOwnerTurnsWaiting(uint32_t *turns) = 0;
	virtual bool SNetGetTurnsInTransit(uint32_t *turns) = 0;
	/// Takes the 40-byte game info over, to hand to joiners.
	virtual void SetupGameInfo(std::vector<uint8_t> info) = 0;
	virtual ~abstract_net() = default;
	virtual std::string MakeDefaultGameName() = 0;
	/// Processes what the transport has received.
	virtual void Poll() = 0;
	/// Seals packets from now on with a key from the password.
	virtual void SetupPassword(std::string password) = 0;
	virtual void ClearPassword() = 0;
	virtual bool SendInfoRequest() { return true; }
	virtual void ClearGameList() { }
	virtual std::vector<NetGameListEntry> GetGameList() { return {}; }
	/// Why the last `GetGameList` could not read the list (the text shown to the player); empty when it was read.
	virtual std::string GameListProblem() { return {}; }
	/// A fetch of the same list that may run on another thread while the game goes on (it uses nothing of
	/// this back end, which may be gone by the time it ends); empty when the list is read only through
	/// `GetGameList`.
	virtual std::function<NetGameList()> GameListFetch() { return {}; }
	virtual NetLatencies GetLatencies(uint8_t playerId) = 0;

	/// The back end of a provider kind; an unknown kind aborts the process.
	static std::unique_ptr<abstract_net> MakeNet(NetProvider provider);
};

/// Makes a back end. The lobby games' back end lives above this layer and installs its maker here; without
/// one the "Public Lobby" provider can neither host nor join. Returns the previous maker.
using NetMaker = std::unique_ptr<abstract_net> (*)();
NetMaker SetPublicLobbyMaker(NetMaker maker);

} // namespace net
} // namespace morvellian
