#include "multiplayer/connection_choice.hpp"

#include <cstring>

#include <SDL.h>

#include "multiplayer/game_data.hpp"
#include "multiplayer/net_events.hpp"
#include "mvlnet/network.hpp"
#include "mvlnet/tcp_client.hpp"

namespace morvellian {

namespace {

std::optional<ConnectionChoice> pending;
/// The game info of the game joined, as the host's accept brings it.
std::optional<GameData> receivedGameData;
std::string gameDataError;

void TakeGameData(net::NetEvent *event)
{
	const std::expected<GameData, std::string> data = ReadGameDataEvent(*event);
	if (data)
		receivedGameData = *data;
	else
		gameDataError = data.error();
}

} // namespace

std::vector<ConnectionRow> ConnectionRows()
{
	return { { std::string(ProviderDisplayName(NetProvider::Tcp)), static_cast<int32_t>(NetProvider::Tcp) } };
}

std::vector<ConnectionRow> GameRows()
{
	return { { "Create Game", static_cast<int32_t>(GameChoice::Create) }, { "Join Game", static_cast<int32_t>(GameChoice::Join) } };
}

std::optional<std::string> JoinAddressError(std::string_view text)
{
	const net::NetResult<net::TcpJoinAddress> address = net::ParseTcpJoinAddress(text);
	if (address)
		return std::nullopt;
	return std::string(address.error().message());
}

bool ChooseConnection(const ConnectionChoice &choice, std::string &error)
{
	// Lobby games are joined by the lobby's game id, which the lobby itself checks.
	if (choice.provider != NetProvider::Tcp && choice.provider != NetProvider::PublicLobby) {
		error = UnavailableProviderText(choice.provider);
		return false;
	}
	if (choice.game == GameChoice::Join && choice.provider == NetProvider::Tcp) {
		if (const std::optional<std::string> bad = JoinAddressError(choice.address)) {
			error = *bad;
			return false;
		}
	}
	pending = choice;
	return true;
}

const std::optional<ConnectionChoice> &PendingConnectionChoice()
{
	return pending;
}

void ForgetConnectionChoice()
{
	pending.reset();
}

std::expected<int, std::string> OpenChosenGame(const ConnectionChoice &choice, GameData &gameData)
{
	SelectedProvider = choice.provider;
	if (!InitNetworkProvider(choice.provider, &gameData)) {
		(void)DestroyNetworkProvider();
		return std::unexpected(std::string("The game selection was left"));
	}
	receivedGameData.reset();
	gameDataError.clear();
	(void)SNetRegisterEventHandler(net::NetEventGameCreated, TakeGameData);
	const char *password = choice.password.empty() ? nullptr : choice.password.c_str();
	int slot = -1;
	const bool opened = choice.game == GameChoice::Create
	    ? SNetCreateGame(nullptr, password, reinterpret_cast<const char *>(&gameData), sizeof(gameData), &slot)
	    : JoinNetworkGame(choice.address.c_str(), password, &slot);
	(void)UnregisterNetworkEventHandler(net::NetEventGameCreated);
	if (!opened) {
		std::string error = SDL_GetError();
		(void)DestroyNetworkProvider();
		return std::unexpected(error);
	}
	if (!gameDataError.empty()) {
		// A game whose record arrived broken is left; the program goes on.
		(void)LeaveNetworkGame(LeaveReasonNormal);
		(void)DestroyNetworkProvider();
		return std::unexpected(gameDataError);
	}
	if (choice.game == GameChoice::Join && receivedGameData)
		gameData = *receivedGameData;
	return slot;
}

} // namespace morvellian
