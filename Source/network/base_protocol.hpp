/*
 * Runs hosting, searching and joining on one receive loop, ReceivePackets, which sorts packets
 * into game list entries, join requests, introductions and game packets for the base's
 * DispatchPacket. The waiting methods have no other source of progress: they pump that loop and
 * watch the game list or ownPlayer change. The shared state is the peer slots, whose endpoint and
 * queue decide whether a packet is dropped, held or sent, and hostEndpoint, which stands for the
 * host until its join accept gives it a slot. Blocking happens in create and join alone, through
 * bounded rounds of sleep.
 */
#pragma once
// The serverless back end: every player talks to every other directly over a transport P (the relay of
// lobby games). A game is found by broadcasting an info request, which the lowest-numbered member answers
// with the game info, the players' names and the game's name; the joiner then asks that member to join, and
// it picks the joiner's id, introduces the joiner and the other members to each other with PT_CONNECT and
// accepts the join. Packets for a peer not yet heard from wait in its queue; echo packets pass it and go
// out at once, so the queue never holds back the greeting.
//
// P offers `endpoint_t` (a small value, zero meaning none) with static `Serialize` and `Deserialize`,
// `IsNetworkOnline`, `peers_ready`, `Send`, `SendDatagram`, `BroadcastDatagram`, `Receive`, `NextClosedPeer`,
// `Disconnect`, `IsPeerConnected`, `PeerLatency`, `IsPeerRelayed` and `DefaultGameName`.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/base.hpp"
#include "utils/log.hpp"

namespace morvellian::net {

inline constexpr uint8_t PeerTableSize = 4;
inline constexpr size_t PlayerNameFieldSize = 32;
inline constexpr size_t GameInfoSize = 40;
/// The game info and four name fields; the game's name follows.
inline constexpr size_t InfoReplyMinimumSize = GameInfoSize + PeerTableSize * PlayerNameFieldSize;
// A round sleeps 10 ms, so 500 rounds last at least about 5 seconds and 1500 about 15, plus the
// work done in them.
inline constexpr int NetworkOnlineRounds = 500;
inline constexpr int FindGameHostRounds = 1500;
inline constexpr int JoinAcceptRounds = 500;
inline constexpr uint32_t PeerPollDelayMs = 10;

/// The name of an active player for info replies, empty for an inactive one. The game installs it; without
/// one every name is empty. Returns the previous query.
using PeerNameQuery = std::string (*)(uint8_t playerId);
PeerNameQuery SetPeerNameQuery(PeerNameQuery query);
[[nodiscard]] std::string PeerPlayerName(uint8_t playerId);

/// The info payload of a PT_INFO_REPLY: the game info, four zero-padded name fields, the game's name.
[[nodiscard]] std::vector<uint8_t> BuildInfoReply(std::span<const uint8_t> gameInfo, const std::array<std::string, PeerTableSize> &names, std::string_view gameName);
struct InfoReply {
	std::array<uint8_t, GameInfoSize> gameInfo {};
	// Holds the non-empty names in slot order; the index is not the player id.
	std::vector<std::string> playerNames;
	std::string gameName;
};
/// None for a payload under 168 bytes or whose game info does not begin with the size 40.
[[nodiscard]] std::optional<InfoReply> ReadInfoReply(std::span<const uint8_t> payload);

template <typename P>
class base_protocol : public base {
public:
	using endpoint_t = typename P::endpoint_t;

	// Blocks until the transport is online, then takes slot 0 without asking anyone. Returns 0, or
	// -1 with the SDL error set.
	int create(std::string addrstr) override
	{
		gameName = std::move(addrstr);
		isHost = true;
		NetResult<void> result = AwaitNetworkOnline();
		if (result) {
			ownPlayer = 0;
			result = SendQueuedTurnsOnce(0);
		}
		if (!result)
			return Fail(result.error());
		return ownPlayer;
	}

