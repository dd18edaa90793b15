#pragma once
// Collects the SDL log lines written while it lives.
#include <string>
#include <vector>

#include <SDL.h>

namespace morvellian::test {

class LogCapture {
public:
	LogCapture();
	~LogCapture();
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	std::vector<std::string> lines;

private:
	SDL_LogOutputFunction previous_ = nullptr;
	void *previousData_ = nullptr;
};

} // namespace morvellian::test
