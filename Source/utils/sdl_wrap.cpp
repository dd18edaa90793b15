#include "utils/sdl_wrap.hpp"

#include "engine/fatal_error.hpp"

namespace morvellian::SDLWrap {

SdlSurfaceUniquePtr CreateRGBSurfaceWithFormat(Uint32 flags, int width, int height, int depth, Uint32 format)
{
	SdlSurfaceUniquePtr surface { SDL_CreateRGBSurfaceWithFormat(flags, width, height, depth, format) };
	if (surface == nullptr)
		ErrSdl();
	return surface;
}

SdlPaletteUniquePtr AllocPalette(int colorCount)
{
	SdlPaletteUniquePtr palette { SDL_AllocPalette(colorCount) };
	if (palette == nullptr)
		ErrSdl();
	return palette;
}

} // namespace morvellian::SDLWrap
