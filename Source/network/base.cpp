#include "network/base.hpp"

#include <algorithm>
#include <cstdlib>

#include <SDL.h>

#include <fmt/format.h>

#include "network/net_abort.hpp"
#include "utils/endian.hpp"
#include "utils/log.hpp"

namespace morvellian::net {

namespace {

constexpr uint8_t SlotCount = 4;
constexpr uint32_t EchoInterval = 5000;

AsyncModeQuery asyncModeQuery = nullptr;

bool IsAsyncMode()
{
	return asyncModeQuery != nullptr && asyncModeQuery();
}

bool IsSlot(uint8_t id)
{
	return id < SlotCount;
}

/// Ids 4-253 name neither a slot nor the host or everybody.
bool IsStrayId(uint8_t id)
{
	return id >= SlotCount && id < MasterPlayerId;
}

NetError InvalidPlayer(std::string_view field, uint8_t id)
{
	return NetError(fmt::format("Invalid player id {} in {}", id, field), NetErrorMalformed);
}

} // namespace

AsyncModeQuery SetAsyncModeQuery(AsyncModeQuery query)
{
	const AsyncModeQuery previous = asyncModeQuery;
	asyncModeQuery = query;
	return previous;
}

uint32_t base::Ticks()
{
	return SDL_GetTicks();
}

void base::DisconnectPeer(uint8_t playerId)
{
	(void)playerId;
}

NetResult<void> base::MakeAndSend(NetResult<PacketPtr> made)
{
	if (!made)
		return std::unexpected(made.error());
	return send(**made);
}

bool base::MakeAndSendLogged(NetResult<PacketPtr> made)
{
	if (!made) {
		LogError("make_packet: {}", made.error().message());
		return false;
	}
	if (NetResult<void> sent = send(**made); !sent) {
		LogError("send: {}", sent.error().message());
		return false;
	}
	return true;
}

NetResult<void> base::SendEchoRequest(uint8_t playerId)
{
	if (ownPlayer == BroadcastPlayerId || playerId == ownPlayer)
		return {};
	return MakeAndSend(packetFactory->make_packet<PT_ECHO_REQUEST>(ownPlayer, playerId, Ticks()));
}

NetResult<void> base::SendQueuedTurnsOnce(uint8_t playerId)
{
	if (!IsSlot(playerId))
		return std::unexpected(InvalidPlayer("a connection", playerId));
	if (playerStates[playerId].connected)
		return {};
	MarkConnected(playerId);
	return SendQueuedTurnsTo(playerId);
}

void base::MarkConnected(uint8_t playerId)
{
	playerStates[playerId].connected = true;
	// A player taking the slot starts with nothing of the one who left it: what that one sent and the game
	// had not read by now is not the newcomer's.
	std::erase_if(messageQueue, [playerId](const QueuedMessage &message) { return message.sender == playerId; });
}

NetResult<void> base::SendQueuedTurnsTo(uint8_t playerId)
{
	if (awaitingSequence || !IsSlot(ownPlayer))
		return {};
	for (const Turn &turn : playerStates[ownPlayer].turnQueue) {
		if (NetResult<void> sent = MakeAndSend(packetFactory->make_packet<PT_TURN>(ownPlayer, playerId, turn)); !sent)
			return sent;
	}
	return {};
}

NetResult<void> base::BroadcastTurnWhenReady(Turn turn)
{
	if (awaitingSequence)
		awaitingSequence = !IsHost();
	if (awaitingSequence)
		return {};
	return MakeAndSend(packetFactory->make_packet<PT_TURN>(ownPlayer, BroadcastPlayerId, turn));
}

bool base::SNetSendTurn(char *data, std::size_t size)
{
	if (size != sizeof(int32_t))
		AbortNet("morvellian::net::base::SNetSendTurn");
	const Turn turn { nextTurn, static_cast<int32_t>(ReadLE32(reinterpret_cast<const uint8_t *>(data))) };
	++nextTurn;
	// Without an own slot there is no queue to hold the turn; it cannot be delivered, so it is not sent.
	if (!IsSlot(ownPlayer))
		return true;
	playerStates[ownPlayer].turnQueue.push_back(turn);
	(void)BroadcastTurnWhenReady(turn);
	return true;
}

NetResult<void> base::HandleTurn(packet &pkt)
{
	const NetResult<Turn> turn = pkt.turn();
	if (!turn)
		return std::unexpected(turn.error());
	playerStates[pkt.source()].turnQueue.push_back(*turn);
	TakeOwnersNumbering();
	return {};
}

void base::TakeOwnersNumbering()
{
	if (!awaitingSequence || !IsSlot(ownPlayer))
		return;
	// The owner is the lowest-numbered other connected slot: the one that sends a newcomer the level data
	// and waits for its first turn from the turn it was at when the newcomer came. Another player's turns
	// may come first and lag behind the owner's; numbered from them, the first turn (the one that asks for
	// the level data) would be behind at the owner, which drops it.
	const PeerTurnState *owner = nullptr;
	for (uint8_t i = 0; i < SlotCount && owner == nullptr; ++i) {
		if (i != ownPlayer && playerStates[i].connected)
			owner = &playerStates[i];
	}
	if (owner == nullptr || owner->turnQueue.empty())
		return;
	currentTurn = owner->turnQueue.front().sequence;
	nextTurn = currentTurn;
	awaitingSequence = false;
	for (Turn &own : playerStates[ownPlayer].turnQueue) {
		own.sequence = nextTurn++;
		if (!BroadcastTurnWhenReady(own))
			break;
	}
}

bool base::SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status)
{
	Poll();
	const bool async = IsAsyncMode();
	bool allThere = true;
	for (uint8_t i = 0; i < SlotCount; ++i) {
		PeerTurnState &state = playerStates[i];
		status[i] = 0;
		if (!state.connected)
			continue;
		status[i] = async ? TurnStatusConnected | TurnStatusActive : TurnStatusConnected;
		if (!async) {
			// A turn is behind when it lies in the half of the sequence circle before `currentTurn`.
			while (!state.turnQueue.empty() && static_cast<uint8_t>(state.turnQueue.front().sequence - currentTurn) >= 128)
				state.turnQueue.pop_front();
		}
		if (state.turnQueue.empty())
			allThere = false;
	}
	if (!async && (!allThere || !OthersCanReach())) {
		for (uint8_t i = 0; i < SlotCount; ++i) {
			if (playerStates[i].connected && !playerStates[i].turnQueue.empty())
				status[i] |= TurnStatusActive;
		}
		return false;
	}
	for (uint8_t i = 0; i < SlotCount; ++i) {
		PeerTurnState &state = playerStates[i];
		if (!state.connected || state.turnQueue.empty())
			continue;
		if (!async && state.turnQueue.front().sequence != currentTurn)
			continue;
		state.deliveredTurn = state.turnQueue.front().value;
		state.turnQueue.pop_front();
		status[i] |= TurnStatusArrived | TurnStatusActive;
		size[i] = sizeof(int32_t);
		data[i] = reinterpret_cast<char *>(&state.deliveredTurn);
	}
	++currentTurn;
	return true;
}

