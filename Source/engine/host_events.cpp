/*
 * Queues SDL events under a mutex and hands them out oldest first. EmbeddedFlag picks the route:
 * while it is off, PushCoreLoopEvent goes to SDL and PollHostEvent returns false.
 */
#include "engine/host_events.hpp"

#include <deque>
#include <mutex>

#include "engine/lifecycle.hpp"

namespace morvellian {

namespace {

std::mutex queueMutex;
std::deque<SDL_Event> queue;
HostEventPollHooks pollHooks;

} // namespace

void PushHostEvent(const SDL_Event &event)
{
	std::lock_guard lock(queueMutex);
	if (queue.size() < HostEventQueueCapacity)
		queue.push_back(event);
}

bool PushCoreLoopEvent(const SDL_Event &event)
{
	if (EmbeddedFlag) {
		PushHostEvent(event);
		return true;
	}
	SDL_Event copy = event;
	return SDL_PushEvent(&copy) == 1;
}

bool PollHostEvent(SDL_Event *event)
{
	if (!EmbeddedFlag)
		return false;
	if (pollHooks.beforePoll != nullptr)
		pollHooks.beforePoll();
	SDL_Event taken;
	{
		// The lock ends before the `taken` hook runs and starts after `beforePoll`, so either hook
		// may push events without deadlocking on this non-recursive mutex.
		std::lock_guard lock(queueMutex);
		if (queue.empty())
			return false;
		taken = queue.front();
		queue.pop_front();
	}
	if (pollHooks.taken != nullptr)
		pollHooks.taken(taken);
	if (event != nullptr)
		*event = taken;
	return true;
}

HostEventPollHooks SetHostEventPollHooks(const HostEventPollHooks &hooks)
{
	const HostEventPollHooks previous = pollHooks;
	pollHooks = hooks;
	return previous;
}

void ClearHostEvents()
{
	std::lock_guard lock(queueMutex);
	queue.clear();
}

} // namespace morvellian