	// Blocks through three waits in turn: network online, host found, join accepted. Each has its
	// own limit, and a failure in one returns -1 with the SDL error set and skips the rest.
	int join(std::string addrstr) override
	{
		gameName = std::move(addrstr);
		isHost = false;
		if (NetResult<void> online = AwaitNetworkOnline(); !online)
			return Fail(online.error());
		FindGameHost();
		if (hostEndpoint == endpoint_t {}) {
			SDL_SetError("%s", "Timeout waiting for response from game host");
			return -1;
		}
		if (NetResult<void> accepted = AwaitJoinAccept(); !accepted)
			return Fail(accepted.error());
		return ownPlayer == BroadcastPlayerId ? -1 : ownPlayer;
	}

	bool LeaveGame(uint32_t reason) override
	{
		const bool result = base::LeaveGame(reason);
		// One more receive pass after the base has left: it handles what had already arrived and
		// empties the slots of links the transport reports closed.
		ReceivePackets();
		return result;
	}

	std::string MakeDefaultGameName() override { return transport.DefaultGameName(); }

	bool SendInfoRequest() override
	{
		const auto ready = transport.peers_ready();
		if (!ready)
			return false;
		NetResult<PacketPtr> made = packetFactory->make_packet<PT_INFO_REQUEST>(BroadcastPlayerId, MasterPlayerId);
		if (!made) {
			LogError("make_packet: {}", made.error().message());
			return false;
		}
		(void)transport.BroadcastDatagram(PacketWireData(**made));
		return true;
	}

	void ClearGameList() override { gameList.clear(); }

	std::vector<NetGameListEntry> GetGameList() override
	{
		// Replies enter gameList through the receive loop, so waiting packets are taken in before
		// the list is copied.
		ReceivePackets();
		// The map keeps its names in ascending byte order.
		std::vector<NetGameListEntry> entries;
		for (const auto &[name, game] : gameList) {
			NetGameListEntry entry;
			entry.name = name;
			entry.gameInfo = game.gameInfo;
			entry.playerNames = game.playerNames;
			entry.providerLatency = transport.PeerLatency(game.endpoint);
			entry.relayed = transport.IsPeerRelayed(game.endpoint);
			entries.push_back(std::move(entry));
		}
		return entries;
	}

	NetLatencies GetLatencies(uint8_t playerId) override
	{
		NetLatencies latencies = base::GetLatencies(playerId);
		// For an id outside the table the base's values are returned unchanged, since there is no
		// slot to read an endpoint from.
		if (playerId < PeerTableSize) {
			latencies.providerLatency = transport.PeerLatency(peerSlots[playerId].endpoint);
			latencies.relayed = transport.IsPeerRelayed(peerSlots[playerId].endpoint);
		}
		return latencies;
	}

	NetResult<void> PollTransport() override
	{
		ReceivePackets();
		return {};
	}

	// A broadcast tries each slot that has an endpoint and logs a failed send, so one bad link
	// does not keep the packet from the others, and the caller sees success. A packet for one
	// player passes the transport's error back instead.
	NetResult<void> send(packet &pkt) override
	{
		const uint8_t destination = pkt.destination();
		if (destination == BroadcastPlayerId) {
			for (uint8_t player = 0; player < PeerTableSize; player++) {
				PeerSlot &slot = peerSlots[player];
				if (slot.endpoint == endpoint_t {})
					continue;
				if (slot.pendingPackets && !IsEcho(pkt)) {
					slot.pendingPackets->push_back(PacketWireData(pkt));
					continue;
				}
				if (NetResult<void> sent = transport.Send(slot.endpoint, PacketWireData(pkt)); !sent)
					LogError("Failed to send packet {} to player {}: {}", static_cast<unsigned>(pkt.kind()), static_cast<unsigned>(player), sent.error().message());
			}
			return {};
		}
		if (destination >= PeerTableSize)
			return std::unexpected(NetError("Invalid player ID", NetErrorMalformed));
		// A packet to the own id is dropped and counts as sent; nothing loops back through the
		// transport.
		if (destination == ownPlayer)
			return {};
		return SendToPlayer(destination, pkt);
	}

	// Frees the slot, so AdmitJoiningPlayer can give it to a later joiner, and discards packets
	// still queued. The transport is told first because the endpoint it needs is cleared next. The
	// base's turn state for the player is not touched here.
	void DisconnectPeer(uint8_t playerId) override
	{
		if (playerId >= PeerTableSize)
			return;
		PeerSlot &slot = peerSlots[playerId];
		transport.Disconnect(slot.endpoint);
		slot.endpoint = {};
		slot.pendingPackets.reset();
	}

