/*
 * Forwards the network interface to one inner transport and replaces that transport at each create
 * and join. Game info, password and event handlers are written to both the cache here and the
 * current inner, so Recreate can bring a new one to the same state. Everything else lives in the
 * inner alone and ends with it.
 */
#include "network/cdwrap.hpp"

namespace morvellian::net {

cdwrap::cdwrap(InnerFactory makeInner)
    : makeInner(makeInner)
{
	// Making an inner here means wrapped is set from the start, so the forwarding methods use it
	// without a null test.
	Recreate();
}

void cdwrap::Recreate()
{
	// The new inner exists before the previous one goes, which ends whatever it was doing.
	std::unique_ptr<abstract_net> inner = makeInner();
	wrapped = std::move(inner);
	wrapped->SetupGameInfo(gameInfo);
	if (password)
		wrapped->SetupPassword(*password);
	else
		wrapped->ClearPassword();
	for (const auto &[kind, handler] : eventHandlers)
		wrapped->SNetRegisterEventHandler(kind, handler);
}

int cdwrap::create(std::string addrstr)
{
	// Must come before the inner create, so the new transport already has the game info, password
	// and handlers when it starts.
	Recreate();
	return wrapped->create(std::move(addrstr));
}

int cdwrap::join(std::string addrstr)
{
	// A joiner learns the game info from the host.
	gameInfo.clear();
	// Runs after the cache is cleared, so the new inner gets empty game info rather than that of
	// an earlier game.
	Recreate();
	return wrapped->join(std::move(addrstr));
}

bool cdwrap::ReceiveMessage(uint8_t *sender, void **data, std::size_t *size)
{
	return wrapped->ReceiveMessage(sender, data, size);
}

bool cdwrap::SNetSendMessage(uint8_t playerId, const void *data, std::size_t size)
{
	return wrapped->SNetSendMessage(playerId, data, size);
}

bool cdwrap::SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status)
{
	return wrapped->SNetReceiveTurns(data, size, status);
}

bool cdwrap::SNetSendTurn(char *data, std::size_t size)
{
	return wrapped->SNetSendTurn(data, size);
}

bool cdwrap::GetProviderCaps(NetCaps *caps)
{
	return wrapped->GetProviderCaps(caps);
}

bool cdwrap::SNetRegisterEventHandler(uint8_t eventKind, NetEventHandler handler)
{
	// Cached by kind: a second handler for the same kind replaces the first, here and in later
	// replays.
	eventHandlers[eventKind] = handler;
	return wrapped->SNetRegisterEventHandler(eventKind, handler);
}

bool cdwrap::UnregisterEventHandler(uint8_t eventKind)
{
	// Without this the next Recreate would register the handler again.
	eventHandlers.erase(eventKind);
	return wrapped->UnregisterEventHandler(eventKind);
}

bool cdwrap::LeaveGame(uint32_t reason)
{
	// The inner stays in place after leaving, until the next create or join replaces it.
	return wrapped->LeaveGame(reason);
}

bool cdwrap::SNetDropPlayer(uint8_t playerId, uint32_t flags)
{
	return wrapped->SNetDropPlayer(playerId, flags);
}

bool cdwrap::GetOwnerTurnsWaiting(uint32_t *turns)
{
	return wrapped->GetOwnerTurnsWaiting(turns);
}

bool cdwrap::SNetGetTurnsInTransit(uint32_t *turns)
{
	return wrapped->SNetGetTurnsInTransit(turns);
}

void cdwrap::SetupGameInfo(std::vector<uint8_t> info)
{
	// The cache takes its copy before info is moved away.
	gameInfo = info;
	wrapped->SetupGameInfo(std::move(info));
}

std::string cdwrap::MakeDefaultGameName()
{
	return wrapped->MakeDefaultGameName();
}

void cdwrap::Poll()
{
	wrapped->Poll();
}

void cdwrap::SetupPassword(std::string pw)
{
	password = pw;
	wrapped->SetupPassword(std::move(pw));
}

void cdwrap::ClearPassword()
{
	// An empty optional makes Recreate clear the password instead of setting one.
	password.reset();
	wrapped->ClearPassword();
}

bool cdwrap::SendInfoRequest()
{
	return wrapped->SendInfoRequest();
}

void cdwrap::ClearGameList()
{
	wrapped->ClearGameList();
}

std::vector<NetGameListEntry> cdwrap::GetGameList()
{
	// No games are cached here, so after a create or join the list comes from the new inner.
	return wrapped->GetGameList();
}

std::string cdwrap::GameListProblem()
{
	return wrapped->GameListProblem();
}

std::function<NetGameList()> cdwrap::GameListFetch()
{
	return wrapped->GameListFetch();
}

NetLatencies cdwrap::GetLatencies(uint8_t playerId)
{
	return wrapped->GetLatencies(playerId);
}

} // namespace morvellian::net
