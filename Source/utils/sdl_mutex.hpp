#pragma once
// An SDL mutex usable with the standard lock guards. Creating, locking or unlocking it ends the program
// through `FailSdlCall` (utils/sdl_failure.hpp) when SDL fails.
#include <SDL.h>

namespace morvellian {

class SdlMutex final {
public:
	SdlMutex();
	~SdlMutex();
	SdlMutex(const SdlMutex &) = delete;
	SdlMutex &operator=(const SdlMutex &) = delete;

	void lock();
	bool try_lock();
	void unlock();

	[[nodiscard]] SDL_mutex *get() { return mutex_; }

private:
	SDL_mutex *mutex_;
};

} // namespace morvellian
