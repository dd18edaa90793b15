#pragma once
// The transport-independent engine of host-authoritative games. Slot 0 is the authority: it orders and
// applies every player's commands and streams the world state, cut into chunks, to the other slots; a client
// numbers and retransmits its commands, reassembles and verifies world states, and acknowledges them. Side
// messages travel unreliably or reliably (numbered, retransmitted, delivered in order). Commands, states and
// messages are opaque bytes; callbacks connect the engine to the transport and to the world code.
//
// Packets: a 12-byte header ("ANET", (kind << 8) | 7, the game tag), then the kind's body; every integer is
// 32-bit little-endian and a packet is 12..428 bytes long.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace morvellian {

namespace async {

/// One player input as the protocol carries it.
struct Command {
	/// Per-sender sequence, the first command is 1.
	uint32_t sequence = 0;
	/// The last world state the sender had applied when it issued the command (0 before the first).
	uint32_t baseState = 0;
	/// 1..384 bytes.
	std::vector<uint8_t> payload;
};

/// One complete world state.
struct State {
	/// The authority's tick at which the state was captured.
	uint32_t sequence = 0;
	/// Per slot, the last command of that player the authority had applied when it captured the state.
	std::array<uint32_t, 4> acknowledged {};
	std::vector<uint8_t> data;
};

} // namespace async

enum class AsyncPacketKind : uint8_t {
	Command = 1,
	StateChunk = 2,
	Message = 3,
	StateAck = 4,
	ReliableMessage = 5,
	ReliableAck = 6,
};

inline constexpr uint32_t AsyncPacketMagic = 0x54454E41; // "ANET"
inline constexpr uint8_t AsyncProtocolVersion = 7;
inline constexpr std::size_t AsyncHeaderSize = 12;
inline constexpr std::size_t AsyncMaxPayload = 384;
inline constexpr std::size_t AsyncMaxPacketSize = 428;
inline constexpr std::size_t AsyncMaxStateSize = 524288;
inline constexpr std::size_t AsyncMaxQueued = 128;
inline constexpr uint32_t AsyncWindow = 128;
inline constexpr uint32_t AsyncRetryMs = 100;
inline constexpr int AsyncPerTickLimit = 16;
inline constexpr uint8_t AsyncBroadcast = 255;

/// Transmits one packet; destination 255 means every other connected player.
using AsyncSendFn = std::function<void(uint8_t destination, std::span<const uint8_t> bytes)>;
/// Applies a complete world state; `pending` holds the local commands the state does not cover, oldest first.
using AsyncApplyStateFn = std::function<void(const async::State &state, std::span<const async::Command> pending)>;
/// Applies one player's command at the authority.
using AsyncApplyCommandFn = std::function<void(uint8_t slot, const async::Command &command, uint32_t effectiveTick)>;
/// Delivers an unreliable or reliable message.
using AsyncMessageFn = std::function<void(uint8_t sender, uint8_t kind, std::span<const uint8_t> payload)>;

class AsyncNetEngine;

/// What the camp screen and the co-op status read of the host-authoritative mode.
struct AsyncNetStatus {
	bool protocolOn = false;
	/// Also true when the mode is off.
	bool isAuthority = true;
	bool engineActive = false;
	uint32_t currentTick = 0;
	uint32_t lastWorldTick = 0;
	uint32_t pendingCommands = 0;
	uint64_t worldsApplied = 0;
	uint64_t commandResends = 0;
};

/// The status of the engine and the client's counters of applied worlds.
[[nodiscard]] AsyncNetStatus DescribeAsyncNet(const AsyncNetEngine &engine, bool protocolOn, uint32_t lastWorldTick, uint64_t worldsApplied);

class AsyncNetEngine {
public:
	/// Replaces the whole engine by a fresh one for a game: active when `localId` is below 4.
	void Reset(uint8_t localId, uint32_t gameTag);

	/// Queues a local command (1..384 bytes); false when inactive, the payload does not fit, 128 commands are
	/// queued already or the sequences are used up.
	bool QueueCommand(std::span<const uint8_t> payload);
	/// Queues a reliable message to every active client (on the authority) or to the authority (on a client);
	/// false when inactive, the payload does not fit or the queue would hold more than 128 messages.
	bool QueueReliableMessage(uint8_t kind, std::span<const uint8_t> payload);
	/// Sends one message at once, never repeated: to everyone from the authority, to the authority from a client.
	bool SendUnreliableMessage(uint8_t kind, std::span<const uint8_t> payload, const AsyncSendFn &send);

	/// Transmits the commands (at most 16) and reliable messages that were never sent or are 100 ms old.
	void SendPending(uint32_t now, const AsyncSendFn &send);
	/// Authority: sends every active client its pending world state in chunks, capturing `state` for those
	/// whose previous one was acknowledged.
	void SendStates(std::span<const uint8_t> state, const AsyncSendFn &send);
	/// Authority: forgets the unacknowledged states of every slot that were captured before the current
	/// tick, so that the next `SendStates` captures the world anew (one captured in this tick is kept: its
	/// sequence cannot carry other data).
	void ForgetSentStates();
	/// Authority, once per game tick: advances the tick and applies up to 16 commands per slot in order.
	void ApplyQueuedCommands(const AsyncApplyCommandFn &applyCommand);

