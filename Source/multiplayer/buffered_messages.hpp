#pragma once
// The commands that arrive while a joining player waits for the level data of a running game: they
// describe changes to a world the newcomer does not have yet, so the ones that change lasting state are
// kept in arrival order, tagged with their senders, and replayed once the level deltas are in.
//
// The store is a list of 32000-byte blocks filled from the front; a record never spans two blocks. Inside
// the blocks a source marker (80, player) names the sender of the records after it, a player-left marker
// (81, player, reason) a departure at its place among them, and any other byte starts a command record as
// it was received.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "multiplayer/level_delta.hpp"

namespace morvellian {

class PlayerPacketGame;

enum class BufferingState : uint8_t {
	Normal = 0,
	Waiting = 1,   ///< waiting for level data: the handlers queue or ignore what arrives
	Replaying = 2, ///< replaying the queue
};

inline constexpr std::size_t BufferedBlockSize = 32000;
inline constexpr uint8_t BufferedSourceMarker = 80;
inline constexpr uint8_t BufferedLeftMarker = 81;
inline constexpr uint8_t NoBufferedSource = 255;

class BufferedMessages {
public:
	struct Block {
		std::size_t free = BufferedBlockSize;
		std::vector<uint8_t> data = std::vector<uint8_t>(BufferedBlockSize);
		[[nodiscard]] std::size_t used() const { return BufferedBlockSize - free; }
	};

	/// Keeps one received command record of `player`; a record longer than a block is discarded (logged).
	void QueueBufferedMessage(uint8_t player, std::span<const uint8_t> record);
	/// Keeps the departure of `player` at its place among the commands.
	void QueueBufferedPlayerDrop(uint8_t player, uint32_t reason);
	void AllocateBufferedBlock();
	void FreeBufferedMessages();
	[[nodiscard]] const std::vector<Block> &blocks() const { return blocks_; }

	/// Replays and frees the blocks: the commands go to `game` with their senders (player information
	/// always, other commands while the sender is still a valid player), the departures to
	/// `MarkPlayerLeft`. A record without a sender, a bad record or a sender that is no longer valid stops
	/// the replay (logged); the rest is lost.
	void RunBufferedMessages(PlayerPacketGame &game);

	BufferingState state = BufferingState::Normal;
	uint8_t currentSource = NoBufferedSource;

private:
	/// The last block, a new one when it has fewer than `size` free bytes.
	Block &BlockWithRoom(std::size_t size);
	void Append(std::span<const uint8_t> bytes);
	void MarkSource(uint8_t player);

	std::vector<Block> blocks_;
};

/// What the wait for level data needs of the game and the network.
class LevelDataWait {
public:
	virtual ~LevelDataWait() = default;
	virtual uint32_t NowMs() = 0;
	/// Sends the local turns.
	virtual void SendTurns() = 0;
	/// The number of the game owner's turns waiting.
	virtual uint32_t OwnerTurnsWaiting() = 0;
	/// The turns in transit setting.
	virtual uint32_t TurnsInTransit() = 0;
	/// Takes in the messages waiting (the level data arrives through them).
	virtual void ProcessNetworkPackets() = 0;
	/// Whether a game tick is due, and the turns of all players taken when one is.
	virtual bool IsGameTickDue() = 0;
	virtual void ReceiveTurns() = 0;
	/// The game was destroyed meanwhile.
	virtual bool IsGameDestroyed() = 0;
	/// The number of player slots and the local player's slot.
	virtual uint8_t PlayerSlots() = 0;
	virtual uint8_t LocalSlot() = 0;
	/// Marks the next turn as a newcomer's, so that another player is asked for the data.
	virtual void MarkNextTurnAsNew() = 0;
	/// Shows the progress dialog until `progress` reports 100 (true) or the player cancels (false).
	virtual bool UiProgressDialog(const std::function<int()> &progress) = 0;
	/// Shows an error dialog with the caption and the text.
	virtual void ShowError(std::string_view caption, std::string_view text) = 0;
};

/// The buffered-message store and the level-data transfer of this process.
BufferedMessages &NetBufferedMessages();
LevelDataReceive &NetLevelDataReceive();

/// The wait of a player who joined a running game: true when the level data arrived completely; the
/// buffered commands then stay for the replay. Cancelled, ended or incomplete: the blocks are freed.
bool WaitForLevelData(LevelDataWait &wait, BufferedMessages &buffered, LevelDataReceive &receive);
/// The progress of the wait, 0..100; `waitStartMs` is when the wait began.
int LevelDataProgress(LevelDataWait &wait, LevelDataReceive &receive, uint32_t waitStartMs);

} // namespace morvellian
