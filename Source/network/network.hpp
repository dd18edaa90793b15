#pragma once
// The one doorway between the game and its network layer: the current back end, the network mutex, and
// the SNet calls that forward to the back end under that mutex. Every game goes through here; a solo game
// is an offline game on the loopback back end. The game info handed over is the game's 40-byte
// `GameData` (multiplayer/game_data.hpp), copied as opaque bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/abstract_net.hpp"

namespace morvellian {

class SdlMutex;

struct GameData;

/// The display names of the provider kinds, indexed by `NetProvider`.
inline constexpr std::array<std::string_view, 4> ConnectionDisplayNames { "ZeroTier", "Client-Server (TCP)", "Offline", "Public Lobby" };
[[nodiscard]] std::string_view ProviderDisplayName(NetProvider provider);
/// Why a connection this build has no transport for cannot host or join; ZeroTier's network layer is not
/// part of this build.
[[nodiscard]] std::string UnavailableProviderText(NetProvider provider);

/// The provider the player chose in the connection selection; the log lines name it.
extern NetProvider SelectedProvider;

/// The seed's four words as "{:08X}{:08X}{:08X}{:08X}".
[[nodiscard]] std::string FormatGameSeed(const std::array<uint32_t, 4> &seed);

/// The text of a leave reason: "normal exit" (3), "Vhorak defeated", "connection timeout" or "code 0x...".
[[nodiscard]] std::string LeaveReasonText(uint32_t reason);

/// The main menu's hero selection for the game about to be created or joined; false when the player backs
/// out. The game installs it; without one the selection counts as made. Returns the previous step.
using HeroSelectionStep = bool (*)(GameData *gameData);
HeroSelectionStep SetHeroSelectionStep(HeroSelectionStep step);

/// Makes the provider's back end current (the previous one is destroyed after), then runs the hero
/// selection with the game info; its result.
bool InitNetworkProvider(NetProvider provider, GameData *gameData);
/// Makes the back end current, the previous one destroyed after it; from now on a fatal error leaves the
/// game and destroys the back end. `InitNetworkProvider` installs through it; tests install their own.
void InstallNetworkBackEnd(std::unique_ptr<net::abstract_net> backEnd);

/// Hosts a game (no name: the back end's default; a password, even empty, makes it private). The game
/// info must be 40 bytes, else the process aborts. Without a back end both calls fail as those below do.
bool SNetCreateGame(const char *gameName, const char *password, const char *gameInfo, std::size_t gameInfoSize, int *playerId);
/// Joins the game at the address (a game name or a host address).
bool JoinNetworkGame(const char *address, const char *password, int *playerId);
/// Leaves the game; true when there is no back end. Logged unless the game is offline.
bool LeaveNetworkGame(uint32_t reason);
/// Destroys the back end (nothing when there is none); true.
bool DestroyNetworkProvider();
/// Waits until no other thread holds the network mutex; true.
bool NetworkLockBarrier();
/// The network mutex: every provider call above runs under it. Created at process start.
SdlMutex &NetProviderMutex();

// Without a back end each call below answers false, with the SDL error "CALL: no network provider" (but
// the unregistering, which answers true).
bool ReceiveNetworkMessage(uint8_t *sender, void **data, std::size_t *size);
bool SNetSendMessage(uint8_t playerId, const void *data, std::size_t size);
/// The player count must be 4, else the process aborts.
bool SNetReceiveTurns(int players, char **data, std::size_t *size, uint32_t *status);
bool SNetSendTurn(char *data, std::size_t size);
bool GetNetworkCaps(net::NetCaps *caps);
bool SNetRegisterEventHandler(uint8_t eventKind, net::NetEventHandler handler);
/// True when there is no back end.
bool UnregisterNetworkEventHandler(uint8_t eventKind);
bool SNetDropPlayer(uint8_t playerId, uint32_t flags);
bool GetOwnerTurnsWaiting(uint32_t *turns);
bool SNetGetTurnsInTransit(uint32_t *turns);

// Calls of the game thread without a lock of their own (the password calls also run inside create and join).
// Without a back end they do nothing (an empty game list, no latencies).
void SetNetworkPassword(std::string_view password);
void ClearNetworkPassword();
[[nodiscard]] bool IsPublicNetworkGame();
/// Once per pass of the game loop; holds the network mutex, as the turn thread may be in a locked call.
void PollNetwork();
/// False without a back end, with the error of the calls above.
bool RequestNetworkGameInfo();
void ClearNetworkGameList();
std::vector<net::NetGameListEntry> GetNetworkGameList();
/// Why the last `GetNetworkGameList` read no list (`abstract_net::GameListProblem`); empty without a back end.
std::string NetworkGameListProblem();
/// The current back end's fetch of its game list for another thread (`abstract_net::GameListFetch`).
std::function<net::NetGameList()> NetworkGameListFetch();
/// Holds the network mutex, as `PollNetwork` does.
net::NetLatencies GetNetworkLatencies(uint8_t playerId);

/// The name of the game last created or joined.
[[nodiscard]] const std::string &NetworkGameName();
/// The password it was created or joined with (shown on the automap); empty for a public game.
[[nodiscard]] const std::string &NetworkGamePassword();

} // namespace morvellian
