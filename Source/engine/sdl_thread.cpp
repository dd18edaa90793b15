#include "engine/sdl_thread.hpp"

#include <utility>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"

namespace morvellian {

namespace {

int RunRoutine(void *data)
{
	(*static_cast<std::function<void()> *>(data))();
	return 0;
}

} // namespace

SdlThread::SdlThread(std::function<void()> routine, const char *name)
    : routine_(new std::function<void()>(std::move(routine)))
{
	thread_ = SDL_CreateThread(RunRoutine, name, routine_);
	if (thread_ == nullptr) {
		delete routine_;
		routine_ = nullptr;
		ErrSdl();
	}
}

SdlThread::SdlThread(SdlThread &&other) noexcept
    : thread_(std::exchange(other.thread_, nullptr))
    , routine_(std::exchange(other.routine_, nullptr))
{
}

SdlThread &SdlThread::operator=(SdlThread &&other) noexcept
{
	if (this != &other) {
		if (joinable())
			FatalError("Joinable thread destroyed");
		thread_ = std::exchange(other.thread_, nullptr);
		routine_ = std::exchange(other.routine_, nullptr);
	}
	return *this;
}

SdlThread::~SdlThread()
{
	if (!joinable())
		return;
	if (HasRunEnded()) {
		// A thread that failed fatally stays blocked in the exit path and can never be joined: at the process's
		// end a fatal error here would only enter that path again and block the exiting thread as well. The
		// routine stays allocated, since the blocked thread is still inside it.
		SDL_DetachThread(thread_);
		thread_ = nullptr;
		return;
	}
	FatalError("Joinable thread destroyed");
}

void SdlThread::join()
{
	if (!joinable())
		return;
	// A thread that runs this has begun to run, so its id is set by now.
	if (SDL_GetThreadID(thread_) == SDL_ThreadID())
		FatalError("Thread joined from within itself");
	SDL_WaitThread(thread_, nullptr);
	thread_ = nullptr;
	delete routine_;
	routine_ = nullptr;
}

} // namespace morvellian
