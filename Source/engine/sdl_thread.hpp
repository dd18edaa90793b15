#pragma once
// A joinable SDL thread. Creating one starts the routine at once; a failure to create it ends the program
// through the fatal-error path ("SDL Error"). A thread must be joined before its wrapper is destroyed, and
// never by itself: either is a fatal error. Once the run has ended (`HasRunEnded`), a wrapper destroyed
// unjoined lets its thread go instead: the exit path may have blocked that thread for good.
#include <functional>

#include <SDL.h>

namespace morvellian {

class SdlThread final {
public:
	SdlThread() = default;
	/// Starts `routine` on a new thread (unnamed when `name` is null).
	explicit SdlThread(std::function<void()> routine, const char *name = nullptr);
	SdlThread(SdlThread &&other) noexcept;
	SdlThread &operator=(SdlThread &&other) noexcept;
	SdlThread(const SdlThread &) = delete;
	SdlThread &operator=(const SdlThread &) = delete;
	~SdlThread();

	[[nodiscard]] bool joinable() const { return thread_ != nullptr; }
	/// The thread's id; 0 once joined, when none was started, or until the new thread has begun to run.
	[[nodiscard]] SDL_threadID get_id() const { return thread_ != nullptr ? SDL_GetThreadID(thread_) : 0; }
	/// Waits for the routine to end.
	void join();

private:
	SDL_Thread *thread_ = nullptr;
	std::function<void()> *routine_ = nullptr;
};

} // namespace morvellian