	bool IsHost() override { return isHost; }

protected:
	// A zero endpoint means a free slot. A null pendingPackets means packets go straight out,
	// while a queue that exists, even an empty one, holds back all but echo packets until
	// DrainSendQueue removes it.
	struct PeerSlot {
		endpoint_t endpoint {};
		std::unique_ptr<std::deque<std::vector<uint8_t>>> pendingPackets;
	};
	struct KnownGame {
		std::array<uint8_t, GameInfoSize> gameInfo {};
		std::vector<std::string> playerNames;
		endpoint_t endpoint {};
	};

	static bool IsEcho(const packet &pkt) { return pkt.kind() == PT_ECHO_REQUEST || pkt.kind() == PT_ECHO_REPLY; }

	int Fail(const NetError &error)
	{
		const std::string_view message = error.message();
		// The message is a string_view, which need not end in a zero, so its length is passed
		// along; going through a format also keeps percent signs in it from being interpreted.
		SDL_SetError("%.*s", static_cast<int>(message.size()), message.data());
		return -1;
	}

	// An error from the transport ends the wait at once; merely not being online yet costs a
	// round, up to 500 of them.
	NetResult<void> AwaitNetworkOnline()
	{
		for (int round = 0; round < NetworkOnlineRounds; round++) {
			auto online = transport.IsNetworkOnline();
			if (!online)
				return std::unexpected(online.error());
			if (*online)
				return {};
			SDL_Delay(PeerPollDelayMs);
		}
		return std::unexpected(NetError("Timeout waiting for ZeroTier network initialization", NetErrorMalformed));
	}

	// Leaves the result in hostEndpoint, zero when no game of that name turned up. The list is
	// looked at before asking, so a game listed by an earlier search is taken without a new
	// request. Requests are repeated each round because they go out as datagrams and one may be
	// lost.
	void FindGameHost()
	{
		hostEndpoint = {};
		for (int round = 0; round < FindGameHostRounds; round++) {
			if (const auto game = gameList.find(gameName); game != gameList.end()) {
				hostEndpoint = game->second.endpoint;
				return;
			}
			SendInfoRequest();
			ReceivePackets();
			SDL_Delay(PeerPollDelayMs);
		}
	}

	// Sends one join request and then waits for the receive loop to change ownPlayer, which
	// happens when the accept is dispatched. The fresh cookie travels in the request and the host
	// copies it into the accept, tying the answer to this attempt.
	NetResult<void> AwaitJoinAccept()
	{
		ownCookie = NewCookie();
		NetResult<PacketPtr> made = packetFactory->make_packet<PT_JOIN_REQUEST>(BroadcastPlayerId, MasterPlayerId, ownCookie, std::span<const uint8_t>(gameInfo));
		if (!made)
			return std::unexpected(made.error());
		if (NetResult<void> sent = transport.Send(hostEndpoint, PacketWireData(**made)); !sent)
			return sent;
		for (int round = 0; round < JoinAcceptRounds; round++) {
			ReceivePackets();
			if (ownPlayer != BroadcastPlayerId)
				return {};
			SDL_Delay(PeerPollDelayMs);
		}
		return std::unexpected(NetError("Timeout waiting to join game", NetErrorMalformed));
	}

	void ReceivePackets()
	{
		endpoint_t sender {};
		std::vector<uint8_t> bytes;
		// A packet that cannot be parsed or handled costs its sender the transport link, but the
		// loop goes on with the next one. Handlers that merely ignore a packet return success and
		// leave the link alone.
		while (transport.Receive(sender, bytes)) {
			NetResult<void> handled = [&]() -> NetResult<void> {
				NetResult<PacketPtr> pkt = packetFactory->ParsePacket(std::move(bytes));
				if (!pkt)
					return std::unexpected(pkt.error());
				return HandleReceivedPacket(**pkt, sender);
			}();
			if (!handled) {
				transport.Disconnect(sender);
				LogInfo("{}", handled.error().message());
			}
			bytes.clear();
		}
		endpoint_t closed {};
		// Closed links are handled after the packets: emptying a slot earlier would make the
		// peer's last packets look as if they came from an unrecognized endpoint.
		while (transport.NextClosedPeer(closed)) {
			for (uint8_t player = 0; player < PeerTableSize; player++) {
				if (peerSlots[player].endpoint == closed) {
					DisconnectPeer(player);
					break;
				}
			}
		}
	}

