#pragma once
// Screenshots: the "Screenshot" action writes the 8-bit game picture as a PNG file into the per-user
// folder, named after the local date and time ("Screenshot from 2024-03-09-07-05-03.png", then "-1",
// "-2", ... while a name is taken), flashes the screen red as feedback and holds the game for at least
// 300 ms. Game thread only.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include <SDL.h>

namespace morvellian {

/// The clock the screenshot reads: the milliseconds counter, the wait, and the local time (none when it
/// cannot be had). Tests install their own.
struct ScreenshotClock {
	uint32_t (*ticks)() = nullptr;
	void (*delay)(uint32_t milliseconds) = nullptr;
	std::optional<std::tm> (*localTime)() = nullptr;
};
/// Installs the clock (a member left null: SDL's, or the C library's local time); returns the previous.
ScreenshotClock SetScreenshotClock(const ScreenshotClock &clock);

/// The name of a screenshot taken at that local time, without ".png"; "Screenshot" without a time.
[[nodiscard]] std::string ScreenshotName(const std::optional<std::tm> &time);
/// Opens the first free screenshot path of the current local time for writing; the path is set either
/// way. Null (with SDL's error set) when it cannot be opened.
SDL_RWops *OpenScreenshotFile(std::string &path);
/// Takes a screenshot: writes the file, flashes the screen, logs where the file went (or why none was
/// written) and asks for a full redraw.
void TakeScreenshot();

} // namespace morvellian
