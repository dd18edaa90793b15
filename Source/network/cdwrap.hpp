#pragma once
// The wrapper in front of a transport that builds a fresh transport for every game created or joined; the
// handlers, game info and password the game set are replayed into each new one.
#include <map>
#include <memory>
#include <optional>

#include "network/abstract_net.hpp"

namespace morvellian::net {

class cdwrap : public abstract_net {
public:
	using InnerFactory = std::unique_ptr<abstract_net> (*)();

	/// Makes the first inner back end at once.
	explicit cdwrap(InnerFactory makeInner);

	int create(std::string addrstr) override;
	int join(std::string addrstr) override;
	bool ReceiveMessage(uint8_t *sender, void **data, std::size_t *size) override;
	bool SNetSendMessage(uint8_t playerId, const void *data, std::size_t size) override;
	bool SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status) override;
	bool SNetSendTurn(char *data, std::size_t size) override;
	bool GetProviderCaps(NetCaps *caps) override;
	bool SNetRegisterEventHandler(uint8_t eventKind, NetEventHandler handler) override;
	bool UnregisterEventHandler(uint8_t eventKind) override;
	bool LeaveGame(uint32_t reason) override;
	bool SNetDropPlayer(uint8_t playerId, uint32_t flags) override;
	bool GetOwnerTurnsWaiting(uint32_t *turns) override;
	bool SNetGetTurnsInTransit(uint32_t *turns) override;
	void SetupGameInfo(std::vector<uint8_t> info) override;
	std::string MakeDefaultGameName() override;
	void Poll() override;
	void SetupPassword(std::string password) override;
	void ClearPassword() override;
	bool SendInfoRequest() override;
	void ClearGameList() override;
	std::vector<NetGameListEntry> GetGameList() override;
	std::string GameListProblem() override;
	std::function<NetGameList()> GameListFetch() override;
	NetLatencies GetLatencies(uint8_t playerId) override;

private:
	/// A new inner back end, with the cached game info, password (or its absence) and handlers.
	void Recreate();

	std::unique_ptr<abstract_net> wrapped;
	std::map<uint8_t, NetEventHandler> eventHandlers;
	std::vector<uint8_t> gameInfo;
	std::optional<std::string> password;
	InnerFactory makeInner;
};

} // namespace morvellian::net
