#include "engine/back_buffer.hpp"

#include <utility>

#include "engine/fatal_error.hpp"
#include "engine/hd_capture.hpp"
#include "utils/display.hpp"
#include "utils/sdl_wrap.hpp"

namespace morvellian {

namespace {

SdlPaletteUniquePtr paletteObject;
SdlSurfaceUniquePtr ownedFrameSurface;
SDL_Surface *backBuffer = nullptr;
FramePresenter framePresenter = nullptr;
DisplayReleaseHook displayReleaseHook = nullptr;

} // namespace

void InitPaletteAndBackBuffer()
{
	paletteObject = SDLWrap::AllocPalette(256);
	CreateBackBuffer();
}

void CreateBackBuffer()
{
	SdlSurfaceUniquePtr frame = SDLWrap::CreateRGBSurfaceWithFormat(0, GetScreenWidth(), GetScreenHeight(), 8, SDL_PIXELFORMAT_INDEX8);
	backBuffer = nullptr;
	ownedFrameSurface = std::move(frame);
	backBuffer = ownedFrameSurface.get();

	if (SDL_SetSurfacePalette(backBuffer, paletteObject.get()) < 0)
		ErrSdl();

	SetCaptureFrame(static_cast<uint8_t *>(backBuffer->pixels), static_cast<uint16_t>(backBuffer->pitch),
	    GetScreenWidth(), GetScreenHeight());
}

Surface GetBackBufferSurface()
{
	return Surface(backBuffer, SDL_Rect { 0, 0, GetScreenWidth(), GetScreenHeight() });
}

SDL_Surface *GetBackBufferSdlSurface()
{
	return backBuffer;
}

SDL_Palette *GetPaletteObject()
{
	return paletteObject.get();
}

void PresentFrame()
{
	if (framePresenter != nullptr)
		framePresenter();
}

FramePresenter SetFramePresenter(FramePresenter presenter)
{
	return std::exchange(framePresenter, presenter);
}

void ShutdownDisplay()
{
	ReleaseCaptureFrame();
	backBuffer = nullptr;
	ownedFrameSurface = nullptr;
	paletteObject = nullptr;
	if (displayReleaseHook != nullptr)
		displayReleaseHook();
}

DisplayReleaseHook SetDisplayReleaseHook(DisplayReleaseHook hook)
{
	return std::exchange(displayReleaseHook, hook);
}

} // namespace morvellian