bool base::SNetSendMessage(uint8_t playerId, const void *data, std::size_t size)
{
	if (playerId >= SlotCount && playerId != BroadcastPlayerId)
		std::abort();
	const auto *bytes = static_cast<const uint8_t *>(data);
	if (playerId == ownPlayer) {
		messageQueue.push_back({ ownPlayer, std::vector<uint8_t>(bytes, bytes + size) });
		return true;
	}
	return MakeAndSendLogged(packetFactory->make_packet<PT_MESSAGE>(ownPlayer, playerId, std::span<const uint8_t>(bytes, size)));
}

bool base::ReceiveMessage(uint8_t *sender, void **data, std::size_t *size)
{
	uint32_t now = Ticks();
	if (now == 0)
		now = 1;
	if (lastEchoRound == 0 || now - lastEchoRound > EchoInterval) {
		if (ownPlayer != BroadcastPlayerId) {
			for (uint8_t i = 0; i < SlotCount; ++i)
				(void)SendEchoRequest(i);
		}
		lastEchoRound = now;
	}
	Poll();
	if (messageQueue.empty())
		return false;
	lastMessage = std::move(messageQueue.front());
	messageQueue.pop_front();
	*sender = lastMessage.sender;
	*data = lastMessage.payload.data();
	*size = lastMessage.payload.size();
	return true;
}

