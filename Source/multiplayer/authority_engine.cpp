/*
 * Keeps one game in step between the authority in slot 0 and its clients by numbering commands,
 * states and reliable messages and repeating them until they are acknowledged. A client's command
 * goes out through SendPending, is stored by HandleCommand and applied in order by
 * ApplyQueuedCommands; the state from SendStates then names the last applied command, so the
 * client drops what is covered and replays the rest. The authority must run ApplyQueuedCommands
 * before its first SendStates, because clients refuse a state captured at tick 0.
 */
#include "multiplayer/authority_engine.hpp"

#include <algorithm>
#include <optional>

#include "utils/endian.hpp"
#include "utils/fnv1a.hpp"

namespace morvellian {

namespace {

void AppendLE32(std::vector<uint8_t> &out, uint32_t value)
{
	const std::size_t at = out.size();
	out.resize(at + 4);
	WriteLE32(out.data() + at, value);
}

void AppendBytes(std::vector<uint8_t> &out, std::span<const uint8_t> bytes)
{
	out.insert(out.end(), bytes.begin(), bytes.end());
}

bool PayloadFits(std::span<const uint8_t> payload)
{
	return !payload.empty() && payload.size() <= AsyncMaxPayload;
}

/// Reads the fields of a packet body in order; a field that does not fit makes the reader fail.
class BodyReader {
public:
	explicit BodyReader(std::span<const uint8_t> body)
	    : body_(body)
	{
	}

	// When fewer than 4 bytes are left the position stays put, so later reads fail too. at_ never
	// passes the end of the body, which keeps the subtraction from wrapping.
	std::optional<uint32_t> U32()
	{
		if (body_.size() - at_ < 4)
			return std::nullopt;
		const uint32_t value = ReadLE32(body_.data() + at_);
		at_ += 4;
		return value;
	}

