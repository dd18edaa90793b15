/*
 * Saves the back buffer as a PNG under a time-stamped name and gives feedback by presenting one
 * frame with a red palette. The file is opened first, so a path that cannot be written ends the
 * call before anything is drawn or flashed. Time comes from one installed clock, whose null
 * members fall back to SDL and the C library.
 */
#include "game/screenshot.hpp"

#include <array>

#include <SDL_image.h>
#include <fmt/format.h>

#include "engine/back_buffer.hpp"
#include "menus/menu_services.hpp"
#include "palette/palette.hpp"
#include "menus/engine_services.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

/// The game holds at least this long, so that the flash is seen.
constexpr uint32_t HoldMs = 300;

ScreenshotClock installedClock;

uint32_t Ticks()
{
	return installedClock.ticks != nullptr ? installedClock.ticks() : SDL_GetTicks();
}

void Delay(uint32_t milliseconds)
{
	if (installedClock.delay != nullptr)
		installedClock.delay(milliseconds);
	else
		SDL_Delay(milliseconds);
}

std::optional<std::tm> LocalTime()
{
	if (installedClock.localTime != nullptr)
		return installedClock.localTime();
	const std::time_t now = std::time(nullptr);
	std::tm local {};
	if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
		return std::nullopt;
	return local;
}

/// Shows the back buffer in red only for one presented frame, then puts the colours back.
void FlashRed()
{
	// Copied by value, since the loop below overwrites the palette in place.
	const std::array<SDL_Color, 256> colours = SystemPalette;
	for (SDL_Color &colour : SystemPalette) {
		colour.g = 0;
		colour.b = 0;
	}
	UpdateSystemPalette(0, 256);
	GetEngineServices().PresentBackBuffer(nullptr);
	SystemPalette = colours;
	UpdateSystemPalette(0, 256);
}

} // namespace

ScreenshotClock SetScreenshotClock(const ScreenshotClock &clock)
{
	const ScreenshotClock previous = installedClock;
	installedClock = clock;
	return previous;
}

std::string ScreenshotName(const std::optional<std::tm> &time)
{
	if (!time)
		return "Screenshot";
	return fmt::format("Screenshot from {:04}-{:02}-{:02}-{:02}-{:02}-{:02}", time->tm_year + 1900, time->tm_mon + 1, time->tm_mday, time->tm_hour,
	    time->tm_min, time->tm_sec);
}

SDL_RWops *OpenScreenshotFile(std::string &path)
{
	// The time is read once, so all numbered candidates share one stem even if the second changes
	// meanwhile.
	const std::string stem = PlatformPath(GetPrefPath()) + ScreenshotName(LocalTime());
	path = stem + ".png";
	for (int n = 1; FileExists(path.c_str()); ++n)
		path = fmt::format("{}-{}.png", stem, n);
	return SDL_RWFromFile(path.c_str(), "wb");
}

void TakeScreenshot()
{
	const uint32_t start = Ticks();
	std::string path;
	SDL_RWops *file = OpenScreenshotFile(path);
	if (file == nullptr) {
		LogError("Failed to open {} for writing: {}", path, SDL_GetError());
		SDL_ClearError();
		return;
	}
	GetEngineServices().RenderGameFrame();
	FlashRed();
	SDL_Surface *picture = GetBackBufferSdlSurface();
	bool saved = false;
	if (picture != nullptr) {
		// The 1 hands the file to SDL_image, which closes it even when saving fails; only the
		// branch without a picture closes it here.
		saved = IMG_SavePNG_RW(picture, file, 1) == 0;
	} else {
		SDL_RWclose(file);
		SDL_SetError("there is no game picture");
	}
	if (!saved) {
		LogError("Failed to save screenshot at {}: {}", path, SDL_GetError());
		SDL_ClearError();
		// Opening with "wb" already created the file, so a failed save would leave an empty or
		// partial one behind.
		RemoveFileUtf8(path.c_str());
	} else {
		LogInfo("Screenshot saved at {}", path);
	}
	// Drawing, flashing and saving count towards the hold: 120 ms spent leaves a wait of 180, 300
	// or more leaves none.
	const uint32_t spent = Ticks() - start;
	if (spent < HoldMs)
		Delay(HoldMs - spent);
	GetMenuServices().RedrawEverything();
}

} // namespace morvellian
