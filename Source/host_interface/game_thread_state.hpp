#pragma once
// The game thread's hand-off record, shared by the hand-off (game_thread.cpp) and the entry functions
// that start, tick and stop the game thread (entry/host_entry.cpp). Nothing outside the host interface
// uses it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <SDL.h>

namespace morvellian {

struct GameThreadState {
	std::mutex mutex;             ///< guards run, ended, parked, endPending, the statuses and every wait
	std::condition_variable cond; ///< always signalled with notify_all
	bool run = false;             ///< true: the game thread's turn
	bool started = false;
	bool ended = false;
	bool parked = false;     ///< ended through the exit path: the thread stays blocked and is never waited for
	bool endPending = false; ///< another core thread took the exit path; the game thread ends the game
	int32_t pendingStatus = 0;
	bool gameThreadFailing = false; ///< the game thread is in the fatal-error path
	bool firstFramePresented = false;
	int32_t exitStatus = 0;
	uint32_t framesSinceTick = 0;
	uint32_t totalFrames = 0;
	bool renderModeChanged = false;
	SDL_threadID gameThreadId = 0;
	SDL_Thread *threadHandle = nullptr;
	int32_t argc = 0;
	char **argv = nullptr;
	std::string threadErrorText;
	/// The fatal error that ended the game after its first frame, for the host to show.
	std::string endErrorText;
};

GameThreadState &GameThread();

/// Under the mutex: marks the game ended with the status, hands the turn back and wakes the host.
void SetGameEnded(int32_t status, bool parked);

/// The host's side of the hand-off: gives the game thread the turn and waits until it hands it back (its
/// next frame or its end). Returns at once when the thread is not running.
void HandOffToGameThread();

/// Stores the contract version the host passed.
void SetHostContractVersion(uint32_t version);

/// Before the game thread starts: plugs the host's parts into the engine below it: presenting a frame
/// (`GameThreadYield`), the exit path (`OnEmbeddedGameExit`), the fatal-error report
/// (`RecordEmbeddedStartupError`), the platform wrappers' SDL failures and the sink of the sound requests.
void InstallHostHooks();

} // namespace morvellian
