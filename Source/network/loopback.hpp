#pragma once
// The offline back end: a game without any network. Messages to the own player come back to it, every
// other message and all turns go nowhere.
#include <deque>
#include <vector>

#include "network/abstract_net.hpp"

namespace morvellian::net {

/// Set from a loopback game's create to its leave; the SNet calls keep offline games out of the log.
[[nodiscard]] bool IsLoopbackGame();

class loopback : public abstract_net {
public:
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
	NetLatencies GetLatencies(uint8_t playerId) override;

private:
	std::deque<std::vector<uint8_t>> messageQueue;
	std::vector<uint8_t> lastMessage;
	uint8_t ownPlayer = 0;
};

} // namespace morvellian::net
