#include "lobby/lobby_services.hpp"

#include <cctype>
#include <cstdlib>

#include "mvlnet/network.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<LobbyServices> slot;

} // namespace

LobbyServices &GetLobbyServices()
{
	return slot.Get();
}

LobbyServices *SetLobbyServices(LobbyServices *services)
{
	return slot.Set(services);
}

std::string LobbyServices::LobbyOrigin()
{
	const char *origin = std::getenv("SKARVENDEL_LOBBY_ORIGIN");
	return origin != nullptr ? std::string(origin) : std::string(BuiltInLobbyOrigin);
}

bool LobbyServices::LobbyListGames(std::vector<LobbyGame> &games, std::string &error)
{
	games.clear();
	error = "lobby client unavailable";
	return false;
}

bool LobbyServices::LobbyInviteLink(std::string_view argument)
{
	constexpr std::string_view Prefix = "skarvendel://join/";
	constexpr size_t IdLength = 64;
	if (argument.size() < Prefix.size())
		return false;
	for (size_t i = 0; i < Prefix.size(); i++) {
		if (std::tolower(static_cast<unsigned char>(argument[i])) != Prefix[i])
			return false;
	}
	std::string_view id = argument.substr(Prefix.size());
	if (id.size() == IdLength + 1 && id.back() == '/')
		id.remove_suffix(1);
	if (id.size() != IdLength)
		return false;
	for (const char c : id) {
		if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
			return false;
	}
	gameIdToJoin = std::string(id);
	return true;
}

void LobbyServices::DestroyNetwork()
{
	DestroyNetworkProvider();
}

} // namespace morvellian
