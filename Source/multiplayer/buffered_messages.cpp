/*
 * Keeps commands received during a join as one byte stream in blocks, and drives the wait that
 * decides whether they are replayed or freed. WaitForLevelData opens the store, sets the waiting
 * state and lets the progress dialog poll LevelDataProgress, which pumps the network until the
 * transfer's chunk counter reports completion. After a successful wait the blocks remain until
 * RunBufferedMessages walks them in order and frees them.
 */
#include "multiplayer/buffered_messages.hpp"

#include <algorithm>

#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/player_packets.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian {

// Room left at the end of the previous block stays unused. The size must not exceed a block:
// records are checked before queueing, and markers take 2 or 6 bytes. The reference holds only
// until the next block is added, which may move the list.
BufferedMessages::Block &BufferedMessages::BlockWithRoom(std::size_t size)
{
	if (blocks_.empty() || blocks_.back().free < size)
		AllocateBufferedBlock();
	return blocks_.back();
}

void BufferedMessages::Append(std::span<const uint8_t> bytes)
{
	Block &block = BlockWithRoom(bytes.size());
	std::ranges::copy(bytes, block.data.begin() + static_cast<std::ptrdiff_t>(block.used()));
	block.free -= bytes.size();
}

void BufferedMessages::MarkSource(uint8_t player)
{
	// Consecutive records of one sender share a single marker, even when they run on into a new
	// block.
	if (player == currentSource)
		return;
	currentSource = player;
	const std::array<uint8_t, 2> marker { BufferedSourceMarker, player };
	Append(marker);
}

void BufferedMessages::QueueBufferedMessage(uint8_t player, std::span<const uint8_t> record)
{
	if (record.size() > BufferedBlockSize) {
		LogInfo("Discarding enormous network message");
		return;
	}
	if (record.empty())
		return;
	// The marker comes after the size and empty checks, so a discarded record leaves no trace in
	// the stream.
	MarkSource(player);
	Append(record);
}

void BufferedMessages::QueueBufferedPlayerDrop(uint8_t player, uint32_t reason)
{
	MarkSource(player);
	const std::array<uint8_t, 6> marker { BufferedLeftMarker, player, static_cast<uint8_t>(reason), static_cast<uint8_t>(reason >> 8),
		static_cast<uint8_t>(reason >> 16), static_cast<uint8_t>(reason >> 24) };
	Append(marker);
}

void BufferedMessages::AllocateBufferedBlock()
{
	blocks_.emplace_back();
}

void BufferedMessages::FreeBufferedMessages()
{
	blocks_.clear();
}

void BufferedMessages::RunBufferedMessages(PlayerPacketGame &game)
{
	state = BufferingState::Replaying;
	// Declared outside the block loop because a new block does not repeat the marker of the sender
	// in force.
	uint8_t source = NoBufferedSource;
	constexpr std::size_t Slots = 4;
	bool stopped = false;
	for (const Block &block : blocks_) {
		const std::span<const uint8_t> used = std::span(block.data).first(block.used());
		std::size_t at = 0;
		while (!stopped && at < used.size()) {
			const std::span<const uint8_t> rest = used.subspan(at);
			if (rest[0] == BufferedSourceMarker && rest.size() >= 2) {
				source = rest[1];
				at += 2;
				continue;
			}
			if (rest[0] == BufferedLeftMarker && rest.size() >= 6) {
				const uint32_t reason = rest[2] | (rest[3] << 8) | (rest[4] << 16) | (static_cast<uint32_t>(rest[5]) << 24);
				MarkPlayerLeft(rest[1], reason);
				at += 6;
				continue;
			}
			if (source >= Slots) {
				LogInfo("Missing source of network message");
				stopped = true;
				break;
			}
			if (rest[0] != CmdSendPlayerInfo && rest[0] != CmdAcknowledgePlayerInfo && !game.IsPlayerSlotValidForSync(source)) {
				LogInfo("Source of network message is no longer valid");
				stopped = true;
				break;
			}
			// The rest of the block may hold many records, so the measured size finds where this
			// one ends. A size of 0 must stop the replay, or the loop would never advance.
			const NetCommandMeasure measure = MeasureNetCommand(rest);
			if (measure.kind != NetCommandMeasure::Whole || measure.size == 0) {
				LogInfo("Discarding bad network message");
				stopped = true;
				break;
			}
			game.ApplyCommand(source, rest.first(measure.size));
			at += measure.size;
		}
		if (stopped)
			break;
	}
	state = BufferingState::Normal;
	FreeBufferedMessages();
}

BufferedMessages &NetBufferedMessages()
{
	static BufferedMessages buffered;
	return buffered;
}

LevelDataReceive &NetLevelDataReceive()
{
	static LevelDataReceive receive;
	return receive;
}

// Called repeatedly by the dialog. While the counter is 0 it only sends turns, until more than
// 2000 ms have passed or enough owner turns are waiting; with 1 waiting and 2 in transit at 500 ms
// it returns 0. After that, each call pumps packets and turns.
int LevelDataProgress(LevelDataWait &wait, LevelDataReceive &receive, uint32_t waitStartMs)
{
	if (receive.chunkCounter == 0) {
		wait.SendTurns();
		const uint32_t waiting = wait.OwnerTurnsWaiting();
		if (wait.NowMs() - waitStartMs <= 2000 && waiting < wait.TurnsInTransit())
			return 0;
		receive.chunkCounter = 1;
	}
	wait.ProcessNetworkPackets();
	wait.SendTurns();
	if (wait.IsGameTickDue())
		wait.ReceiveTurns();
	// 100 merely closes the dialog here; WaitForLevelData asks again whether the game was
	// destroyed and reports it.
	if (wait.IsGameDestroyed())
		return 100;
	// A sender outside the player slots restarts the transfer from counter 0, with the local slot
	// as a valid placeholder so that the restart is not repeated on the next call.
	if (receive.sender >= wait.PlayerSlots()) {
		receive.sender = wait.LocalSlot();
		receive.chunkCounter = 0;
		receive.collecting = CmdLevelDataEnd;
		wait.MarkNextTurnAsNew();
	}
	if (receive.chunkCounter == LevelDataEndSeen) {
		receive.chunkCounter = LevelDataComplete;
		return 99;
	}
	return receive.chunkCounter * 100 / LevelDataComplete;
}

bool WaitForLevelData(LevelDataWait &wait, BufferedMessages &buffered, LevelDataReceive &receive)
{
	buffered.AllocateBufferedBlock();
	receive.chunkCounter = 0;
	// Forgetting the last sender forces a source marker before the first record queued.
	buffered.currentSource = NoBufferedSource;
	receive.collecting = CmdLevelDataEnd;
	buffered.state = BufferingState::Waiting;
	const uint32_t start = wait.NowMs();
	const bool finished = wait.UiProgressDialog([&]() { return LevelDataProgress(wait, receive, start); });
	buffered.state = BufferingState::Normal;
	if (!finished) {
		buffered.FreeBufferedMessages();
		return false;
	}
	if (wait.IsGameDestroyed()) {
		wait.ShowError("MorvellianZ", TranslateText("The game ended"));
		buffered.FreeBufferedMessages();
		return false;
	}
	if (receive.chunkCounter != LevelDataComplete) {
		wait.ShowError("MorvellianZ", TranslateText("Unable to get level data"));
		buffered.FreeBufferedMessages();
		return false;
	}
	return true;
}

} // namespace morvellian