NetResult<void> base::ScreenPacket(const packet &pkt) const
{
	if (IsStrayId(pkt.source()))
		return std::unexpected(InvalidPlayer("the source", pkt.source()));
	switch (pkt.kind()) {
	case PT_TURN:
		if (!IsSlot(pkt.source()))
			return std::unexpected(InvalidPlayer("the source of a turn", pkt.source()));
		break;
	case PT_CONNECT:
	case PT_DISCONNECT:
		if (const NetResult<uint8_t> player = pkt.newPlayer(); player && IsStrayId(*player))
			return std::unexpected(InvalidPlayer("newPlayer", *player));
		// Only one that may announce it drops us (`HandleDisconnect` ignores the others).
		if (pkt.kind() == PT_DISCONNECT && *pkt.newPlayer() == ownPlayer && MayAnnounceDeparture(pkt.source(), ownPlayer))
			return std::unexpected(NetError("We were dropped by the owner?", NetErrorMalformed));
		break;
	case PT_JOIN_ACCEPT: {
		// Only an accept of the own join changes anything; it must name a slot and carry a whole game info.
		const NetResult<uint32_t> cookie = pkt.cookie();
		if (ownPlayer != BroadcastPlayerId || !cookie || *cookie != ownCookie)
			break;
		if (const NetResult<uint8_t> player = pkt.newPlayer(); player && !IsSlot(*player))
			return std::unexpected(InvalidPlayer("newPlayer", *player));
		if (const NetResult<const std::vector<uint8_t> *> info = pkt.info(); info && (*info)->size() != 40)
			return std::unexpected(NetError(fmt::format("Invalid game info of {} bytes in the join accept", (*info)->size()), NetErrorMalformed));
		break;
	}
	default:
		break;
	}
	return {};
}

NetResult<void> base::DispatchPacket(packet &pkt)
{
	if (NetResult<void> screened = ScreenPacket(pkt); !screened)
		return screened;
	if (IsSlot(pkt.source()) && !playerStates[pkt.source()].connected) {
		MarkConnected(pkt.source());
		if (NetResult<void> sent = SendQueuedTurnsTo(pkt.source()); !sent)
			return sent;
	}
	switch (pkt.kind()) {
	case PT_MESSAGE: {
		const NetResult<const std::vector<uint8_t> *> message = pkt.message();
		if (!message)
			return std::unexpected(message.error());
		messageQueue.push_back({ pkt.source(), **message });
		return {};
	}
	case PT_TURN:
		return HandleTurn(pkt);
	case PT_JOIN_ACCEPT:
		return HandleAccept(pkt);
	case PT_CONNECT: {
		const NetResult<uint8_t> player = pkt.newPlayer();
		if (!player)
			return std::unexpected(player.error());
		if (IsSlot(*player))
			(void)SendQueuedTurnsOnce(*player);
		return {};
	}
	case PT_DISCONNECT:
		return HandleDisconnect(pkt);
	case PT_ECHO_REQUEST:
		return HandleEchoRequest(pkt);
	case PT_ECHO_REPLY: {
		const uint32_t now = Ticks();
		if (IsSlot(pkt.source())) {
			const NetResult<uint32_t> time = pkt.time();
			if (!time)
				return std::unexpected(time.error());
			playerStates[pkt.source()].echoLatency = now - *time;
		}
		return {};
	}
	default:
		return {};
	}
}

NetResult<void> base::HandleAccept(packet &pkt)
{
	if (ownPlayer != BroadcastPlayerId)
		return {};
	if (const NetResult<uint32_t> cookie = pkt.cookie(); cookie && *cookie == ownCookie) {
		const NetResult<uint8_t> player = pkt.newPlayer();
		if (!player)
			return std::unexpected(player.error());
		ownPlayer = *player;
		(void)SendQueuedTurnsOnce(ownPlayer);
		// The owner's turns may have come before the accept.
		TakeOwnersNumbering();
	}
	// An accept for another peer's cookie leaves the own id unassigned and its game info is not taken.
	if (ownPlayer == BroadcastPlayerId)
		return {};
	const NetResult<const std::vector<uint8_t> *> info = pkt.info();
	if (!info)
		return std::unexpected(info.error());
	if (**info != gameInfo) {
		gameInfo = **info;
		NetEvent event { NetEventGameCreated, ownPlayer, gameInfo.data(), static_cast<uint32_t>(gameInfo.size()) };
		RaiseNetworkEvent(&event);
	}
	return {};
}

