#include "relay/relay_net.hpp"

#include <SDL.h>

#include "lobby/lobby_client.hpp"
#include "network/network.hpp"
#include "utils/log.hpp"

namespace morvellian::relay {

namespace {

int ActivePlayers()
{
	int count = 0;
	for (uint8_t player = 0; player < net::PeerTableSize; player++) {
		if (!net::PeerPlayerName(player).empty())
			count++;
	}
	return count;
}

int FailWith(const std::string &error)
{
	SDL_SetError("%s", error.c_str());
	return -1;
}

} // namespace

relay_net::~relay_net()
{
	controlSocket.Close();
	transport.CloseRoom();
}

std::string relay_net::HeartbeatText(int activePlayers)
{
	return R"({"type":"heartbeat","playerCount":)" + std::to_string(activePlayers > 0 ? activePlayers : 1) + "}";
}

int relay_net::create(std::string addrstr)
{
	std::string hero = lobby::LobbyHostCharacter();
	if (hero.empty())
		hero = "Hero";
	LobbyCreatedGame game;
	std::string error;
	if (!lobby::LobbyCreateGame(addrstr, hero, IsPublicNetworkGame(), game, error))
		return FailWith(error);
	transport.SetRoom(game.gameId, game.roomToken, lobby::LobbyUsesRelay());
	controlUrl = lobby::LobbyWebSocketUrl("/ws/games/" + game.gameId + "?token=" + game.hostToken);
	if (!controlSocket.Connect(controlUrl, error))
		return FailWith(error);
	const int player = base_protocol::create(game.gameId);
	if (player < 0)
		return player;
	const std::string invite = lobby::LobbyInviteUrl();
	LogInfo("Lobby invite: {}", invite);
	// Without a video subsystem (a headless peer) there is no clipboard; the log keeps the address.
	if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
		SDL_SetClipboardText(invite.c_str());
	return player;
}

int relay_net::join(std::string addrstr)
{
	std::string roomToken;
	bool relay = true;
	std::string error;
	if (!lobby::LobbyJoinGame(addrstr, roomToken, relay, error))
		return FailWith(error);
	transport.SetRoom(addrstr, roomToken, relay);
	return base_protocol::join(addrstr);
}

bool relay_net::GetProviderCaps(net::NetCaps *caps)
{
	base_protocol::GetProviderCaps(caps);
	caps->turnsInTransit = 4;
	return true;
}

bool relay_net::LeaveGame(uint32_t reason)
{
	const bool result = base_protocol::LeaveGame(reason);
	if (controlSocket.IsConnected())
		controlSocket.SendText(R"({"type":"end"})");
	// One poll runs the completions the end text is ready for; then the socket goes without waiting.
	std::vector<RelaySocket::Message> ignored;
	controlSocket.PollMessages(ignored);
	controlSocket.Close();
	controlUrl.clear();
	return result;
}

bool relay_net::SendInfoRequest()
{
	if (!transport.peers_ready())
		return true;
	return base_protocol::SendInfoRequest();
}

namespace {

/// The lobby's relay games in its order; none and the lobby's error when it cannot be asked.
net::NetGameList LobbyRelayGames()
{
	std::vector<LobbyGame> games;
	net::NetGameList list;
	if (!lobby::LobbyListGames(games, list.problem))
		return list;
	for (LobbyGame &game : games) {
		if (!game.relay)
			continue;
		net::NetGameListEntry entry;
		entry.name = std::move(game.gameId);
		entry.relayed = true;
		entry.lobbyName = std::move(game.lobbyName);
		entry.hostCharacter = std::move(game.hostCharacter);
		entry.playerCount = game.playerCount;
		list.entries.push_back(std::move(entry));
	}
	return list;
}

} // namespace

std::vector<net::NetGameListEntry> relay_net::GetGameList()
{
	net::NetGameList list = LobbyRelayGames();
	listProblem_ = std::move(list.problem);
	return std::move(list.entries);
}

std::function<net::NetGameList()> relay_net::GameListFetch()
{
	return LobbyRelayGames;
}

net::NetResult<void> relay_net::PollTransport()
{
	// The control connection's completions ran in the room's last poll (they share one event loop): a poll
	// of its own would cost a system call for nothing. What the lobby sent on it is not read.
	std::vector<RelaySocket::Message> ignored;
	controlSocket.TakeMessages(ignored);
	const uint32_t now = Ticks();
	if (!controlUrl.empty() && !controlSocket.IsConnected() && now - lastReconnectTick >= ControlReconnectMs) {
		lastReconnectTick = now;
		std::string error;
		if (controlSocket.Connect(controlUrl, error))
			lastHeartbeatTick = now - HeartbeatIntervalMs - 1;
	}
	if (controlSocket.IsConnected() && Ticks() - lastHeartbeatTick > HeartbeatIntervalMs) {
		controlSocket.SendText(HeartbeatText(ActivePlayers()));
		lastHeartbeatTick = Ticks();
	}
	ReceivePackets();
	return {};
}

std::unique_ptr<net::abstract_net> MakeRelayNet()
{
	return std::make_unique<relay_net>();
}

void InstallRelayNet()
{
	net::SetPublicLobbyMaker(MakeRelayNet);
}

} // namespace morvellian::relay
