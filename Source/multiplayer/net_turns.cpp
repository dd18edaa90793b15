/*
 * Paces the game by moving `lastTick` on one `tickDelay` at a time and holding it still while due
 * turns are missing. `StartTurnThread` fills the pacing first; then `SendTurns` tops up the turns
 * under way, `ReceiveTurns` collects them and moves the clock, and `IsGameTickDue` compares that
 * clock with the time. The turn thread repeats the sending and receiving on the same fields, under
 * `NetTurnMutex`. `StopTurnThread` must be called from another thread before the object is
 * destroyed.
 */
#include "multiplayer/net_turns.hpp"

#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "multiplayer/fatal_error_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "utils/sdl_mutex.hpp"

namespace morvellian {

TurnPacing ComputeTurnPacing(const net::NetCaps &caps)
{
	TurnPacing pacing;
	pacing.turnsInTransit = caps.turnsInTransit == 0 ? 1 : caps.turnsInTransit;
	pacing.netUpdateRate = caps.turnsPerSecond >= 1 && caps.turnsPerSecond <= 20 ? 20 / caps.turnsPerSecond : 1;
	pacing.largestMessageSize = std::min<uint32_t>(caps.maxMessageSize, 512);
	const uint32_t players = std::max<uint32_t>(std::min<uint32_t>(caps.maxPlayers, 4), 1);
	// Three quarters of an update's bytes, split among the players. With 4 turns per second, 1000
	// bytes per second and 4 players: rate 5, 250 bytes, 187, then 46 each; doubling to 184 raises
	// the rate to 20.
	uint32_t normal = ((pacing.netUpdateRate * caps.bytesPerSecond / 20) * 3 / 4) / players;
	// A provider that reports no bandwidth would double forever.
	while (normal < 128 && normal != 0) {
		normal *= 2;
		pacing.netUpdateRate *= 2;
	}
	pacing.normalMessageSize = std::min(normal, pacing.largestMessageSize);
	return pacing;
}

NetTurns::NetTurns()
    : clock([] { return static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs()); })
{
}

NetTurns::~NetTurns()
{
	if (thread_ != nullptr)
		FatalError("Joinable thread destroyed");
}

void NetTurns::StartTurnThread(bool newcomer, bool multiplayer)
{
	lastTick = clock();
	// Both countdowns at 1 make the very first `ReceiveTurns` collect turns.
	packetCountdown = 1;
	syncCountdown = 1;
	turnsReceivedOnce = true;
	if (newcomer)
		newcomerMark = NewcomerTurnMark;
	net::NetCaps caps {};
	caps.size = sizeof(caps);
	if (!GetNetworkCaps(&caps))
		NetFatalError("GetNetworkCaps");
	pacing = ComputeTurnPacing(caps);
	if (!multiplayer || thread_ != nullptr)
		return;
	// Set before the thread exists, since its loop ends at once when it finds the flag false.
	shouldRun_ = true;
	thread_ = SDL_CreateThread(&NetTurns::TurnThreadMain, "turns", this);
	if (thread_ == nullptr)
		FatalErrorAndExit("SDL Error", SDL_GetError());
}

void NetTurns::StopTurnThread()
{
	shouldRun_ = false;
	// The turn thread reads the pacing in its step, so it is cleared only once the thread has ended (or
	// by the turn thread itself).
	if (thread_ != nullptr && SDL_ThreadID() != SDL_GetThreadID(thread_)) {
		// A thread cannot wait for itself, so a call from the turn thread leaves `thread_` set for
		// a later call from another thread to join.
		SDL_WaitThread(thread_, nullptr);
		thread_ = nullptr;
	}
	pacing.turnsInTransit = 0;
	pacing.largestMessageSize = 0;
	pacing.normalMessageSize = 0;
}

uint32_t NetTurns::SendTurns(uint32_t turn, uint32_t step)
{
	uint32_t inTransit = 0;
	if (!SNetGetTurnsInTransit(&inTransit))
		NetFatalError("SNetGetTurnsInTransit");
	while (inTransit++ < pacing.turnsInTransit) {
		// Only the first turn sent carries the mark. With 2 allowed and none under way, turn 7 and
		// step 1 send 7 and 8 and return 9.
		uint32_t value = (turn & TurnValueMask) | newcomerMark;
		newcomerMark = 0;
		char bytes[4];
		std::memcpy(bytes, &value, sizeof(bytes));
		if (!SNetSendTurn(bytes, sizeof(bytes)))
			NetFatalError("SNetSendTurn");
		turn += step;
		if (turn >= TurnValueMask)
			turn &= 0xFFFF;
	}
	return turn;
}

