/*
 * Drives an authority and a client engine in memory and checks the packets, state applications and
 * messages that come out. Neither engine touches a socket: each hands outgoing bytes to a
 * callback, which stores them until a test delivers, reorders or drops them. Packets built by hand
 * from little-endian words pin the wire layout and supply the malformed input. One
 * ApplyQueuedCommands call is one tick, and SendPending takes its time in milliseconds as an
 * argument, so nothing waits on a clock. Commands flow to the authority, states come back
 * acknowledging them, and the client acknowledges each state it applied.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "multiplayer/authority_engine.hpp"
#include "utils/endian.hpp"
#include "utils/fnv1a.hpp"

namespace morvellian {
namespace {

// Both engines are reset with this value and hand-built packets carry it by default; a packet with
// Tag + 1 is expected to be refused as another game's.
constexpr uint32_t Tag = 0x1234ABCD;

// One outgoing packet as the send callback saw it. The bytes are copied out of the span, which
// owns nothing, so they can be delivered long after the send call returned.
struct Sent {
	uint8_t destination;
	std::vector<uint8_t> bytes;
};

/// Both ends of one authority and one client in slot 1, with everything the callbacks see.
struct Pair {
	AsyncNetEngine authority;
	AsyncNetEngine client;
	std::vector<Sent> fromAuthority;
	std::vector<Sent> fromClient;
	// Slot and command in the order of application; effectiveTicks grows in step with it, so equal
	// indexes belong to the same command.
	std::vector<std::pair<uint8_t, async::Command>> applied;
	std::vector<uint32_t> effectiveTicks;
	// Filled by both ends, as ToAuthority and ToClient pass the same ApplyState callback.
	// pendingAtState has one entry for each state, at the same index.
	std::vector<async::State> states;
	std::vector<std::vector<async::Command>> pendingAtState;
	// The sender, then the kind as byte 0 followed by the payload: kind 9 with payload 1, 2 is
	// stored as 9, 1, 2.
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> messages;

	// Slot 0 makes an engine the authority and slot 1 makes it a client. The slot is not marked
	// connected here, so tests that need an active peer call SetPeerConnected or deliver a command
	// first.
	Pair()
	{
		authority.Reset(0, Tag);
		client.Reset(1, Tag);
	}

	// The callbacks capture this, so they must not outlive the Pair or be used after it has moved.
	AsyncSendFn AuthoritySend()
	{
		return [this](uint8_t destination, std::span<const uint8_t> bytes) { fromAuthority.push_back({ destination, { bytes.begin(), bytes.end() } }); };
	}
	AsyncSendFn ClientSend()
	{
		return [this](uint8_t destination, std::span<const uint8_t> bytes) { fromClient.push_back({ destination, { bytes.begin(), bytes.end() } }); };
	}
	AsyncApplyStateFn ApplyState()
	{
		return [this](const async::State &state, std::span<const async::Command> pending) {
			states.push_back(state);
			pendingAtState.emplace_back(pending.begin(), pending.end());
		};
	}
	AsyncApplyCommandFn ApplyCommand()
	{
		return [this](uint8_t slot, const async::Command &command, uint32_t effectiveTick) {
			applied.emplace_back(slot, command);
			effectiveTicks.push_back(effectiveTick);
		};
	}
	AsyncMessageFn OnMessage()
	{
		return [this](uint8_t sender, uint8_t kind, std::span<const uint8_t> payload) {
			std::vector<uint8_t> bytes { kind };
			bytes.insert(bytes.end(), payload.begin(), payload.end());
			messages.emplace_back(sender, std::move(bytes));
		};
	}

	// Replies the engine makes while handling the packet land in fromAuthority, so they wait for
	// the next DeliverToClient instead of being handled within this call.
	bool ToAuthority(uint8_t sender, const std::vector<uint8_t> &packet)
	{
		return authority.HandlePacket(sender, packet, AuthoritySend(), ApplyState(), OnMessage());
	}
	bool ToClient(uint8_t sender, const std::vector<uint8_t> &packet)
	{
		return client.HandlePacket(sender, packet, ClientSend(), ApplyState(), OnMessage());
	}

	/// Delivers everything the authority sent to slot 1 (or to everyone) to the client; the number accepted.
	int DeliverToClient()
	{
		// Taking the whole list leaves it empty, so a second delivery does not repeat these
		// packets. The client's replies go to fromClient and are left for DeliverToAuthority.
		std::vector<Sent> packets = std::exchange(fromAuthority, {});
		int accepted = 0;
		for (const Sent &packet : packets) {
			if (packet.destination == 1 || packet.destination == AsyncBroadcast)
				accepted += ToClient(0, packet.bytes) ? 1 : 0;
		}
		return accepted;
	}
	// Hands over everything as coming from slot 1, whatever destination the client named, and
	// returns how many packets the authority accepted.
	int DeliverToAuthority()
	{
		std::vector<Sent> packets = std::exchange(fromClient, {});
		int accepted = 0;
		for (const Sent &packet : packets)
			accepted += ToAuthority(1, packet.bytes) ? 1 : 0;
		return accepted;
	}

	std::vector<uint32_t> AppliedSequences() const
	{
		std::vector<uint32_t> out;
		for (const auto &[slot, command] : applied)
			out.push_back(command.sequence);
		return out;
	}
};

void Put(std::vector<uint8_t> &out, uint32_t value)
{
	const std::size_t at = out.size();
	out.resize(at + 4);
	WriteLE32(out.data() + at, value);
}

// Builds the 12-byte header (magic, kind with version, tag) and then the fields, four bytes each,
// so the first field is at offset 12, the second at 16 and the third at 20. The defaulted last
// parameters let a test spoil one header word at a time.
std::vector<uint8_t> Packet(uint32_t kind, std::initializer_list<uint32_t> fields, std::vector<uint8_t> tail = {},
    uint32_t tag = Tag, uint32_t magic = AsyncPacketMagic, uint32_t version = AsyncProtocolVersion)
{
	std::vector<uint8_t> out;
	Put(out, magic);
	// The kind sits above the low byte that holds the version: kind 1 with version 8 gives 0x108.
	Put(out, (kind << 8) | version);
	Put(out, tag);
	for (const uint32_t field : fields)
		Put(out, field);
	out.insert(out.end(), tail.begin(), tail.end());
	return out;
}

// Kind 1 has two fields, the command's sequence and the state it was based on, and then a payload
// that must hold 1 to 384 bytes to be accepted.
std::vector<uint8_t> CommandPacket(uint32_t sequence, uint32_t baseState = 0, std::vector<uint8_t> payload = { 7 })
{
	return Packet(1, { sequence, baseState }, std::move(payload));
}

std::vector<uint8_t> StateData(std::size_t size, uint8_t seed)
{
	std::vector<uint8_t> data(size);
	// The bytes wrap at 256. Since 384 * 31 is 128 modulo 256, the second chunk starts 128 away
	// from the first, so swapping those two would change the data.
	for (std::size_t i = 0; i < size; ++i)
		data[i] = static_cast<uint8_t>(seed + i * 31);
	return data;
}

// Cuts one chunk out of a state. Offset and length must lie inside data, because the slice uses
// plain iterators; rows that need a range outside it call Packet directly.
std::vector<uint8_t> ChunkPacket(uint32_t sequence, const std::vector<uint8_t> &data, uint32_t offset, uint32_t length,
    std::optional<uint32_t> hash = std::nullopt, uint32_t acknowledged1 = 0)
{
	std::vector<uint8_t> chunk(data.begin() + offset, data.begin() + offset + length);
	// The hash covers the whole state, not this chunk, and is the same in each chunk. Eight fields
	// after the 12-byte header put the chunk's bytes at offset 44; the last four are the
	// acknowledged command sequences of slots 0 to 3.
	return Packet(2, { sequence, static_cast<uint32_t>(data.size()), offset, hash.value_or(Fnv1a32(data)), 0, acknowledged1, 0, 0 }, chunk);
}

TEST(AuthorityEngineTest, CommandsAreOrderedWindowedAndAppliedOnce)
{
	// accepted runs parallel to arrivals and holds what HandlePacket should return. A duplicate or
	// an early command still returns true; only sequence 0 and those beyond the window return
	// false.
	struct Row {
		std::string name;
		std::vector<uint32_t> arrivals; // sequences, each followed by nothing; then the ticks below run
		std::vector<bool> accepted;
		int ticks;
		std::vector<uint32_t> applied;
	};
	// Twenty commands exceed the 16 applied in one tick, so 17 to 20 must still be waiting after
	// it.
	std::vector<uint32_t> twenty;
	for (uint32_t s = 1; s <= 20; ++s)
		twenty.push_back(s);
	const std::vector<Row> rows {
		{ "in order", { 1, 2, 3 }, { true, true, true }, 1, { 1, 2, 3 } },
		{ "duplicate before applying", { 1, 1 }, { true, true }, 1, { 1 } },
		{ "1, 3, 4 wait for 2", { 1, 3, 4 }, { true, true, true }, 2, { 1 } },
		{ "129 ahead refused, 128 kept", { 129, 128 }, { false, true }, 1, {} },
		{ "sequence 0 refused", { 0 }, { false }, 1, {} },
		{ "16 per tick", twenty, std::vector<bool>(20, true), 1, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// A fresh Pair for each row keeps sequences and ticks of one row out of the next.
		Pair pair;
		for (std::size_t i = 0; i < row.arrivals.size(); ++i)
			EXPECT_EQ(pair.ToAuthority(1, CommandPacket(row.arrivals[i])), row.accepted[i]) << "arrival " << i;
		for (int t = 0; t < row.ticks; ++t)
			pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
		EXPECT_EQ(pair.AppliedSequences(), row.applied);
	}

	// Once 2 arrives, 2, 3 and 4 follow in order; an applied sequence sent again is a duplicate, not applied.
	Pair pair;
	for (const uint32_t s : { 1U, 3U, 4U })
		ASSERT_TRUE(pair.ToAuthority(1, CommandPacket(s)));
	// Only 1 is applied in this tick; 3 and 4 stay stored behind the gap.
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	ASSERT_TRUE(pair.ToAuthority(1, CommandPacket(2)));
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	EXPECT_EQ(pair.AppliedSequences(), (std::vector<uint32_t> { 1, 2, 3, 4 }));
	EXPECT_TRUE(pair.ToAuthority(1, CommandPacket(3)));
	// The repeated 3 was accepted but must not take up storage, as it would never be applied and
	// removed.
	EXPECT_EQ(pair.authority.StoredCommandCount(1), 0U);
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	EXPECT_EQ(pair.applied.size(), 4U);
	// 128 past the applied 4 is within the window, 129 is not.
	EXPECT_TRUE(pair.ToAuthority(1, CommandPacket(132)));
	EXPECT_FALSE(pair.ToAuthority(1, CommandPacket(133)));
}

// The effective tick is the base state held between tick - 4 (not below 0) and the current tick.
// At tick 10 the range is 6 to 10, so base 2 becomes 6 while base 8 stays.
TEST(AuthorityEngineTest, EffectiveTickIsTheBaseStateClampedToTheLastFourTicks)
{
	struct Row {
		int ticksBefore;
		uint32_t baseState;
		uint32_t effective;
	};
	const Row rows[] {
		{ 0, 0, 0 }, // tick 1: floor 0
		{ 3, 9, 4 }, // tick 4: the base state is capped by the tick
		{ 9, 2, 6 }, // tick 10: floor 6
		{ 9, 8, 8 },
	};
	for (const Row &row : rows) {
		Pair pair;
		// These empty ticks only advance the counter; the command is applied by the call after
		// them, in tick ticksBefore + 1.
		for (int t = 0; t < row.ticksBefore; ++t)
			pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
		ASSERT_TRUE(pair.ToAuthority(1, CommandPacket(1, row.baseState)));
		pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
		ASSERT_EQ(pair.effectiveTicks.size(), 1U);
		EXPECT_EQ(pair.effectiveTicks[0], row.effective) << row.ticksBefore << " " << row.baseState;
	}
}

// Each packet differs from an acceptable one in a single respect where possible, and must leave no
// trace: no application, no message, no reply. The size rows sit on the limits: 11 bytes is one
// short of the header, and 12 + 4 + 413 = 429 is one more than a full state chunk of 44 + 384.
TEST(AuthorityEngineTest, ForeignAndMalformedPacketsAreIgnored)
{
	struct Row {
		std::string name;
		bool toAuthority;
		uint8_t sender;
		std::vector<uint8_t> packet;
	};
	const std::vector<uint8_t> data = StateData(10, 1);
	const std::vector<Row> rows {
		{ "sender 4", true, 4, CommandPacket(1) },
		{ "another game", true, 1, Packet(1, { 1, 0 }, { 7 }, Tag + 1) },
		{ "bad magic", true, 1, Packet(1, { 1, 0 }, { 7 }, Tag, 0x54454E42) },
		{ "version 8", true, 1, Packet(1, { 1, 0 }, { 7 }, Tag, AsyncPacketMagic, 8) },
		{ "short header", true, 1, std::vector<uint8_t>(11, 0) },
		{ "429 bytes", true, 1, Packet(3, { 1 }, std::vector<uint8_t>(413, 1)) },
		{ "command without payload", true, 1, CommandPacket(1, 0, {}) },
		{ "command of 385 bytes", true, 1, CommandPacket(1, 0, std::vector<uint8_t>(385, 1)) },
		{ "command cut in its fields", true, 1, Packet(1, { 1 }) },
		{ "unknown kind", true, 1, Packet(9, { 1, 0 }, { 7 }) },
		{ "command to a client", false, 0, CommandPacket(1) },
		{ "state chunk from slot 2", false, 2, ChunkPacket(1, data, 0, 10) },
		{ "state chunk to the authority", true, 1, ChunkPacket(1, data, 0, 10) },
		{ "message kind 256", true, 1, Packet(3, { 256 }, { 1 }) },
		{ "message from slot 2 to a client", false, 2, Packet(3, { 1 }, { 1 }) },
		{ "state ack with a tail", true, 1, Packet(4, { 0 }, { 1 }) },
		{ "state ack to a client", false, 0, Packet(4, { 0 }) },
		{ "reliable message sequence 0", true, 1, Packet(5, { 0, 1 }, { 1 }) },
		{ "reliable ack with a tail", true, 1, Packet(6, { 0 }, { 1 }) },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Pair pair;
		EXPECT_FALSE(row.toAuthority ? pair.ToAuthority(row.sender, row.packet) : pair.ToClient(row.sender, row.packet));
		// A tick is run because a command wrongly stored would show up only when commands are
		// applied.
		pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
		EXPECT_TRUE(pair.applied.empty());
		EXPECT_TRUE(pair.states.empty());
		EXPECT_TRUE(pair.messages.empty());
		EXPECT_TRUE(pair.fromAuthority.empty());
		EXPECT_TRUE(pair.fromClient.empty());
		// A refused packet must not activate its slot either, whereas an accepted command does.
		EXPECT_FALSE(pair.authority.PeerActive(1));
	}
	// An inactive engine refuses everything.
	AsyncNetEngine inactive;
	// Slots run from 0 to 3, so resetting to 4 leaves the engine inactive.
	inactive.Reset(4, Tag);
	EXPECT_FALSE(inactive.IsActive());
	EXPECT_FALSE(inactive.QueueCommand(std::vector<uint8_t> { 1 }));
}

// Chunks hold up to 384 bytes and the last takes the rest: 1000 is cut into 384, 384 and 232. The
// sizes 384 and 385 check that an exact fit adds no empty chunk and that one more byte starts a
// second.
TEST(AuthorityEngineTest, StatesAreCutIntoChunksAndReassembled)
{
	struct Row {
		std::size_t size;
		std::vector<std::size_t> chunkLengths;
	};
	const Row rows[] {
		{ 1, { 1 } },
		{ 384, { 384 } },
		{ 385, { 384, 1 } },
		{ 1000, { 384, 384, 232 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.size);
		Pair pair;
		pair.authority.SetPeerConnected(1, true);
		// Moves the authority to tick 1, which is the sequence and the client tick expected below.
		pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
		const std::vector<uint8_t> data = StateData(row.size, 5);
		pair.authority.SendStates(data, pair.AuthoritySend());
		ASSERT_EQ(pair.fromAuthority.size(), row.chunkLengths.size());
		for (std::size_t i = 0; i < row.chunkLengths.size(); ++i) {
			EXPECT_EQ(pair.fromAuthority[i].destination, 1);
			EXPECT_EQ(pair.fromAuthority[i].bytes.size(), 44 + row.chunkLengths[i]);
			// Offset 20 holds the chunk's third field, its position in the state.
			EXPECT_EQ(ReadLE32(pair.fromAuthority[i].bytes.data() + 20), i * 384);
		}
		EXPECT_EQ(pair.DeliverToClient(), static_cast<int>(row.chunkLengths.size()));
		ASSERT_EQ(pair.states.size(), 1U);
		EXPECT_EQ(pair.states[0].data, data);
		EXPECT_EQ(pair.states[0].sequence, 1U);
		EXPECT_EQ(pair.client.AppliedStateSeq(), 1U);
		EXPECT_EQ(pair.client.Tick(), 1U);
		ASSERT_EQ(pair.fromClient.size(), 1U);
		// However many chunks arrived, one acknowledgement (kind 4, carrying the state's sequence)
		// goes back, sent once the state is applied.
		EXPECT_EQ(pair.fromClient[0].bytes, Packet(4, { 1 }));

		// A chunk of the applied state again: another acknowledgement, nothing applied.
		EXPECT_TRUE(pair.ToClient(0, ChunkPacket(1, data, 0, static_cast<uint32_t>(row.chunkLengths[0]))));
		// The answer matters although nothing is applied: if the first acknowledgement was lost,
		// the authority would otherwise go on repeating this state.
		EXPECT_EQ(pair.states.size(), 1U);
		EXPECT_EQ(pair.fromClient.size(), 2U);
	}
}

TEST(AuthorityEngineTest, BadChunksAreRefusedAndAWrongHashWaitsForTheNextRepetition)
{
	// 800 bytes make chunks at 0, 384 and 768, the last one of 32 bytes. The bad rows miss that
	// grid narrowly: offset 1152 is a multiple of 384 but past the end, and 33 bytes is one too
	// many for the last chunk.
	const std::vector<uint8_t> data = StateData(800, 9);
	struct Row {
		std::string name;
		std::vector<uint8_t> packet;
	};
	const std::vector<Row> rows {
		{ "offset off the grid", ChunkPacket(1, data, 1, 384) },
		{ "offset past the end", Packet(2, { 1, 800, 1152, Fnv1a32(data), 0, 0, 0, 0 }, { 1 }) },
		{ "short first chunk", ChunkPacket(1, data, 0, 383) },
		{ "long last chunk", Packet(2, { 1, 800, 768, Fnv1a32(data), 0, 0, 0, 0 }, std::vector<uint8_t>(33, 1)) },
		{ "size 0", Packet(2, { 1, 0, 0, 0, 0, 0, 0, 0 }) },
		{ "size above 524288", Packet(2, { 1, 524289, 0, 0, 0, 0, 0, 0 }, std::vector<uint8_t>(384, 1)) },
		{ "sequence 0", ChunkPacket(0, data, 0, 384) },
		{ "fields cut short", Packet(2, { 1, 800, 0, 0, 0, 0, 0 }) },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Pair pair;
		EXPECT_FALSE(pair.ToClient(0, row.packet));
		EXPECT_TRUE(pair.states.empty());
	}

	Pair pair;
	// Consistent in all three chunks, so the mismatch can be found only when the last one
	// completes the assembly.
	const uint32_t wrong = Fnv1a32(data) + 1;
	EXPECT_TRUE(pair.ToClient(0, ChunkPacket(1, data, 0, 384, wrong)));
	EXPECT_TRUE(pair.ToClient(0, ChunkPacket(1, data, 384, 384, wrong)));
	// A chunk that disagrees with the assembly's hash is refused.
	EXPECT_FALSE(pair.ToClient(0, ChunkPacket(1, data, 768, 32)));
	EXPECT_FALSE(pair.ToClient(0, ChunkPacket(1, data, 768, 32, wrong)));
	EXPECT_TRUE(pair.states.empty());
	// Without an acknowledgement the authority keeps repeating the state, which is what lets the
	// client recover.
	EXPECT_TRUE(pair.fromClient.empty());
	// The next repetition with the right hash starts again and is applied.
	for (const uint32_t offset : { 0U, 384U })
		EXPECT_TRUE(pair.ToClient(0, ChunkPacket(1, data, offset, 384)));
	EXPECT_TRUE(pair.ToClient(0, ChunkPacket(1, data, 768, 32)));
	ASSERT_EQ(pair.states.size(), 1U);
	EXPECT_EQ(pair.states[0].data, data);
	// An older state is refused once a newer one is applied; a newer assembly is not replaced by an older one.
	EXPECT_FALSE(pair.ToClient(0, ChunkPacket(0, data, 0, 384)));
	EXPECT_TRUE(pair.ToClient(0, ChunkPacket(5, data, 0, 384)));
	// 3 is newer than the applied 1 but older than 5, whose assembly has begun; accepting it would
	// throw away the chunks already held.
	EXPECT_FALSE(pair.ToClient(0, ChunkPacket(3, data, 0, 384)));

	// A state that acknowledges a command this client never issued is not applied.
	Pair foreign;
	// The last argument says that command 1 of slot 1 was applied, yet this client has queued
	// none. The state fits in one chunk, so the refusal comes when it would be applied.
	EXPECT_FALSE(foreign.ToClient(0, ChunkPacket(1, StateData(4, 1), 0, 4, std::nullopt, 1)));
	EXPECT_TRUE(foreign.states.empty());
}

TEST(AuthorityEngineTest, CommandsTravelUntilAStateAcknowledgesThem)
{
	Pair pair;
	for (const uint8_t payload : { 10, 11, 12 })
		ASSERT_TRUE(pair.client.QueueCommand(std::vector<uint8_t> { payload }));
	pair.client.SendPending(1000, pair.ClientSend());
	ASSERT_EQ(pair.fromClient.size(), 3U);
	// Dropping the first three packets stands for their loss; what reaches the authority later is
	// the repetition.
	pair.fromClient.clear();
	// Not due again before 100 ms; due at 100 ms and counted as resent.
	pair.client.SendPending(1099, pair.ClientSend());
	EXPECT_TRUE(pair.fromClient.empty());
	pair.client.SendPending(1100, pair.ClientSend());
	EXPECT_EQ(pair.fromClient.size(), 3U);
	EXPECT_EQ(pair.client.ResentCommands(), 3U);
	EXPECT_EQ(pair.DeliverToAuthority(), 3);
	// The accepted commands alone made the slot active, so SendStates below has a receiver without
	// SetPeerConnected.
	EXPECT_TRUE(pair.authority.PeerActive(1));
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	ASSERT_EQ(pair.applied.size(), 3U);
	EXPECT_EQ(pair.applied[2].second.payload, std::vector<uint8_t> { 12 });
	// Queued after the authority's tick and never sent, it gets sequence 4 and must outlive the
	// state that acknowledges 3.
	ASSERT_TRUE(pair.client.QueueCommand(std::vector<uint8_t> { 13 }));

	pair.authority.SendStates(StateData(50, 2), pair.AuthoritySend());
	EXPECT_EQ(pair.DeliverToClient(), 1);
	ASSERT_EQ(pair.states.size(), 1U);
	EXPECT_EQ(pair.states[0].acknowledged[1], 3U);
	// The state covers 1..3; only 4 is still pending, and the client now bases commands on state 1.
	ASSERT_EQ(pair.pendingAtState[0].size(), 1U);
	EXPECT_EQ(pair.pendingAtState[0][0].sequence, 4U);
	ASSERT_TRUE(pair.client.QueueCommand(std::vector<uint8_t> { 14 }));
	// The command queued before the state arrived keeps its older base; only those queued
	// afterwards are based on state 1.
	EXPECT_EQ(pair.client.PendingCommands().back().baseState, 1U);

	// The slot keeps repeating the unacknowledged state; its acknowledgement lets a fresh one be captured.
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	pair.authority.SendStates(StateData(50, 3), pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	// Still sequence 1, although a tick has passed and other data was offered: the client's
	// acknowledgement is waiting in fromClient.
	EXPECT_EQ(ReadLE32(pair.fromAuthority[0].bytes.data() + 12), 1U);
	pair.fromAuthority.clear();
	EXPECT_EQ(pair.DeliverToAuthority(), 1); // the state acknowledgement
	pair.authority.SendStates(StateData(50, 3), pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	EXPECT_EQ(ReadLE32(pair.fromAuthority[0].bytes.data() + 12), 2U);

	// The authority's own commands go through the same ordered application and leave its queue when applied.
	ASSERT_TRUE(pair.authority.QueueCommand(std::vector<uint8_t> { 99 }));
	pair.authority.SendPending(0, pair.AuthoritySend());
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	EXPECT_EQ(pair.applied.back().first, 0);
	// A client's command leaves its queue when a state acknowledges it; the authority's own needs
	// no state to come back, only the tick that applies it.
	EXPECT_TRUE(pair.authority.PendingCommands().empty());
}

TEST(AuthorityEngineTest, ForgottenStatesAreCapturedAnewUnderANewSequence)
{
	Pair pair;
	pair.authority.SetPeerConnected(1, true);
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	// The two sizes differ, so the size field at offset 16 tells which of the states was sent.
	const std::vector<uint8_t> before = StateData(50, 2);
	const std::vector<uint8_t> after = StateData(60, 9);
	pair.authority.SendStates(before, pair.AuthoritySend());
	pair.fromAuthority.clear();
	// Captured in this tick, the state is kept: its sequence cannot carry other data.
	pair.authority.ForgetSentStates();
	pair.authority.SendStates(after, pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	// Size 50 shows that the earlier capture was repeated. Had the new data gone out under the
	// same sequence, a client could have mixed chunks of both or taken the second for a duplicate.
	EXPECT_EQ(ReadLE32(pair.fromAuthority[0].bytes.data() + 16), before.size());
	pair.fromAuthority.clear();

	// A tick later the unacknowledged state is forgotten and the next one goes out at once.
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	pair.authority.ForgetSentStates();
	pair.authority.SendStates(after, pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	EXPECT_EQ(ReadLE32(pair.fromAuthority[0].bytes.data() + 12), 2U);
	EXPECT_EQ(pair.DeliverToClient(), 1);
	ASSERT_EQ(pair.states.size(), 1U);
	EXPECT_EQ(pair.states[0].data, after);
	// A late acknowledgement of the forgotten state does not release the new one.
	EXPECT_TRUE(pair.ToAuthority(1, Packet(4, { 1 })));
	pair.authority.SendStates(StateData(70, 4), pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	// Acknowledging 1 leaves 2 outstanding, so 2 is repeated and the 70 new bytes are not
	// captured.
	EXPECT_EQ(ReadLE32(pair.fromAuthority[0].bytes.data() + 12), 2U);
}

TEST(AuthorityEngineTest, ReliableMessagesAreDeliveredInOrderAndAcknowledged)
{
	Pair pair;
	// With no client active the authority queues nothing but succeeds, and sends no state.
	EXPECT_TRUE(pair.authority.QueueReliableMessage(1, std::vector<uint8_t> { 1 }));
	EXPECT_EQ(pair.authority.QueuedMessageCount(), 0U);
	pair.authority.SendStates(StateData(10, 1), pair.AuthoritySend());
	EXPECT_TRUE(pair.fromAuthority.empty());

	pair.authority.SetPeerConnected(1, true);
	for (const uint8_t kind : { 5, 6, 7 })
		ASSERT_TRUE(pair.authority.QueueReliableMessage(kind, std::vector<uint8_t> { kind }));
	// The messages get sequences 1, 2 and 3 in queue order, which is the order of the packets
	// below.
	pair.authority.SendPending(0, pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 3U);
	// Delivered out of order: 3 and 2 wait for 1, then all three arrive in order.
	std::vector<Sent> packets = std::exchange(pair.fromAuthority, {});
	EXPECT_TRUE(pair.ToClient(0, packets[2].bytes));
	EXPECT_TRUE(pair.ToClient(0, packets[1].bytes));
	EXPECT_TRUE(pair.messages.empty());
	EXPECT_TRUE(pair.ToClient(0, packets[0].bytes));
	EXPECT_TRUE(pair.ToClient(0, packets[0].bytes)); // a duplicate is acknowledged, not delivered again
	ASSERT_EQ(pair.messages.size(), 3U);
	EXPECT_EQ(pair.messages[0].second, (std::vector<uint8_t> { 5, 5 }));
	EXPECT_EQ(pair.messages[2].second, (std::vector<uint8_t> { 7, 7 }));
	ASSERT_EQ(pair.fromClient.size(), 4U);
	// An acknowledgement names the last message received without a gap. Message 3 arriving first
	// yields 0, and once 1 and 2 are there it yields 3, which clears the authority's whole queue.
	EXPECT_EQ(pair.fromClient[0].bytes, Packet(6, { 0 }));
	EXPECT_EQ(pair.fromClient[3].bytes, Packet(6, { 3 }));
	EXPECT_EQ(pair.DeliverToAuthority(), 4);
	EXPECT_EQ(pair.authority.QueuedMessageCount(), 0U);

	// Unreliable messages go out at once, to everyone from the authority.
	ASSERT_TRUE(pair.authority.SendUnreliableMessage(9, std::vector<uint8_t> { 1, 2 }, pair.AuthoritySend()));
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	EXPECT_EQ(pair.fromAuthority[0].destination, AsyncBroadcast);
	EXPECT_EQ(pair.DeliverToClient(), 1);
	EXPECT_EQ(pair.messages.back().second, (std::vector<uint8_t> { 9, 1, 2 }));
}

TEST(AuthorityEngineTest, AReconnectedSlotStartsAgainAtSequenceOne)
{
	Pair pair;
	for (const uint32_t s : { 1U, 2U, 3U })
		ASSERT_TRUE(pair.ToAuthority(1, CommandPacket(s)));
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	// With 4 missing, 5 stays stored, giving the disconnection something to discard.
	ASSERT_TRUE(pair.ToAuthority(1, CommandPacket(5)));
	ASSERT_TRUE(pair.authority.QueueReliableMessage(1, std::vector<uint8_t> { 1 }));
	ASSERT_EQ(pair.authority.QueuedMessageCount(), 1U);
	// Reporting an already active slot as connected again must not reset it.
	pair.authority.SetPeerConnected(1, true);
	EXPECT_EQ(pair.authority.AppliedCommandSeq(1), 3U);

	// Disconnecting clears the slot's applied sequence, stored commands and queued messages. If
	// the applied 3 remained, the newcomer's command 1 would pass for a duplicate and never be
	// applied.
	pair.authority.SetPeerConnected(1, false);
	EXPECT_EQ(pair.authority.AppliedCommandSeq(1), 0U);
	EXPECT_EQ(pair.authority.StoredCommandCount(1), 0U);
	EXPECT_EQ(pair.authority.QueuedMessageCount(), 0U);
	pair.applied.clear();
	ASSERT_TRUE(pair.ToAuthority(1, CommandPacket(1, 0, { 42 })));
	pair.authority.ApplyQueuedCommands(pair.ApplyCommand());
	ASSERT_EQ(pair.applied.size(), 1U);
	EXPECT_EQ(pair.applied[0].second.payload, std::vector<uint8_t> { 42 });
	// Its reliable messages start at 1 again.
	ASSERT_TRUE(pair.authority.QueueReliableMessage(1, std::vector<uint8_t> { 1 }));
	pair.authority.SendPending(0, pair.AuthoritySend());
	ASSERT_EQ(pair.fromAuthority.size(), 1U);
	// The message dropped with the old connection had used sequence 1; a new one starting at 2
	// would leave the client waiting for 1.
	EXPECT_EQ(ReadLE32(pair.fromAuthority[0].bytes.data() + 12), 1U);
}

TEST(AuthorityEngineTest, QueuesAreBounded)
{
	Pair pair;
	// 128 is also how far ahead of the last applied command the authority accepts, so a full queue
	// still fits its window.
	for (int i = 0; i < 128; ++i)
		ASSERT_TRUE(pair.client.QueueCommand(std::vector<uint8_t> { 1 }));
	EXPECT_FALSE(pair.client.QueueCommand(std::vector<uint8_t> { 1 }));
	EXPECT_FALSE(pair.client.QueueCommand({}));
	pair.client.SendPending(0, pair.ClientSend());
	// One call sends at most 16 of the 128 waiting commands, the same number the authority applies
	// in a tick.
	EXPECT_EQ(pair.fromClient.size(), 16U);
	// The command queue is still full here, so this also shows that reliable messages are counted
	// apart from it.
	for (int i = 0; i < 128; ++i)
		ASSERT_TRUE(pair.client.QueueReliableMessage(1, std::vector<uint8_t> { 1 }));
	EXPECT_FALSE(pair.client.QueueReliableMessage(1, std::vector<uint8_t> { 1 }));
	EXPECT_FALSE(pair.client.QueueReliableMessage(1, std::vector<uint8_t>(385, 1)));
}

TEST(AuthorityEngineTest, TheStatusReportsTheModeAndTheEngine)
{
	Pair pair;
	// Without the mode the machine is its own authority.
	const AsyncNetStatus off = DescribeAsyncNet(pair.client, false, 0, 0);
	EXPECT_FALSE(off.protocolOn);
	EXPECT_TRUE(off.isAuthority);
	ASSERT_TRUE(pair.client.QueueCommand(std::vector<uint8_t> { 1 }));
	pair.client.SendPending(0, pair.ClientSend());
	// The second call comes 100 ms after the first, when the command is due again, and accounts
	// for the single resend reported below.
	pair.client.SendPending(100, pair.ClientSend());
	const AsyncNetStatus on = DescribeAsyncNet(pair.client, true, 7, 3);
	EXPECT_TRUE(on.protocolOn);
	EXPECT_FALSE(on.isAuthority);
	EXPECT_TRUE(on.engineActive);
	EXPECT_EQ(on.pendingCommands, 1U);
	EXPECT_EQ(on.commandResends, 1U);
	// The last two figures are the caller's arguments handed through, not values kept by the
	// engine.
	EXPECT_EQ(on.lastWorldTick, 7U);
	EXPECT_EQ(on.worldsApplied, 3U);
	EXPECT_TRUE(DescribeAsyncNet(pair.authority, true, 0, 0).isAuthority);
}

} // namespace
} // namespace morvellian