	NetResult<void> HandleReceivedPacket(packet &pkt, const endpoint_t &sender)
	{
		if (pkt.kind() != PT_INFO_REPLY || pkt.source() != BroadcastPlayerId || pkt.destination() != MasterPlayerId)
			return HandleGamePacket(pkt, sender);
		NetResult<const std::vector<uint8_t> *> info = pkt.info();
		if (!info)
			return std::unexpected(info.error());
		std::optional<InfoReply> reply = ReadInfoReply(**info);
		// An unreadable reply is ignored rather than returned as an error, which would disconnect
		// the sender.
		if (!reply)
			return {};
		// Games are keyed by name, so a later reply under the same name replaces the info, the
		// players and the endpoint to join.
		gameList[reply->gameName] = KnownGame { reply->gameInfo, std::move(reply->playerNames), sender };
		return {};
	}

	// Sorts by source: first requests from peers without an id, then introductions, then packets
	// from players, whose sender must match the endpoint in the slot they claim. What does not fit
	// is dropped without an error, so the sender keeps its link.
	NetResult<void> HandleGamePacket(packet &pkt, const endpoint_t &sender)
	{
		const uint8_t source = pkt.source();
		if (source == BroadcastPlayerId && pkt.destination() == MasterPlayerId) {
			if (pkt.kind() == PT_JOIN_REQUEST)
				return AdmitJoiningPlayer(pkt, sender);
			// A peer with no id and no filled slots gets 255 from LowestActivePlayer too, equal to
			// its own id; the first test keeps it from answering.
			if (pkt.kind() == PT_INFO_REQUEST && ownPlayer != BroadcastPlayerId && ownPlayer == LowestActivePlayer())
				return SendInfoReply(sender);
			return {};
		}
		if (source == MasterPlayerId && pkt.kind() == PT_CONNECT)
			return HandleConnect(pkt, sender);
		if (source >= PeerTableSize) {
			LogDebug("Invalid packet: packet source ({}) >= MAX_PLRS", source);
			return {};
		}
		// The host has no slot here before its accept, so it is recognized by hostEndpoint
		// instead. The slot is filled before the queued turns are sent, because a packet to a slot
		// without an endpoint is dropped. With hostEndpoint cleared, the host's later packets are
		// checked against its slot like anyone's.
		if (sender == hostEndpoint && pkt.kind() == PT_JOIN_ACCEPT) {
			peerSlots[source].endpoint = sender;
			if (NetResult<void> sent = SendQueuedTurnsOnce(source); !sent)
				return sent;
			hostEndpoint = {};
		} else if (sender != peerSlots[source].endpoint) {
			LogDebug("Invalid packet: packet source ({}) received from unrecognized endpoint", source);
			return {};
		}
		if (pkt.destination() != ownPlayer && pkt.destination() != BroadcastPlayerId)
			return {};
		const uint8_t ownBefore = ownPlayer;
		if (NetResult<void> dispatched = DispatchPacket(pkt); !dispatched)
			return dispatched;
		if (ownPlayer == BroadcastPlayerId)
			return {};
		// This packet gave the own id. Introductions received before it could not start a
		// handshake, which compares ids, so the echo requests for the slots filled so far go out
		// now.
		if (ownBefore == BroadcastPlayerId) {
			for (uint8_t player = 0; player < PeerTableSize; player++) {
				const endpoint_t &endpoint = peerSlots[player].endpoint;
				if (endpoint == endpoint_t {} || !(ownPlayer < player || transport.IsPeerConnected(endpoint)))
					continue;
				if (NetResult<void> sent = SendEchoRequest(player); !sent)
					return sent;
			}
		}
		// The peer has now been heard from, so what waited for it can go. Without an own id the
		// method returns earlier and the queue stays.
		DrainSendQueue(source);
		return {};
	}