	[[nodiscard]] std::span<const uint8_t> Rest() const { return body_.subspan(at_); }

private:
	std::span<const uint8_t> body_;
	std::size_t at_ = 0;
};

} // namespace

// Assigning a fresh engine drops queues, counters and half-built states together, so nothing from
// an earlier game can match the new numbering.
void AsyncNetEngine::Reset(uint8_t localId, uint32_t gameTag)
{
	*this = AsyncNetEngine {};
	localId_ = localId;
	gameTag_ = gameTag;
	active_ = localId < 4;
}

// A StateChunk gives (2 << 8) | 7 = 0x0207, stored as bytes 07 02 00 00, which is why HandlePacket
// finds the version at byte 4 and the kind at byte 5.
std::vector<uint8_t> AsyncNetEngine::Header(AsyncPacketKind kind) const
{
	std::vector<uint8_t> out;
	out.reserve(AsyncMaxPacketSize);
	AppendLE32(out, AsyncPacketMagic);
	AppendLE32(out, (static_cast<uint32_t>(kind) << 8) | AsyncProtocolVersion);
	AppendLE32(out, gameTag_);
	return out;
}

bool AsyncNetEngine::QueueCommand(std::span<const uint8_t> payload)
{
	// The last number is never issued, so the counter cannot wrap to 0, a sequence HandleCommand
	// refuses.
	if (!active_ || !PayloadFits(payload) || outgoingCommands_.size() >= AsyncMaxQueued || nextCommandSeq_ == 0xFFFFFFFFU)
		return false;
	OutgoingCommand queued;
	queued.command.sequence = nextCommandSeq_++;
	queued.command.baseState = appliedStateSeq_;
	queued.command.payload.assign(payload.begin(), payload.end());
	outgoingCommands_.push_back(std::move(queued));
	return true;
}

// Each destination gets its own entry and numbering, because a receiver waits for gapless
// sequences. An active authority without active clients queues nothing and still returns true for
// a payload that fits.
bool AsyncNetEngine::QueueReliableMessage(uint8_t kind, std::span<const uint8_t> payload)
{
	if (!active_ || !PayloadFits(payload))
		return false;
	std::vector<uint8_t> destinations;
	if (IsAuthority()) {
		for (uint8_t slot = 1; slot < 4; ++slot) {
			if (peerActive_[slot] != 0)
				destinations.push_back(slot);
		}
	} else {
		destinations.push_back(0);
	}
	// Tested before anything is added, so the message is queued for every destination or for none:
	// 126 entries plus three clients make 129, and the call fails.
	if (destinations.size() + outgoingMessages_.size() > AsyncMaxQueued)
		return false;
	for (const uint8_t destination : destinations) {
		OutgoingMessage message;
		message.destination = destination;
		message.kind = kind;
		message.sequence = nextMessageSeq_[destination]++;
		message.payload.assign(payload.begin(), payload.end());
		outgoingMessages_.push_back(std::move(message));
	}
	return true;
}

bool AsyncNetEngine::SendUnreliableMessage(uint8_t kind, std::span<const uint8_t> payload, const AsyncSendFn &send)
{
	if (!active_ || !PayloadFits(payload))
		return false;
	std::vector<uint8_t> packet = Header(AsyncPacketKind::Message);
	AppendLE32(packet, kind);
	AppendBytes(packet, payload);
	send(IsAuthority() ? AsyncBroadcast : 0, packet);
	return true;
}

void AsyncNetEngine::SendPending(uint32_t now, const AsyncSendFn &send)
{
	if (!active_)
		return;
	int handled = 0;
	for (OutgoingCommand &queued : outgoingCommands_) {
		// Unsigned subtraction keeps the interval right when the clock wraps: a lastSend of
		// 0xFFFFFFF0 and a now of 0x54 give 100 ms, so the command is due.
		if (queued.sent && now - queued.lastSend < AsyncRetryMs)
			continue;
		if (handled == AsyncPerTickLimit)
			break;
		++handled;
		// A repeat changes nothing on the authority: try_emplace keeps the stored entry, and
		// ApplyQueuedCommands takes the command off the outgoing queue once it is applied.
		if (IsAuthority()) {
			// The authority's own inputs pass through the same ordered application as everyone else's.
			incomingCommands_[0].try_emplace(queued.command.sequence, queued.command);
		} else {
			std::vector<uint8_t> packet = Header(AsyncPacketKind::Command);
			AppendLE32(packet, queued.command.sequence);
			AppendLE32(packet, queued.command.baseState);
			AppendBytes(packet, queued.command.payload);
			send(0, packet);
		}
		if (queued.sent)
			++resentCommands_;
		queued.sent = true;
		queued.lastSend = now;
	}
	for (OutgoingMessage &message : outgoingMessages_) {
		if (message.sent && now - message.lastSend < AsyncRetryMs)
			continue;
		std::vector<uint8_t> packet = Header(AsyncPacketKind::ReliableMessage);
		AppendLE32(packet, message.sequence);
		AppendLE32(packet, message.kind);
		AppendBytes(packet, message.payload);
		send(message.destination, packet);
		message.sent = true;
		message.lastSend = now;
	}
}

// A captured state is repeated unchanged until it is acknowledged, forgotten or the peer
// disconnects, so a client can complete it from chunks of several passes.
void AsyncNetEngine::SendStates(std::span<const uint8_t> state, const AsyncSendFn &send)
{
	if (!active_ || !IsAuthority() || state.empty() || state.size() > AsyncMaxStateSize)
		return;
	for (uint8_t slot = 1; slot < 4; ++slot) {
		if (peerActive_[slot] == 0)
			continue;
		StateSlot &pending = stateSlots_[slot];
		// Empty data marks a free slot. The acknowledged numbers are captured together with the
		// bytes, so the state passed in has to include the commands applied so far.
		if (pending.data.empty()) {
			pending.sequence = tick_;
			pending.acknowledged = appliedCommandSeq_;
			pending.data.assign(state.begin(), state.end());
		}
		const uint32_t hash = Fnv1a32(pending.data);
		const auto total = static_cast<uint32_t>(pending.data.size());
		// A state of 1000 bytes goes out as 384, 384 and 232 bytes at offsets 0, 384 and 768. The
		// header's 12 bytes, eight words and a full chunk make 12 + 32 + 384 = 428, the packet
		// limit.
		for (uint32_t offset = 0; offset < total; offset += AsyncMaxPayload) {
			const uint32_t length = std::min<uint32_t>(AsyncMaxPayload, total - offset);
			std::vector<uint8_t> packet = Header(AsyncPacketKind::StateChunk);
			AppendLE32(packet, pending.sequence);
			AppendLE32(packet, total);
			AppendLE32(packet, offset);
			AppendLE32(packet, hash);
			for (const uint32_t acknowledged : pending.acknowledged)
				AppendLE32(packet, acknowledged);
			AppendBytes(packet, std::span<const uint8_t>(pending.data).subspan(offset, length));
			send(slot, packet);
		}
	}
}

void AsyncNetEngine::ApplyQueuedCommands(const AsyncApplyCommandFn &applyCommand)
{
	if (!active_ || !IsAuthority())
		return;
	++tick_;
	// Limits how far back a command can reach to four ticks. At tick 10 the floor is 6, so a
	// baseState of 3 becomes 6, 8 stays 8 and 12 becomes 10. The separate case for early ticks
	// keeps the subtraction from wrapping below 0.
	const uint32_t floor = tick_ <= 4 ? 0 : tick_ - 4;
	for (uint8_t slot = 0; slot < 4; ++slot) {
		std::map<uint32_t, async::Command> &stored = incomingCommands_[slot];
		for (int n = 0; n < AsyncPerTickLimit; ++n) {
			const auto next = stored.find(appliedCommandSeq_[slot] + 1);
			if (next == stored.end())
				break; // gaps are never skipped
			const async::Command command = std::move(next->second);
			stored.erase(next);
			const uint32_t effectiveTick = std::max(floor, std::min(tick_, command.baseState));
			applyCommand(slot, command, effectiveTick);
			appliedCommandSeq_[slot] = command.sequence;
		}
	}
	// The authority receives no state that would cover its own commands, so its queue is trimmed
	// here; clients trim theirs in HandleStateChunk.
	while (!outgoingCommands_.empty() && outgoingCommands_.front().command.sequence <= appliedCommandSeq_[localId_])
		outgoingCommands_.pop_front();
}

bool AsyncNetEngine::HandlePacket(uint8_t sender, std::span<const uint8_t> bytes, const AsyncSendFn &send,
    const AsyncApplyStateFn &applyState, const AsyncMessageFn &onMessage)
{
	// The length is checked before the header is read, and a sender below 4 lets the handlers
	// index their per-slot arrays directly.
	if (sender >= 4 || bytes.size() < AsyncHeaderSize || bytes.size() > AsyncMaxPacketSize)
		return false;
	if (!active_ || ReadLE32(bytes.data()) != AsyncPacketMagic || bytes[4] != AsyncProtocolVersion || ReadLE32(bytes.data() + 8) != gameTag_)
		return false;
	const std::span<const uint8_t> body = bytes.subspan(AsyncHeaderSize);
	switch (static_cast<AsyncPacketKind>(bytes[5])) {
	case AsyncPacketKind::Command:
		return HandleCommand(sender, body);
	case AsyncPacketKind::StateChunk:
		return HandleStateChunk(sender, body, send, applyState);
	case AsyncPacketKind::Message:
		return HandleMessage(sender, body, onMessage);
	case AsyncPacketKind::StateAck:
		return HandleStateAck(sender, body);
	case AsyncPacketKind::ReliableMessage:
		return HandleReliableMessage(sender, body, send, onMessage);
	case AsyncPacketKind::ReliableAck:
		return HandleReliableAck(sender, body);
	}
	return false;
}

bool AsyncNetEngine::HandleCommand(uint8_t sender, std::span<const uint8_t> body)
{
	if (!IsAuthority())
		return false;
	BodyReader reader(body);
	const std::optional<uint32_t> sequence = reader.U32();
	const std::optional<uint32_t> baseState = reader.U32();
	if (!sequence || !baseState || *sequence == 0 || !PayloadFits(reader.Rest()))
		return false;
	if (*sequence <= appliedCommandSeq_[sender])
		return true; // a duplicate of an applied command
	std::map<uint32_t, async::Command> &stored = incomingCommands_[sender];
	// With nothing applied yet, sequence 128 is still taken and 129 refused, which bounds what one
	// sender can make the authority store.
	if (*sequence - appliedCommandSeq_[sender] > AsyncWindow || stored.size() >= AsyncMaxQueued)
		return false;
	// A first accepted command is enough for SendStates to serve this slot, even without a call to
	// SetPeerConnected.
	peerActive_[sender] = 1;
	const std::span<const uint8_t> payload = reader.Rest();
	stored.try_emplace(*sequence, async::Command { *sequence, *baseState, { payload.begin(), payload.end() } });
	return true;
}

void AsyncNetEngine::SendStateAck(uint32_t sequence, const AsyncSendFn &send) const
{
	std::vector<uint8_t> packet = Header(AsyncPacketKind::StateAck);
	AppendLE32(packet, sequence);
	send(0, packet);
}

bool AsyncNetEngine::HandleStateChunk(uint8_t sender, std::span<const uint8_t> body, const AsyncSendFn &send,
    const AsyncApplyStateFn &applyState)
{
	if (IsAuthority() || sender != 0)
		return false;
	BodyReader reader(body);
	std::array<std::optional<uint32_t>, 8> fields;
	for (std::optional<uint32_t> &field : fields)
		field = reader.U32();
	if (std::any_of(fields.begin(), fields.end(), [](const std::optional<uint32_t> &field) { return !field; }))
		return false;
	const uint32_t sequence = *fields[0];
	const uint32_t total = *fields[1];
	const uint32_t offset = *fields[2];
	const uint32_t hash = *fields[3];
	const std::array<uint32_t, 4> acknowledged { *fields[4], *fields[5], *fields[6], *fields[7] };
	const std::span<const uint8_t> chunk = reader.Rest();

	// This state is already applied, so the earlier acknowledgement may have been lost; without
	// another one the authority would go on repeating the state.
	if (sequence == appliedStateSeq_ && sequence != 0) {
		SendStateAck(sequence, send);
		return true;
	}
	// The chunk must be exactly as long as its place demands: for a total of 1000, offset 768
	// takes 232 bytes and nothing else.
	if (sequence <= appliedStateSeq_ || total == 0 || total > AsyncMaxStateSize || offset >= total || offset % AsyncMaxPayload != 0
	    || chunk.size() != std::min<uint32_t>(AsyncMaxPayload, total - offset))
		return false;
	if (assembly_.sequence > sequence)
		return false;
	// A newer state abandons an unfinished older one. The first chunk to arrive, whatever its
	// offset, fixes the size, hash and acknowledgements the others must match. 1000 bytes need
	// (1000 + 383) / 384 = 3 chunks.
	if (assembly_.sequence < sequence) {
		assembly_ = StateAssembly {};
		assembly_.sequence = sequence;
		assembly_.totalSize = total;
		assembly_.hash = hash;
		assembly_.acknowledged = acknowledged;
		assembly_.data.assign(total, 0);
		assembly_.received.assign((total + AsyncMaxPayload - 1) / AsyncMaxPayload, false);
	}
	if (assembly_.totalSize != total || assembly_.hash != hash || assembly_.acknowledged != acknowledged)
		return false;
	const std::size_t index = offset / AsyncMaxPayload;
	// Repeated chunks are normal when a state is resent; counting one twice would end the assembly
	// with a hole in the data.
	if (!assembly_.received[index]) {
		std::copy(chunk.begin(), chunk.end(), assembly_.data.begin() + offset);
		assembly_.received[index] = true;
		++assembly_.chunksReceived;
	}
	if (assembly_.chunksReceived < assembly_.received.size())
		return true;
	if (Fnv1a32(assembly_.data) != assembly_.hash) {
		assembly_ = StateAssembly {};
		return false;
	}
	// A state that acknowledges a command this engine never issued belongs to another command stream.
	if (assembly_.acknowledged[localId_] >= nextCommandSeq_)
		return false;
	// If the state acknowledges 5 and commands 4 to 7 are queued, 6 and 7 remain and are handed to
	// applyState below.
	while (!outgoingCommands_.empty() && outgoingCommands_.front().command.sequence <= assembly_.acknowledged[localId_])
		outgoingCommands_.pop_front();
	async::State state;
	state.sequence = assembly_.sequence;
	state.acknowledged = assembly_.acknowledged;
	state.data = std::move(assembly_.data);
	// Counters and assembly are updated before the callback, so a command queued from within
	// applyState already names the new state as its base.
	appliedStateSeq_ = state.sequence;
	tick_ = state.sequence;
	assembly_ = StateAssembly {};
	const std::vector<async::Command> pending = PendingCommands();
	applyState(state, pending);
	SendStateAck(state.sequence, send);
	return true;
}

bool AsyncNetEngine::HandleMessage(uint8_t sender, std::span<const uint8_t> body, const AsyncMessageFn &onMessage) const
{
	BodyReader reader(body);
	const std::optional<uint32_t> kind = reader.U32();
	if (!kind || *kind > 255 || !PayloadFits(reader.Rest()) || (sender != 0 && !IsAuthority()))
		return false;
	if (onMessage)
		onMessage(sender, static_cast<uint8_t>(*kind), reader.Rest());
	return true;
}

bool AsyncNetEngine::HandleStateAck(uint8_t sender, std::span<const uint8_t> body)
{
	if (!IsAuthority() || body.size() != 4)
		return false;
	// A late acknowledgement of an older state does not match and leaves the current one pending.
	// Clearing the slot lets the next SendStates capture a new state.
	if (ReadLE32(body.data()) == stateSlots_[sender].sequence)
		stateSlots_[sender] = StateSlot {};
	return true;
}

bool AsyncNetEngine::HandleReliableMessage(uint8_t sender, std::span<const uint8_t> body, const AsyncSendFn &send,
    const AsyncMessageFn &onMessage)
{
	BodyReader reader(body);
	const std::optional<uint32_t> sequence = reader.U32();
	const std::optional<uint32_t> kind = reader.U32();
	if (!sequence || !kind || *kind > 255 || !PayloadFits(reader.Rest()) || (sender != 0 && !IsAuthority()) || *sequence == 0)
		return false;
	uint32_t &delivered = deliveredMessageSeq_[sender];
	std::map<uint32_t, IncomingMessage> &stored = incomingMessages_[sender];
	// Old or too distant messages are not stored, yet the acknowledgement below is still sent, so
	// a sender that missed the earlier one can clear its queue.
	if (*sequence > delivered && *sequence - delivered <= AsyncWindow) {
		const std::span<const uint8_t> payload = reader.Rest();
		stored.try_emplace(*sequence, IncomingMessage { static_cast<uint8_t>(*kind), { payload.begin(), payload.end() } });
	}
	// Delivers the unbroken run. After 4, message 6 is stored and 4 acknowledged again; when 5
	// arrives, 5 and 6 are delivered and 6 is acknowledged.
	for (auto next = stored.find(delivered + 1); next != stored.end(); next = stored.find(delivered + 1)) {
		const IncomingMessage message = std::move(next->second);
		stored.erase(next);
		++delivered;
		if (onMessage)
			onMessage(sender, message.kind, message.payload);
	}
	std::vector<uint8_t> packet = Header(AsyncPacketKind::ReliableAck);
	AppendLE32(packet, delivered);
	send(sender, packet);
	return true;
}

bool AsyncNetEngine::HandleReliableAck(uint8_t sender, std::span<const uint8_t> body)
{
	if (body.size() != 4)
		return false;
	const uint32_t acknowledged = ReadLE32(body.data());
	// The number covers all earlier messages to this peer too. The destination must match because
	// the sequences of different peers overlap.
	std::erase_if(outgoingMessages_, [&](const OutgoingMessage &message) {
		return message.destination == sender && message.sequence <= acknowledged;
	});
	return true;
}

void AsyncNetEngine::ForgetSentStates()
{
	if (!IsAuthority())
		return;
	for (StateSlot &pending : stateSlots_) {
		// At tick 20 a state captured at 18 is dropped and one from 20 kept, because a client
		// refuses chunks that reuse a sequence with a different size or hash.
		if (pending.sequence < tick_)
			pending = StateSlot {};
	}
}

void AsyncNetEngine::SetPeerConnected(uint8_t slot, bool connected)
{
	if (slot >= 4)
		return;
	const bool wasConnected = peerActive_[slot] != 0;
	peerActive_[slot] = connected ? 1 : 0;
	if (connected)
		return;
	// A second disconnect call finds the slot inactive and leaves the counters alone. The peer has
	// to restart its numbering too: its command 40 would otherwise wait for 1 to 39, as gaps are
	// never skipped.
	if (wasConnected) {
		appliedCommandSeq_[slot] = 0;
		nextMessageSeq_[slot] = 1;
		deliveredMessageSeq_[slot] = 0;
		incomingMessages_[slot].clear();
	}
	incomingCommands_[slot].clear();
	stateSlots_[slot] = StateSlot {};
	std::erase_if(outgoingMessages_, [slot](const OutgoingMessage &message) { return message.destination == slot; });
}

AsyncNetStatus DescribeAsyncNet(const AsyncNetEngine &engine, bool protocolOn, uint32_t lastWorldTick, uint64_t worldsApplied)
{
	AsyncNetStatus status;
	status.protocolOn = protocolOn;
	status.isAuthority = !protocolOn || engine.IsAuthority();
	status.engineActive = engine.IsActive();
	status.currentTick = engine.Tick();
	status.lastWorldTick = lastWorldTick;
	status.pendingCommands = static_cast<uint32_t>(engine.PendingCommands().size());
	status.worldsApplied = worldsApplied;
	status.commandResends = engine.ResentCommands();
	return status;
}

std::vector<async::Command> AsyncNetEngine::PendingCommands() const
{
	std::vector<async::Command> commands;
	commands.reserve(outgoingCommands_.size());
	for (const OutgoingCommand &queued : outgoingCommands_)
		commands.push_back(queued.command);
	return commands;
}

} // namespace morvellian
