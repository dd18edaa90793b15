/*
 * Keeps the display state in file-local variables behind plain getters and setters.
 * StoreScreenSize updates the size and the centred rectangle together, and SetHardwareCursor is
 * the one function here that calls SDL.
 */
#include "utils/display.hpp"

#include <algorithm>
#include <string>

#include <SDL.h>

#include "utils/log.hpp"

namespace morvellian {

ForcedSize ForcedResolution;
uint8_t WindowActiveFlag = 0;

namespace {

uint16_t screenWidth = 0;
uint16_t screenHeight = 0;
Rectangle uiRectangle;
uint16_t viewportHeight = 0;
std::string gpuAdapterName;
HardwareCursorInfo currentCursor;

} // namespace

uint16_t GetScreenWidth()
{
	return screenWidth;
}

uint16_t GetScreenHeight()
{
	return screenHeight;
}

const Rectangle &GetUiRectangle()
{
	return uiRectangle;
}

uint16_t GetViewportHeight()
{
	return viewportHeight;
}

void SetViewportHeight(uint16_t height)
{
	viewportHeight = height;
}

void StoreScreenSize(int32_t width, int32_t height)
{
	screenWidth = static_cast<uint16_t>(width);
	screenHeight = static_cast<uint16_t>(height);
	// An 800 x 600 screen gives (80, 60, 640, 480).
	uiRectangle = { (screenWidth - 640) / 2, (screenHeight - 480) / 2, 640, 480 };
}

bool IsFullscreen()
{
	return false;
}

void SetGpuAdapterName(const char *name, size_t length)
{
	if (name == nullptr)
		length = 0;
	gpuAdapterName.assign(name != nullptr ? name : "", std::min(length, MaxGpuAdapterNameLength));
}

// The view points into the stored name, so the next SetGpuAdapterName call may invalidate it.
std::string_view GetGpuAdapterName()
{
	return gpuAdapterName;
}

HardwareCursorInfo GetCurrentHardwareCursor()
{
	return currentCursor;
}

void SetHardwareCursor(HardwareCursorInfo info)
{
	info.needsReinitialization = false;
	currentCursor = info;
	// SDL_QUERY reads the cursor state without changing it, so only a visible cursor is hidden.
	if (info.kind == CursorKind::None && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE) {
		if (SDL_ShowCursor(SDL_DISABLE) < 0) {
			LogError("{}", SDL_GetError());
			SDL_ClearError();
		}
	}
}

} // namespace morvellian
