/*
 * Supplies the built-in behaviour of the lobby services by passing calls on to the lobby client,
 * the usage statistics and the network provider. Results and error texts come back unchanged, and
 * the sole state here is the slot holding the installed services.
 */
#include "lobby/lobby_services.hpp"

#include "lobby/usage_statistics.hpp"
#include "network/network.hpp"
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
	return lobby::LobbyOrigin();
}

bool LobbyServices::LobbyListGames(std::vector<LobbyGame> &games, std::string &error)
{
	return lobby::LobbyListGames(games, error);
}

bool LobbyServices::LobbyInviteLink(std::string_view argument)
{
	return lobby::ParseLobbyInviteLink(argument);
}

void LobbyServices::PromptUsageConsent()
{
	// The namespace is spelled out because the plain name would find this member first and call
	// itself without end.
	morvellian::PromptUsageConsent();
}

void LobbyServices::RecordAppStart()
{
	morvellian::RecordAppStart();
}

void LobbyServices::StartUsageSession()
{
	morvellian::StartUsageSession();
}

void LobbyServices::TickUsageStatistics()
{
	morvellian::TickUsageStatistics();
}

void LobbyServices::EndUsageSession()
{
	morvellian::EndUsageSession();
}

void LobbyServices::ShutdownUsageStatistics()
{
	morvellian::ShutdownUsageStatistics();
}

void LobbyServices::DestroyNetwork()
{
	DestroyNetworkProvider();
}

} // namespace morvellian
