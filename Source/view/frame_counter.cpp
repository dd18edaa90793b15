/*
 * Turns per-frame calls into a frame rate text held in one static record. CountFrame adds to the
 * tally and rewrites the text once 1000 ms have passed, and FrameCounterText returns a view into
 * that same buffer. Stopping clears just the flag, which CountFrame itself does not test.
 */
#include "view/frame_counter.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include "options/options.hpp"

namespace morvellian {

namespace {

struct FrameCounter {
	bool on = false;
	uint32_t frames = 0;
	uint32_t lastUpdate = 0;
	char text[32] = {};
	size_t length = 0;
} counter;

} // namespace

void StartFrameCounter()
{
	StartFrameCounterAt(SDL_GetTicks());
}

void StartFrameCounterAt(uint32_t nowMs)
{
	counter.on = true;
	counter.frames = 0;
	counter.lastUpdate = nowMs;
}

void StopFrameCounter()
{
	counter.on = false;
}

bool IsFrameCounterOn()
{
	return counter.on;
}

void ApplyShowFpsOption()
{
	if (*OptionsInstance().Graphics.showFPS)
		StartFrameCounter();
	else
		StopFrameCounter();
}

void CountFrame(uint32_t nowMs)
{
	++counter.frames;
	// Unsigned subtraction stays right when the tick count wraps to 0.
	const uint32_t elapsed = nowMs - counter.lastUpdate;
	if (elapsed < 1000)
		return;
	// Tenths of a frame per second.
	const auto tenths = static_cast<uint32_t>(uint64_t { counter.frames } * 10000 / elapsed);
	counter.frames = 0;
	counter.lastUpdate = nowMs;
	// 60 frames in 1003 ms give 598 tenths, shown as "59.8 FPS".
	const auto result = tenths < 1000 ? fmt::format_to_n(counter.text, sizeof(counter.text) - 1, "{}.{} FPS", tenths / 10, tenths % 10)
	                                  : fmt::format_to_n(counter.text, sizeof(counter.text) - 1, "{} FPS", tenths / 10);
	// format_to_n reports the untruncated size, hence the cap.
	counter.length = result.size < sizeof(counter.text) ? result.size : sizeof(counter.text) - 1;
}

std::string_view FrameCounterText()
{
	return { counter.text, counter.length };
}

} // namespace morvellian
