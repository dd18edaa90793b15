/*
 * Turns a test peer's mode word into a connection choice: the relay back end is installed first,
 * then the peer hosts, takes the first listed game, or has its mode read as an invite link.
 */
#include "core/relay/lobby_peer_choice.hpp"

#include <vector>

#include "lobby/lobby_client.hpp"
#include "relay/relay_net.hpp"

namespace morvellian::test {

bool ChooseLobbyGame(std::string_view mode, ConnectionChoice &choice, std::string &error)
{
	relay::InstallRelayNet();
	choice.provider = NetProvider::PublicLobby;
	if (mode == "create") {
		choice.game = GameChoice::Create;
		return true;
	}
	choice.game = GameChoice::Join;
	if (mode == "list") {
		std::vector<LobbyGame> games;
		if (!lobby::LobbyListGames(games, error))
			return false;
		if (games.empty()) {
			error = "no lobby game listed";
			return false;
		}
		choice.address = games.front().gameId;
		return true;
	}
	// Parsing comes first because TakeLobbyInviteLink below takes no argument and hands over the
	// link parsed here.
	if (!lobby::ParseLobbyInviteLink(mode)) {
		error = "not an invite link: " + std::string(mode);
		return false;
	}
	choice.address = lobby::TakeLobbyInviteLink();
	return true;
}

} // namespace morvellian::test