	NetResult<void> HandleConnect(packet &pkt, const endpoint_t &sender)
	{
		// The sender may be the host, still held in hostEndpoint during a join, or a member
		// already in a slot.
		if (!IsKnownEndpoint(sender)) {
			LogDebug("Invalid packet: PT_CONNECT received from unrecognized endpoint");
			return {};
		}
		NetResult<uint8_t> newPlayer = pkt.newPlayer();
		if (!newPlayer)
			return std::unexpected(newPlayer.error());
		// Ids outside the peer table would write past it: refused like any bad packet.
		if (*newPlayer >= PeerTableSize)
			return std::unexpected(NetError("Invalid packet: PT_CONNECT for a player id >= MAX_PLRS", NetErrorMalformed));
		NetResult<const std::vector<uint8_t> *> info = pkt.info();
		if (!info)
			return std::unexpected(info.error());
		NetResult<endpoint_t> endpoint = P::Deserialize(**info);
		if (!endpoint)
			return std::unexpected(endpoint.error());
		PeerSlot &slot = peerSlots[*newPlayer];
		slot.endpoint = *endpoint;
		// The queue must exist before the queued turns are sent, so that they wait in it instead
		// of going to a peer not yet heard from.
		slot.pendingPackets = std::make_unique<std::deque<std::vector<uint8_t>>>();
		if (NetResult<void> sent = SendQueuedTurnsOnce(*newPlayer); !sent)
			return sent;
		// Without an own id the handshake waits for the join accept.
		if (ownPlayer != BroadcastPlayerId)
			return StartPeerHandshake(*newPlayer);
		return {};
	}

	NetResult<void> SendInfoReply(const endpoint_t &sender)
	{
		std::array<std::string, PeerTableSize> names;
		for (uint8_t player = 0; player < PeerTableSize; player++)
			names[player] = PeerPlayerName(player);
		const std::vector<uint8_t> payload = BuildInfoReply(gameInfo, names, gameName);
		NetResult<PacketPtr> made = packetFactory->make_packet<PT_INFO_REPLY>(BroadcastPlayerId, MasterPlayerId, std::span<const uint8_t>(payload));
		if (!made)
			return std::unexpected(made.error());
		(void)transport.SendDatagram(sender, PacketWireData(**made));
		return {};
	}

	// Gives the joiner the lowest free slot. With members 0 (this peer) and 1, the joiner becomes
	// 2: member 1 is told of 2, the joiner is told of 1, then comes the accept and last the queued
	// turns. In a full game the request gets no answer and the joiner's wait runs out.
	NetResult<void> AdmitJoiningPlayer(packet &request, const endpoint_t &sender)
	{
		uint8_t newPlayer = PeerTableSize;
		for (uint8_t player = 0; player < PeerTableSize; player++) {
			// The own slot holds no endpoint and would look free, so it is excluded by id.
			if (player != ownPlayer && peerSlots[player].endpoint == endpoint_t {}) {
				newPlayer = player;
				break;
			}
		}
		if (newPlayer == PeerTableSize)
			return {};
		peerSlots[newPlayer].endpoint = sender;
		peerSlots[newPlayer].pendingPackets = std::make_unique<std::deque<std::vector<uint8_t>>>();
		if (NetResult<void> sent = SendQueuedTurnsOnce(newPlayer); !sent)
			return sent;
		const std::vector<uint8_t> senderBytes = P::Serialize(sender);
		for (uint8_t player = 0; player < PeerTableSize; player++) {
			if (player == ownPlayer || player == newPlayer || peerSlots[player].endpoint == endpoint_t {})
				continue;
			if (NetResult<void> sent = SendMade(peerSlots[player].endpoint, packetFactory->make_packet<PT_CONNECT>(MasterPlayerId, BroadcastPlayerId, newPlayer, std::span<const uint8_t>(senderBytes))); !sent)
				return sent;
			const std::vector<uint8_t> memberBytes = P::Serialize(peerSlots[player].endpoint);
			if (NetResult<void> sent = SendMade(sender, packetFactory->make_packet<PT_CONNECT>(MasterPlayerId, BroadcastPlayerId, player, std::span<const uint8_t>(memberBytes))); !sent)
				return sent;
		}
		NetResult<uint32_t> cookie = request.cookie();
		if (!cookie)
			return std::unexpected(cookie.error());
		// The accept follows the introductions, so the joiner's slots can be filled by the time it
		// learns its id. It goes directly to the transport, past the joiner's queue, which is
		// drained afterwards: until the accept is handled, the joiner does not recognize this
		// peer's turns.
		if (NetResult<void> sent = SendMade(sender, packetFactory->make_packet<PT_JOIN_ACCEPT>(ownPlayer, BroadcastPlayerId, *cookie, newPlayer, std::span<const uint8_t>(gameInfo))); !sent)
			return sent;
		DrainSendQueue(newPlayer);
		return {};
	}

