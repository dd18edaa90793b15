/*
 * Creates an 8-bit indexed SDL surface and shows it to the host's reset hook, if one is installed,
 * before handing over ownership.
 */
#include "render/paletted_surface.hpp"

#include "engine/host_render_hooks.hpp"

namespace morvellian {

SdlSurfaceUniquePtr CreatePalettedSurface(int width, int height)
{
	SdlSurfaceUniquePtr surface = SDLWrap::CreateSurface(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
	if (const HostRenderHooks *hooks = InstalledHostRenderHooks; hooks != nullptr && hooks->onSurfaceReset != nullptr)
		hooks->onSurfaceReset(surface.get());
	return surface;
}

} // namespace morvellian
