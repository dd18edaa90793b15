#pragma once
// The lockstep turns of a network game: every player sends one 4-byte turn per synchronisation step and a
// game tick runs only once the turns of all players arrived. This is the pacing from the provider's
// capabilities, the clock of the last tick, the sending and receiving of turns, the shared turn sequence
// and game loop counter derived from them, the test whether a tick is due, and the turn thread that keeps
// turns flowing while the game thread loads a level.
//
// A turn is bits 0..30 the turn value and bit 31 the newcomer mark, put on the first turn a player sends
// after joining a running game (and after `MarkNextTurnAsNew`).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "network/abstract_net.hpp"

struct SDL_Thread;

namespace morvellian {

inline constexpr uint32_t NewcomerTurnMark = 0x80000000;
inline constexpr uint32_t TurnValueMask = 0x7FFFFFFF;

/// The pacing values of a game from the provider's capabilities.
struct TurnPacing {
	uint32_t turnsInTransit = 0;
	uint32_t netUpdateRate = 1;
	uint32_t largestMessageSize = 0;
	uint32_t normalMessageSize = 0;
	bool operator==(const TurnPacing &) const = default;
};
/// Turns in transit (1 for a provider that gives 0), the update rate 20 / turns per second (1 outside
/// 1..20), the message sizes: a quarter of the per-update bandwidth share of each player, doubled with the
/// update rate while below 128, capped at the largest message (512 at most).
[[nodiscard]] TurnPacing ComputeTurnPacing(const net::NetCaps &caps);

/// The received turn of one slot.
struct SlotTurn {
	std::vector<uint8_t> bytes;
	uint32_t status = 0; ///< net::TurnStatus* bits
};

/// What the turn sequence needs to know of the players.
struct TurnSlots {
	uint8_t localSlot = 0;
	/// Set by `UpdateTurnSequence`: the slots to which the local player sends its level data, and the
	/// slot that sends level data to the local newcomer (4: unchanged).
	std::array<bool, 4> sendLevelDataTo {};
	uint8_t levelDataSender = 4;
};

class NetTurns {
public:
	NetTurns();
	~NetTurns();
	NetTurns(const NetTurns &) = delete;
	NetTurns &operator=(const NetTurns &) = delete;

	/// The time base (ms): the host's game clock when embedded, else SDL's; tests install their own.
	std::function<uint32_t()> clock;
	/// Milliseconds per game tick.
	uint32_t tickDelay = 50;

	/// Restarts the clock, the countdowns and the pacing from the capabilities; with `newcomer` the next
	/// turn carries the mark. In a multiplayer game the turn thread starts; it runs a pacing step only
	/// while it holds the turn mutex (`NetTurnMutex`), which the game thread must hold already.
	void StartTurnThread(bool newcomer, bool multiplayer);
	/// Clears the pacing and ends the turn thread (nothing more when called from the turn thread); the game
	/// thread must have released the turn mutex.
	void StopTurnThread();
	[[nodiscard]] bool IsTurnThreadRunning() const { return thread_ != nullptr; }

	/// Sends turns until the provider has `turnsInTransit` under way; returns the advanced turn value.
	uint32_t SendTurns(uint32_t turn, uint32_t step);
	/// The pacing step: false when the turns of all players were due and did not arrive (the clock does not
	/// advance then); `sendAsync` tells whether this was a synchronisation step.
	bool ReceiveTurns(bool &sendAsync);
	/// Derives the turn sequence and the game loop counter from the received turns.
	void UpdateTurnSequence();
	/// Whether a game tick is due; `smallDelay` tells whether the game is at most one tick behind. A
	/// backlog of more than 10 ticks is dropped (the clock restarts) unless another player is connected.
	bool IsGameTickDue(bool *smallDelay, bool otherPlayerConnected);
	/// Progress toward the next tick, 0..128.
	[[nodiscard]] uint8_t TickProgress() const;
	void MarkNextTurnAsNew() { newcomerMark = NewcomerTurnMark; }
	uint32_t StartTurnWaitTimer();
	/// Restarts the clock at the current time.
	void ResetClock() { lastTick = clock(); }

	uint32_t lastTick = 0;
	int8_t packetCountdown = 1;
	uint8_t syncCountdown = 1;
	bool turnsReceivedOnce = false;
	uint32_t newcomerMark = 0;
	TurnPacing pacing;
	uint32_t turnSequence = 0;
	uint32_t gameLoopCounter = 0;
	std::array<SlotTurn, 4> slotTurns {};
	TurnSlots slots;
	bool waitTimerArmed = false;
	uint32_t waitTimerStart = 0;

private:
	static int TurnThreadMain(void *self);
	/// One pacing step of the turn thread: the delay until it runs again (ms).
	int32_t TurnThreadStep();

	SDL_Thread *thread_ = nullptr;
	std::atomic<bool> shouldRun_ = false;
};

} // namespace morvellian
