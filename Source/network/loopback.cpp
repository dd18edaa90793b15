/*
 * Answers the network calls of an offline game inside the process. A message to the own player
 * goes into a queue and comes back out of ReceiveMessage in the order sent; turns and messages to
 * others are dropped but reported as sent. A file-wide flag, set by create and cleared by
 * LeaveGame, tells the rest of the network layer that the running game is offline.
 */
#include "network/loopback.hpp"

#include "network/net_abort.hpp"
#include "text/translate.hpp"

namespace morvellian::net {

namespace {

bool loopbackGame = false;

} // namespace

bool IsLoopbackGame()
{
	return loopbackGame;
}

int loopback::create(std::string addrstr)
{
	(void)addrstr;
	loopbackGame = true;
	return ownPlayer;
}

int loopback::join(std::string addrstr)
{
	(void)addrstr;
	AbortNet("morvellian::net::loopback::join");
}

bool loopback::ReceiveMessage(uint8_t *sender, void **data, std::size_t *size)
{
	// The out parameters stay untouched when nothing is waiting.
	if (messageQueue.empty())
		return false;
	// Keeping the bytes in lastMessage lets the caller read them after the queue entry is gone;
	// the pointer handed out holds only until the next message is received.
	lastMessage = std::move(messageQueue.front());
	messageQueue.pop_front();
	*sender = ownPlayer;
	*data = lastMessage.data();
	*size = lastMessage.size();
	return true;
}

bool loopback::SNetSendMessage(uint8_t playerId, const void *data, std::size_t size)
{
	if (playerId == ownPlayer) {
		const auto *bytes = static_cast<const uint8_t *>(data);
		messageQueue.emplace_back(bytes, bytes + size);
	}
	return true;
}

bool loopback::SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status)
{
	(void)status;
	// Four slots are written whatever the caller expects, so both arrays need at least four
	// elements.
	for (int i = 0; i < 4; ++i) {
		size[i] = 0;
		data[i] = nullptr;
	}
	return true;
}

bool loopback::SNetSendTurn(char *data, std::size_t size)
{
	(void)data;
	(void)size;
	return true;
}

bool loopback::GetProviderCaps(NetCaps *caps)
{
	*caps = NetCaps { 0, 0, 512, 0, 4, 1000000, 0, 10, 1 };
	return true;
}

bool loopback::SNetRegisterEventHandler(uint8_t eventKind, NetEventHandler handler)
{
	(void)eventKind;
	(void)handler;
	return true;
}

bool loopback::UnregisterEventHandler(uint8_t eventKind)
{
	(void)eventKind;
	return true;
}

bool loopback::LeaveGame(uint32_t reason)
{
	(void)reason;
	loopbackGame = false;
	return true;
}

bool loopback::SNetDropPlayer(uint8_t playerId, uint32_t flags)
{
	(void)playerId;
	(void)flags;
	return true;
}

bool loopback::GetOwnerTurnsWaiting(uint32_t *turns)
{
	*turns = 0;
	return true;
}

bool loopback::SNetGetTurnsInTransit(uint32_t *turns)
{
	*turns = 0;
	return true;
}

void loopback::SetupGameInfo(std::vector<uint8_t> info)
{
	(void)info;
}

std::string loopback::MakeDefaultGameName()
{
	return std::string(TranslateText("loopback"));
}

void loopback::Poll() { }

void loopback::SetupPassword(std::string password)
{
	(void)password;
}

void loopback::ClearPassword() { }

NetLatencies loopback::GetLatencies(uint8_t playerId)
{
	(void)playerId;
	return {};
}

} // namespace morvellian::net
