#pragma once
// The multiplayer base of every networked back end: the four player slots, the lockstep turns (numbering,
// queues, delivery), game messages, echo latencies, the host's accept, leaves and drops. It knows nothing of
// sockets: a transport derives from it and supplies create, join, the default game name and the four
// transport operations below.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "network/abstract_net.hpp"
#include "network/packet.hpp"

namespace morvellian::net {

/// The query of the game's async (host-authoritative) mode, in which turns no longer gate the game. The
/// game installs it; without one the mode is off. Returns the previous query.
using AsyncModeQuery = bool (*)();
AsyncModeQuery SetAsyncModeQuery(AsyncModeQuery query);

class base : public abstract_net {
public:
	bool ReceiveMessage(uint8_t *sender, void **data, std::size_t *size) override;
	bool SNetSendMessage(uint8_t playerId, const void *data, std::size_t size) override;
	bool SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status) override;
	bool SNetSendTurn(char *data, std::size_t size) override;
	bool GetProviderCaps(NetCaps *caps) override;
	bool SNetRegisterEventHandler(uint8_t eventKind, NetEventHandler handler) override;
	bool UnregisterEventHandler(uint8_t eventKind) override;
	bool LeaveGame(uint32_t reason) override;
	bool SNetDropPlayer(uint8_t playerId, uint32_t flags) override;
	/// The turns queued at the lowest-numbered connected slot; 0 when no slot is connected.
	bool GetOwnerTurnsWaiting(uint32_t *turns) override;
	bool SNetGetTurnsInTransit(uint32_t *turns) override;
	void SetupGameInfo(std::vector<uint8_t> info) override;
	void Poll() override;
	void SetupPassword(std::string password) override;
	void ClearPassword() override;
	NetLatencies GetLatencies(uint8_t playerId) override;

	/// Receives what the transport has, decodes it and hands each packet to `DispatchPacket`.
	virtual NetResult<void> PollTransport() = 0;
	/// Puts the wire form of one packet on its way to its destination (255: every other peer).
	virtual NetResult<void> send(packet &pkt) = 0;
	/// Drops the transport's link to the player.
	virtual void DisconnectPeer(uint8_t playerId);
	virtual bool IsHost() = 0;

	/// Handles one received packet (also a drop made locally). A packet naming a player id that is no slot
	/// where a slot is meant is refused before anything changes.
	NetResult<void> DispatchPacket(packet &pkt);
	/// Marks a slot not yet connected connected and sends it the own queued turns.
	NetResult<void> SendQueuedTurnsOnce(uint8_t playerId);
	/// Asks another player for an echo (nothing without an own id or for the own id).
	NetResult<void> SendEchoRequest(uint8_t playerId);

protected:
	struct QueuedMessage {
		uint8_t sender = BroadcastPlayerId;
		std::vector<uint8_t> payload;
	};
	struct PeerTurnState {
		bool connected = false;
		std::deque<Turn> turnQueue;
		int32_t deliveredTurn = 0;
		uint32_t echoLatency = 0;
	};

	/// SDL's millisecond tick count; tests replace it.
	virtual uint32_t Ticks();
	/// Whether the other players' turns can still reach this peer; a transport that carries them through
	/// one player's process says no once that player is gone.
	virtual bool OthersCanReach() { return true; }

	std::map<uint8_t, NetEventHandler> eventHandlers;
	std::vector<uint8_t> gameInfo;
	uint8_t currentTurn = 0;
	uint8_t nextTurn = 0;
	QueuedMessage lastMessage;
	std::deque<QueuedMessage> messageQueue;
	uint8_t ownPlayer = BroadcastPlayerId;
	uint32_t ownCookie = 0;
	std::unique_ptr<packet_factory> packetFactory = std::make_unique<packet_factory>();
	PeerTurnState playerStates[4];
	bool awaitingSequence = true;
	uint32_t lastEchoRound = 0;

private:
	NetResult<void> ScreenPacket(const packet &pkt) const;
	NetResult<void> HandleTurn(packet &pkt);
	NetResult<void> HandleAccept(packet &pkt);
	/// A departure received, or with `ownDrop` one this peer announced itself (`SNetDropPlayer`).
	NetResult<void> HandleDisconnect(packet &pkt, bool ownDrop = false);
	NetResult<void> HandleEchoRequest(packet &pkt);
	void RaiseNetworkEvent(NetEvent *event);
	NetResult<void> SendQueuedTurnsTo(uint8_t playerId);
	/// The slot's player is connected; messages of a player who held the slot before and are still unread go.
	void MarkConnected(uint8_t playerId);
	NetResult<void> BroadcastTurnWhenReady(Turn turn);
	/// While the turn numbering is unknown (a joiner with its slot), takes it from the first queued turn of
	/// the game's owner, renumbers the own queued turns from there and sends them.
	void TakeOwnersNumbering();
	NetResult<void> MakeAndSend(NetResult<PacketPtr> made);
	/// `MakeAndSend` with a failure logged as the making's or the sending's; true when it was sent.
	bool MakeAndSendLogged(NetResult<PacketPtr> made);
};

} // namespace morvellian::net
