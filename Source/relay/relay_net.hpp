#pragma once
// The network back end of lobby games (provider "Public Lobby"): the serverless peer protocol over the
// relay transport, with hosting, joining and the game list through the lobby's REST API. The host also
// keeps a control connection to the lobby on which it sends a heartbeat with its player count every 20
// seconds and "end" when it leaves; while wanted and down it is reopened every 5 seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/abstract_net.hpp"
#include "network/base_protocol.hpp"
#include "relay/relay_socket.hpp"
#include "relay/relay_transport.hpp"

namespace morvellian::relay {

inline constexpr uint32_t HeartbeatIntervalMs = 20000;
inline constexpr uint32_t ControlReconnectMs = 5000;

class relay_net : public net::base_protocol<protocol_relay> {
public:
	~relay_net() override;

	/// Creates a lobby game under the name, opens its control connection and joins its room as player 0.
	int create(std::string addrstr) override;
	/// Joins the lobby game of that id through its relay room.
	int join(std::string addrstr) override;
	bool GetProviderCaps(net::NetCaps *caps) override;
	bool LeaveGame(uint32_t reason) override;
	bool SendInfoRequest() override;
	/// The lobby keeps the list, so there is nothing to clear.
	void ClearGameList() override { }
	/// The lobby's relay games in its order.
	std::vector<net::NetGameListEntry> GetGameList() override;
	/// The lobby's error when the last list could not be read.
	std::string GameListProblem() override { return listProblem_; }
	/// The same list asked of the lobby on another thread (it needs nothing of this back end).
	std::function<net::NetGameList()> GameListFetch() override;
	net::NetResult<void> PollTransport() override;

	/// The heartbeat text for the number of active players (1 when none is).
	[[nodiscard]] static std::string HeartbeatText(int activePlayers);

private:
	std::string listProblem_;
	/// On the room connection's event loop, so that the room's poll runs its completions too.
	RelaySocket controlSocket { transport.RoomSocket() };
	uint32_t lastHeartbeatTick = 0;
	uint32_t lastReconnectTick = 0;
	std::string controlUrl;
};

/// The back end for the "Public Lobby" provider.
[[nodiscard]] std::unique_ptr<net::abstract_net> MakeRelayNet();
/// Makes the network factory create relay games for the "Public Lobby" provider.
void InstallRelayNet();

} // namespace morvellian::relay
