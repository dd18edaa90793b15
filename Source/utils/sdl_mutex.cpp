/*
 * Ties an SDL mutex to the object's lifetime and ends the program when creating, locking or
 * unlocking it fails.
 */
#include "utils/sdl_mutex.hpp"

#include "utils/sdl_failure.hpp"

namespace morvellian {

SdlMutex::SdlMutex()
    : mutex_(SDL_CreateMutex())
{
	if (mutex_ == nullptr)
		FailedSdlCall();
}

SdlMutex::~SdlMutex()
{
	SDL_DestroyMutex(mutex_);
}

void SdlMutex::lock()
{
	if (SDL_LockMutex(mutex_) != 0)
		FailedSdlCall();
}

bool SdlMutex::try_lock()
{
	const int result = SDL_TryLockMutex(mutex_);
	// SDL gives 0 for a lock taken, a positive value when it is held elsewhere and a negative one
	// on error; only the error is fatal.
	if (result < 0)
		FailedSdlCall();
	return result == 0;
}

void SdlMutex::unlock()
{
	if (SDL_UnlockMutex(mutex_) != 0)
		FailedSdlCall();
}

} // namespace morvellian
