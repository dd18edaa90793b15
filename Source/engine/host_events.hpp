#pragma once
// The host input queue: the window events the host's input becomes (and the quit requests of
// `HostShutdown`), which the core's event loops take before the window system's own. A FIFO of at most
// 1024 events: pushing onto a full queue drops the event. Both threads touch it, under its own mutex.
#include <cstddef>

#include <SDL.h>

namespace morvellian {

inline constexpr std::size_t HostEventQueueCapacity = 1024;

/// Appends an event for the core; dropped when the queue is full.
void PushHostEvent(const SDL_Event &event);

/// Hands an event to the core's own event loops: into this queue while embedded (the window system's queue
/// is the host's there, and the core never reads it), else into the window system's. False when the window
/// system's queue refused it (`SDL_GetError` says why).
bool PushCoreLoopEvent(const SDL_Event &event);

/// While embedded: first runs the installed before-poll hook (the host's pending requests), then takes
/// the oldest queued event. False when not embedded or when none is queued.
bool PollHostEvent(SDL_Event *event);

/// What the host interface adds to the poll; a hook that is not installed does nothing.
struct HostEventPollHooks {
	void (*beforePoll)() = nullptr;
	/// Called with each event the game takes.
	void (*taken)(const SDL_Event &event) = nullptr;
};
/// Installs the hooks; returns the previous set.
HostEventPollHooks SetHostEventPollHooks(const HostEventPollHooks &hooks);

/// Drops every queued event.
void ClearHostEvents();

} // namespace morvellian
