/*
 * Sends SDL's log output to the object's list until destruction restores the saved handler, so
 * nested captures must end in reverse order.
 */
#include "log_capture.hpp"

namespace morvellian::test {

LogCapture::LogCapture()
{
	SDL_LogGetOutputFunction(&previous_, &previousData_);
	SDL_LogSetOutputFunction(
	    [](void *self, int, SDL_LogPriority, const char *message) { static_cast<LogCapture *>(self)->lines.emplace_back(message); }, this);
}

LogCapture::~LogCapture()
{
	SDL_LogSetOutputFunction(previous_, previousData_);
}

} // namespace morvellian::test
