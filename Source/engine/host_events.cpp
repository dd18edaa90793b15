#include "engine/host_events.hpp"

#include <deque>
#include <mutex>

namespace morvellian {

namespace {

std::mutex queueMutex;
std::deque<SDL_Event> queue;

} // namespace

void PushHostEvent(const SDL_Event &event)
{
	std::lock_guard lock(queueMutex);
	queue.push_back(event);
}

bool PollHostEvent(SDL_Event *event)
{
	std::lock_guard lock(queueMutex);
	if (queue.empty())
		return false;
	if (event != nullptr)
		*event = queue.front();
	queue.pop_front();
	return true;
}

void ClearHostEvents()
{
	std::lock_guard lock(queueMutex);
	queue.clear();
}

} // namespace morvellian