	// The lower id opens the link, so both sides need not do so at once. When 1 and 2 are
	// introduced, 1 sends an echo request immediately, while 2 sends one here only if the
	// transport is already connected.
	NetResult<void> StartPeerHandshake(uint8_t player)
	{
		const endpoint_t &endpoint = peerSlots[player].endpoint;
		if (endpoint != endpoint_t {} && (ownPlayer < player || transport.IsPeerConnected(endpoint)))
			return SendEchoRequest(player);
		return {};
	}

	// A player without an endpoint is not an error: the packet is dropped and success returned.
	NetResult<void> SendToPlayer(uint8_t player, packet &pkt)
	{
		PeerSlot &slot = peerSlots[player];
		if (slot.endpoint == endpoint_t {})
			return {};
		if (slot.pendingPackets && !IsEcho(pkt)) {
			slot.pendingPackets->push_back(PacketWireData(pkt));
			return {};
		}
		return transport.Send(slot.endpoint, PacketWireData(pkt));
	}

	void DrainSendQueue(uint8_t player)
	{
		PeerSlot &slot = peerSlots[player];
		if (!slot.pendingPackets)
			return;
		// Packets go out in the order they were queued. One that fails is logged and lost, not
		// kept for another try; once the queue is gone, later packets are sent directly.
		for (const std::vector<uint8_t> &bytes : *slot.pendingPackets) {
			if (NetResult<void> sent = transport.Send(slot.endpoint, bytes); !sent)
				LogError("DrainSendQueue failed to send packet: {}", sent.error().message());
		}
		slot.pendingPackets.reset();
	}

	[[nodiscard]] bool IsKnownEndpoint(const endpoint_t &endpoint) const
	{
		// Free slots and an unset hostEndpoint are zero too, so a zero endpoint would otherwise
		// match them.
		if (endpoint == endpoint_t {})
			return false;
		if (endpoint == hostEndpoint)
			return true;
		return std::any_of(std::begin(peerSlots), std::end(peerSlots), [&](const PeerSlot &slot) { return slot.endpoint == endpoint; });
	}

	[[nodiscard]] uint8_t LowestActivePlayer() const
	{
		// Starts from the own id because the own slot has no endpoint. With own id 2 and endpoints
		// in slots 1 and 3 the result is 1.
		uint8_t lowest = ownPlayer;
		for (uint8_t player = 0; player < PeerTableSize; player++) {
			if (peerSlots[player].endpoint != endpoint_t {})
				lowest = std::min(lowest, player);
		}
		return lowest;
	}

	P transport;
	// Set from finding the host until its join accept is handled.
	endpoint_t hostEndpoint {};
	std::string gameName;
	std::map<std::string, KnownGame> gameList;
	PeerSlot peerSlots[PeerTableSize];
	bool isHost = false;

private:
	// Takes the result of make_packet unopened, so a failure to make the packet and a failure to
	// send it reach the caller the same way. It bypasses the slot queues.
	NetResult<void> SendMade(const endpoint_t &endpoint, NetResult<PacketPtr> made)
	{
		if (!made)
			return std::unexpected(made.error());
		return transport.Send(endpoint, PacketWireData(**made));
	}
};

} // namespace morvellian::net
