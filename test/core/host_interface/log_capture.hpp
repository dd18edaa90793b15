/*
 * Points SDL's log output at a list owned by the object, so a test can ask whether a line appeared
 * and how often. Construction saves the current output function and swaps in Write; destruction
 * puts the saved one back. Messages caught in between are not passed on to it.
 */
#pragma once
// Collects the lines written to SDL's log while it is alive.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

class LogCapture {
public:
	LogCapture()
	{
		SDL_LogGetOutputFunction(&previous_, &previousData_);
		SDL_LogSetOutputFunction(&LogCapture::Write, this);
	}
	~LogCapture() { SDL_LogSetOutputFunction(previous_, previousData_); }
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	std::vector<std::string> Lines()
	{
		std::lock_guard lock(mutex_);
		return lines_;
	}
	bool Contains(const std::string &line)
	{
		// Lines takes the lock itself, so it must be called without holding mutex_, which is not
		// recursive.
		const std::vector<std::string> lines = Lines();
		return std::find(lines.begin(), lines.end(), line) != lines.end();
	}
	size_t Count(const std::string &line)
	{
		const std::vector<std::string> lines = Lines();
		return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
	}

private:
	static void Write(void *self, int /*category*/, SDL_LogPriority /*priority*/, const char *message)
	{
		auto *capture = static_cast<LogCapture *>(self);
		std::lock_guard lock(capture->mutex_);
		capture->lines_.emplace_back(message);
	}

	std::mutex mutex_;
	std::vector<std::string> lines_;
	SDL_LogOutputFunction previous_ = nullptr;
	void *previousData_ = nullptr;
};
