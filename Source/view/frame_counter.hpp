#pragma once
// The frame counter: while it is on, the frame composition counts every frame of an active window and,
// at most once a second, turns the count into a rate text ("59.8 FPS" below 100 frames per second, "144
// FPS" from 100 on) that it draws in the corner of the screen.
#include <cstdint>
#include <string_view>

namespace morvellian {

/// Switches the counter on and takes the current tick (or the given time) as the time of the last update.
void StartFrameCounter();
void StartFrameCounterAt(uint32_t nowMs);
void StopFrameCounter();
[[nodiscard]] bool IsFrameCounterOn();
/// The change effect of the "Show FPS" graphics option: on starts the counter, off stops it.
void ApplyShowFpsOption();
/// Counts one frame at the time (milliseconds since start); when 1000 ms or more passed since the last
/// update, the rate of the frames since then becomes the text.
void CountFrame(uint32_t nowMs);
/// The text of the last update; empty before the first.
[[nodiscard]] std::string_view FrameCounterText();

} // namespace morvellian
