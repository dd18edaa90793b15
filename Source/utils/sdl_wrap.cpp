/*
 * Puts each new SDL object straight into its owning pointer and ends the program on null, so
 * callers need no check.
 */
#include "utils/sdl_wrap.hpp"

#include "utils/sdl_failure.hpp"

namespace morvellian::SDLWrap {

SdlSurfaceUniquePtr CreateSurface(Uint32 flags, int width, int height, int depth, Uint32 format)
{
	SdlSurfaceUniquePtr surface { SDL_CreateRGBSurfaceWithFormat(flags, width, height, depth, format) };
	// The macro expands here, so the failure report names this line.
	if (surface == nullptr)
		FailedSdlCall();
	return surface;
}

SdlPaletteUniquePtr AllocPalette(int colorCount)
{
	SdlPaletteUniquePtr palette { SDL_AllocPalette(colorCount) };
	if (palette == nullptr)
		FailedSdlCall();
	return palette;
}

} // namespace morvellian::SDLWrap