bool NetTurns::ReceiveTurns(bool &sendAsync)
{
	sendAsync = false;
	// With an update rate of 5, every fifth call gets in here and sets `sendAsync`; every fourth
	// of those collects turns, so one exchange covers 20 ticks.
	if (--packetCountdown <= 0) {
		--syncCountdown;
		packetCountdown = static_cast<int8_t>(pacing.netUpdateRate);
		if (syncCountdown == 0) {
			std::array<char *, 4> data {};
			std::array<std::size_t, 4> sizes {};
			std::array<uint32_t, 4> status {};
			if (!SNetReceiveTurns(4, data.data(), sizes.data(), status.data())) {
				turnsReceivedOnce = false;
				// The next call tries again at once, and `lastTick` stays put, so the game waits.
				packetCountdown = 1;
				syncCountdown = 1;
				for (std::size_t i = 0; i < slotTurns.size(); ++i)
					slotTurns[i].status = status[i];
				return false;
			}
			for (std::size_t i = 0; i < slotTurns.size(); ++i) {
				slotTurns[i].status = status[i];
				if (data[i] != nullptr)
					slotTurns[i].bytes.assign(data[i], data[i] + sizes[i]);
				else
					slotTurns[i].bytes.clear();
			}
			// Turns are back after a wait: restarting the clock keeps the waiting time from being
			// caught up as a backlog of ticks.
			if (!turnsReceivedOnce) {
				turnsReceivedOnce = true;
				lastTick = clock();
			}
			syncCountdown = 4;
			UpdateTurnSequence();
		}
		sendAsync = true;
	}
	lastTick += tickDelay;
	return true;
}

void NetTurns::UpdateTurnSequence()
{
	for (uint8_t slot = 0; slot < slotTurns.size(); ++slot) {
		const SlotTurn &received = slotTurns[slot];
		if ((received.status & net::TurnStatusArrived) == 0 || received.bytes.size() != 4)
			continue;
		uint32_t turn;
		std::memcpy(&turn, received.bytes.data(), sizeof(turn));
		if ((turn & NewcomerTurnMark) != 0) {
			// The lowest connected slot besides the newcomer is its partner. With 0 and 1
			// connected and 2 new, player 0 marks slot 2 for level data, player 2 notes 0 as
			// sender, and player 1 does nothing.
			for (uint8_t other = 0; other < slotTurns.size(); ++other) {
				if (other == slot || (slotTurns[other].status & net::TurnStatusConnected) == 0)
					continue;
				if (other == slots.localSlot)
					slots.sendLevelDataTo[slot] = true;
				if (slot == slots.localSlot)
					slots.levelDataSender = other;
				break;
			}
		}
		const uint32_t value = turn & TurnValueMask;
		// The sequence only moves forward. With 2 in transit and sequence 5, turn 3 changes
		// nothing; turn 4 sets it to 6 and, at rate 5, the loop counter to 80.
		if (turnSequence < value + pacing.turnsInTransit) {
			const uint32_t w = value < TurnValueMask ? value : (turn & 0xFFFF);
			gameLoopCounter = pacing.netUpdateRate * w * 4;
			turnSequence = w + pacing.turnsInTransit;
		}
	}
}

bool NetTurns::IsGameTickDue(bool *smallDelay, bool otherPlayerConnected)
{
	const uint32_t now = clock();
	// The signed difference stays right when the millisecond counter wraps, and is negative while
	// the next tick lies ahead.
	auto behind = static_cast<int32_t>(now - lastTick);
	if (behind > 10 * static_cast<int32_t>(tickDelay) && !otherPlayerConnected) {
		lastTick = now;
		behind = 0;
	}
	if (smallDelay != nullptr)
		*smallDelay = behind <= static_cast<int32_t>(tickDelay);
	return behind >= 0;
}

uint8_t NetTurns::TickProgress() const
{
	const auto ahead = static_cast<int32_t>(lastTick - clock());
	if (ahead <= 0 || tickDelay == 0)
		return 128;
	// With 20 of 50 ms left this is 30 * 128 / 50 = 76.
	const int32_t progress = ((static_cast<int32_t>(tickDelay) - ahead) * 128) / static_cast<int32_t>(tickDelay);
	return static_cast<uint8_t>(std::clamp(progress, 0, 128));
}

uint32_t NetTurns::StartTurnWaitTimer()
{
	waitTimerArmed = true;
	waitTimerStart = clock();
	return waitTimerStart;
}

int32_t NetTurns::TurnThreadStep()
{
	(void)SendTurns(0, 0);
	bool sendAsync = false;
	// The clock did not move, so the wait is a full tick; a delay taken from `lastTick` could be
	// zero or less and make the loop spin.
	if (!ReceiveTurns(sendAsync))
		return static_cast<int32_t>(tickDelay);
	return static_cast<int32_t>(lastTick - clock());
}

int NetTurns::TurnThreadMain(void *self)
{
	auto &turns = *static_cast<NetTurns *>(self);
	while (turns.shouldRun_) {
		NetTurnMutex().lock();
		// Tested again because `StopTurnThread` may have cleared the flag while this thread waited
		// for the mutex.
		if (!turns.shouldRun_) {
			NetTurnMutex().unlock();
			break;
		}
		const int32_t delay = turns.TurnThreadStep();
		// Released before the sleep, so that the game thread can take the mutex meanwhile.
		NetTurnMutex().unlock();
		if (delay > 0)
			SDL_Delay(static_cast<uint32_t>(delay));
	}
	return 0;
}

} // namespace morvellian
