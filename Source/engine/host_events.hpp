#pragma once
// The host input queue: events the host side posts (so far the quit request of `HostShutdown`) and the
// core's event poll takes on the game thread. Both threads touch it, under its own mutex.
#include <SDL.h>

namespace morvellian {

/// Appends an event for the core.
void PushHostEvent(const SDL_Event &event);

/// Takes the oldest queued event; false when none is queued.
bool PollHostEvent(SDL_Event *event);

/// Drops every queued event.
void ClearHostEvents();

} // namespace morvellian