	/// Processes one received packet; true when accepted (recognised duplicates included).
	bool HandlePacket(uint8_t sender, std::span<const uint8_t> bytes, const AsyncSendFn &send,
	    const AsyncApplyStateFn &applyState, const AsyncMessageFn &onMessage);
	/// Marks a slot as taking part or not; a disconnected slot forgets its commands, pending state and queued
	/// messages, and one that was connected starts its sequences again at 1.
	void SetPeerConnected(uint8_t slot, bool connected);

	/// Copies of the queued local commands, oldest first.
	[[nodiscard]] std::vector<async::Command> PendingCommands() const;

	[[nodiscard]] bool IsActive() const { return active_; }
	[[nodiscard]] bool IsAuthority() const { return localId_ == 0; }
	[[nodiscard]] uint8_t LocalId() const { return localId_; }
	[[nodiscard]] uint32_t GameTag() const { return gameTag_; }
	[[nodiscard]] uint32_t Tick() const { return tick_; }
	/// The sequence the next local command gets.
	[[nodiscard]] uint32_t NextCommandSeq() const { return nextCommandSeq_; }
	[[nodiscard]] uint32_t AppliedStateSeq() const { return appliedStateSeq_; }
	[[nodiscard]] uint32_t AppliedCommandSeq(uint8_t slot) const { return slot < 4 ? appliedCommandSeq_[slot] : 0; }
	[[nodiscard]] bool PeerActive(uint8_t slot) const { return slot < 4 && peerActive_[slot] != 0; }
	[[nodiscard]] uint64_t ResentCommands() const { return resentCommands_; }
	[[nodiscard]] std::size_t QueuedMessageCount() const { return outgoingMessages_.size(); }
	[[nodiscard]] std::size_t StoredCommandCount(uint8_t slot) const { return slot < 4 ? incomingCommands_[slot].size() : 0; }

private:
	struct OutgoingCommand {
		async::Command command;
		uint32_t lastSend = 0;
		bool sent = false;
	};
	struct OutgoingMessage {
		uint8_t destination = 0;
		uint8_t kind = 0;
		uint32_t sequence = 0;
		std::vector<uint8_t> payload;
		uint32_t lastSend = 0;
		bool sent = false;
	};
	struct IncomingMessage {
		uint8_t kind = 0;
		std::vector<uint8_t> payload;
	};
	struct StateAssembly {
		uint32_t sequence = 0;
		uint32_t totalSize = 0;
		uint32_t hash = 0;
		std::array<uint32_t, 4> acknowledged {};
		std::vector<uint8_t> data;
		std::vector<bool> received;
		uint32_t chunksReceived = 0;
	};
	struct StateSlot {
		uint32_t sequence = 0;
		std::array<uint32_t, 4> acknowledged {};
		std::vector<uint8_t> data;
	};

	bool HandleCommand(uint8_t sender, std::span<const uint8_t> body);
	bool HandleStateChunk(uint8_t sender, std::span<const uint8_t> body, const AsyncSendFn &send, const AsyncApplyStateFn &applyState);
	bool HandleMessage(uint8_t sender, std::span<const uint8_t> body, const AsyncMessageFn &onMessage) const;
	bool HandleStateAck(uint8_t sender, std::span<const uint8_t> body);
	bool HandleReliableMessage(uint8_t sender, std::span<const uint8_t> body, const AsyncSendFn &send, const AsyncMessageFn &onMessage);
	bool HandleReliableAck(uint8_t sender, std::span<const uint8_t> body);
	[[nodiscard]] std::vector<uint8_t> Header(AsyncPacketKind kind) const;
	void SendStateAck(uint32_t sequence, const AsyncSendFn &send) const;

	uint8_t localId_ = 0;
	uint32_t gameTag_ = 0;
	uint32_t tick_ = 0;
	uint32_t nextCommandSeq_ = 1;
	uint32_t appliedStateSeq_ = 0;
	std::array<uint32_t, 4> appliedCommandSeq_ {};
	std::array<std::map<uint32_t, async::Command>, 4> incomingCommands_;
	std::deque<OutgoingCommand> outgoingCommands_;
	StateAssembly assembly_;
	std::array<uint8_t, 4> peerActive_ {};
	std::array<StateSlot, 4> stateSlots_;
	std::deque<OutgoingMessage> outgoingMessages_;
	std::array<uint32_t, 4> nextMessageSeq_ { 1, 1, 1, 1 };
	std::array<uint32_t, 4> deliveredMessageSeq_ {};
	std::array<std::map<uint32_t, IncomingMessage>, 4> incomingMessages_;
	uint64_t resentCommands_ = 0;
	bool active_ = true;
};

} // namespace morvellian