NetResult<void> base::HandleDisconnect(packet &pkt, bool ownDrop)
{
	const NetResult<uint8_t> player = pkt.newPlayer();
	if (!player)
		return std::unexpected(player.error());
	if (!IsSlot(*player) || !playerStates[*player].connected)
		return {};
	if (!ownDrop && !MayAnnounceDeparture(pkt.source(), *player)) {
		LogInfo("Ignored the departure of player {} announced by player {}", *player, pkt.source());
		return {};
	}
	const NetResult<uint32_t> reason = pkt.leaveInfo();
	if (!reason)
		return std::unexpected(reason.error());
	uint32_t reasonValue = *reason;
	NetEvent event { NetEventPlayerLeft, *player, &reasonValue, sizeof(reasonValue) };
	RaiseNetworkEvent(&event);
	DisconnectPeer(*player);
	// What a player sent before a departure that every peer is told of reaches every lockstep peer alike, so
	// it is kept for the game to read, as the peers that read it before the departure came did; only a player
	// this peer drops itself is heard no more. In the host-authoritative mode only the authority's world
	// counts, and a departed player's unread inputs go with it.
	if (ownDrop || IsAsyncMode())
		std::erase_if(messageQueue, [leaving = *player](const QueuedMessage &message) { return message.sender == leaving; });
	playerStates[*player].connected = false;
	playerStates[*player].turnQueue.clear();
	return {};
}

NetResult<void> base::HandleEchoRequest(packet &pkt)
{
	if (ownPlayer == BroadcastPlayerId)
		return {};
	const NetResult<uint32_t> time = pkt.time();
	if (!time)
		return std::unexpected(time.error());
	return MakeAndSend(packetFactory->make_packet<PT_ECHO_REPLY>(ownPlayer, pkt.source(), *time));
}

void base::RaiseNetworkEvent(NetEvent *event)
{
	const NetEventHandler handler = eventHandlers[static_cast<uint8_t>(event->eventId)];
	if (handler != nullptr)
		handler(event);
}

bool base::GetProviderCaps(NetCaps *caps)
{
	*caps = NetCaps { 0, 0, 512, 0, 4, 1000000, 0, 10, 2 };
	return true;
}

bool base::SNetRegisterEventHandler(uint8_t eventKind, NetEventHandler handler)
{
	eventHandlers[eventKind] = handler;
	return true;
}

bool base::UnregisterEventHandler(uint8_t eventKind)
{
	eventHandlers.erase(eventKind);
	return true;
}

bool base::LeaveGame(uint32_t reason)
{
	if (!MakeAndSendLogged(packetFactory->make_packet<PT_DISCONNECT>(ownPlayer, BroadcastPlayerId, ownPlayer, reason)))
		return false;
	ownPlayer = BroadcastPlayerId;
	return true;
}

bool base::SNetDropPlayer(uint8_t playerId, uint32_t flags)
{
	NetResult<PacketPtr> pkt = packetFactory->make_packet<PT_DISCONNECT>(ownPlayer, BroadcastPlayerId, playerId, flags);
	if (!pkt) {
		LogError("make_packet: {}", pkt.error().message());
		return false;
	}
	DisconnectPeer(playerId);
	if (NetResult<void> sent = send(**pkt); !sent) {
		LogError("send: {}", sent.error().message());
		return false;
	}
	NetResult<void> handled = ScreenPacket(**pkt);
	if (handled)
		handled = HandleDisconnect(**pkt, true);
	if (!handled) {
		LogError("SNetDropPlayer: {}", handled.error().message());
		return false;
	}
	return true;
}

bool base::GetOwnerTurnsWaiting(uint32_t *turns)
{
	Poll();
	*turns = 0;
	for (const PeerTurnState &state : playerStates) {
		if (state.connected) {
			*turns = static_cast<uint32_t>(state.turnQueue.size());
			break;
		}
	}
	return true;
}

bool base::SNetGetTurnsInTransit(uint32_t *turns)
{
	*turns = IsSlot(ownPlayer) ? static_cast<uint32_t>(playerStates[ownPlayer].turnQueue.size()) : 0;
	return true;
}

void base::SetupGameInfo(std::vector<uint8_t> info)
{
	gameInfo = std::move(info);
}

void base::Poll()
{
	if (NetResult<void> polled = PollTransport(); !polled)
		LogVerbose("Error polling network: {}", polled.error().message());
}

void base::SetupPassword(std::string password)
{
	packetFactory = std::make_unique<packet_factory>(password);
}

void base::ClearPassword()
{
	packetFactory = std::make_unique<packet_factory>();
}

NetLatencies base::GetLatencies(uint8_t playerId)
{
	return { IsSlot(playerId) ? playerStates[playerId].echoLatency : 0, std::nullopt, std::nullopt };
}

} // namespace morvellian::net
