#pragma once
// The online lobby and the network transports as the start-up and the game loop see them: the lobby
// origin and its game list, invite links on the command line, tearing the network provider down, the
// provider's packets and per-player connection answers, and the usage statistics.
//
// Callers reach them through `GetLobbyServices()`. Real: the origin, the game list, the invite link and the
// created game's invite address (all from the lobby client) and the provider tear-down. Least until the
// transports exist: providers answer the loopback provider's all-zero connection record. The usage statistics
// run only once the game installed their host and the player consented. Tests install a recording implementation with
// `SetLobbyServices`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/lobby_client.hpp"

namespace morvellian {

/// What a network provider reports of one player's connection.
struct PlayerConnectionInfo {
	uint32_t echoLatency = 0;
	uint32_t providerLatency = 0;
	bool providerLatencyKnown = false;
	bool relayed = false;
	bool relayStateKnown = false;
};

class LobbyServices {
public:
	virtual ~LobbyServices() = default;

	/// The environment variable SKARVENDEL_LOBBY_ORIGIN when set, else the built-in origin.
	virtual std::string LobbyOrigin();
	/// One request for the lobby's public games; false with the error text.
	virtual bool LobbyListGames(std::vector<LobbyGame> &games, std::string &error);
	/// Accepts "skarvendel://join/" (prefix in any letter case), 64 hexadecimal digits and at most one
	/// trailing "/"; the game id becomes the pending invite (`lobby::PeekLobbyInviteLink`).
	virtual bool LobbyInviteLink(std::string_view argument);

	/// The invite address of the lobby game this program created: the origin, "/open/" and the game's id,
	/// empty while none was created.
	[[nodiscard]] std::string GetCreatedGameInviteUrl() const { return lobby::LobbyInviteUrl(); }

	virtual void DestroyNetwork();
	virtual void ProcessNetworkPackets() { }
	virtual PlayerConnectionInfo GetPlayerLatencyStats(int player)
	{
		(void)player;
		return {};
	}

	/// The usage statistics (lobby/usage_statistics.hpp): consent at start-up, the app start, a session
	/// around every game, one tick per pass of the game loop and the last flush at exit.
	virtual void PromptUsageConsent();
	virtual void RecordAppStart();
	virtual void StartUsageSession();
	virtual void TickUsageStatistics();
	virtual void EndUsageSession();
	virtual void ShutdownUsageStatistics();
};

LobbyServices &GetLobbyServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LobbyServices *SetLobbyServices(LobbyServices *services);

} // namespace morvellian
