#pragma once
// The online lobby and the network transports as the start-up and the game loop see them: the lobby
// origin and its game list, invite links on the command line, tearing the network provider down, the
// provider's packets and per-player connection answers, and the usage statistics.
//
// Callers reach them through `GetLobbyServices()`. Real: the origin, the invite link parser, the created game's
// invite address and the provider tear-down. Least until the lobby client and the transports exist: the game list request fails with
// "lobby client unavailable", providers answer the loopback provider's all-zero connection record, and
// no usage statistics are collected (no consent is ever given). Tests install a recording
// implementation with `SetLobbyServices`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// The built-in lobby origin. The project runs no public lobby yet, so it names no host that exists.
inline constexpr std::string_view BuiltInLobbyOrigin = "https://lobby.skarvendel.invalid";

struct LobbyGame {
	std::string name;
};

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
	/// trailing "/"; stores the game id as the lobby game to join.
	virtual bool LobbyInviteLink(std::string_view argument);
	std::string gameIdToJoin;

	/// The invite address of the lobby game this program created: the origin, "/open/" and the game's id
	/// (stored when the lobby client creates a game), empty while none was created.
	[[nodiscard]] std::string GetCreatedGameInviteUrl() const { return createdGameInviteUrl_; }
	void StoreCreatedGameInvite(std::string_view gameId) { createdGameInviteUrl_ = LobbyOrigin() + "/open/" + std::string(gameId); }
	void ForgetCreatedGameInvite() { createdGameInviteUrl_.clear(); }

	virtual void DestroyNetwork();
	virtual void ProcessNetworkPackets() { }
	virtual PlayerConnectionInfo GetPlayerConnectionInfo(int player)
	{
		(void)player;
		return {};
	}

	virtual void ApplyUsageConsent() { }
	virtual void RecordAppStart() { }
	virtual void RecordGameStart() { }
	virtual void RecordGameEnd() { }
	virtual void UsageHeartbeat() { }
	virtual void EndUsageSession() { }

private:
	std::string createdGameInviteUrl_;
};

LobbyServices &GetLobbyServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LobbyServices *SetLobbyServices(LobbyServices *services);

} // namespace morvellian
