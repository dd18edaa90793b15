#pragma once
// What the network layer's tests share: a capture of the log lines and byte helpers.
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

namespace morvellian::test {

/// Collects every log line (all priorities) while it lives.
class NetLogCapture {
public:
	NetLogCapture()
	{
		SDL_LogGetOutputFunction(&previous_, &previousData_);
		previousPriority_ = SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION);
		SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE);
		SDL_LogSetOutputFunction([](void *self, int, SDL_LogPriority, const char *message) { static_cast<NetLogCapture *>(self)->text += std::string(message) + "\n"; }, this);
	}
	~NetLogCapture()
	{
		SDL_LogSetOutputFunction(previous_, previousData_);
		SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, previousPriority_);
	}
	NetLogCapture(const NetLogCapture &) = delete;
	NetLogCapture &operator=(const NetLogCapture &) = delete;
	std::string text;

private:
	SDL_LogOutputFunction previous_ = nullptr;
	void *previousData_ = nullptr;
	SDL_LogPriority previousPriority_ {};
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
	std::vector<uint8_t> bytes;
	for (const int v : values)
		bytes.push_back(static_cast<uint8_t>(v));
	return bytes;
}

} // namespace morvellian::test
