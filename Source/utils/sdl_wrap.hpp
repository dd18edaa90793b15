#pragma once
// Owning handles for SDL surfaces and palettes, and the creation calls that end the program through
// `FailSdlCall` (utils/sdl_failure.hpp) when SDL fails.
#include <memory>

#include <SDL.h>

namespace morvellian {

struct SdlSurfaceDeleter {
	void operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }
};
struct SdlPaletteDeleter {
	void operator()(SDL_Palette *palette) const { SDL_FreePalette(palette); }
};

using SdlSurfaceUniquePtr = std::unique_ptr<SDL_Surface, SdlSurfaceDeleter>;
using SdlPaletteUniquePtr = std::unique_ptr<SDL_Palette, SdlPaletteDeleter>;

namespace SDLWrap {

/// A surface of the format (SDL_CreateRGBSurfaceWithFormat); never null.
SdlSurfaceUniquePtr CreateSurface(Uint32 flags, int width, int height, int depth, Uint32 format);

/// SDL_AllocPalette; never null.
SdlPaletteUniquePtr AllocPalette(int colorCount = 256);

} // namespace SDLWrap

} // namespace morvellian
