#pragma once
// What the HD pack choice and the HD interface take from the core engine: the HD pack folder found beside
// the game's archives and the scaled interface surface, under the names this code uses for them.
#include <string>

#include <SDL.h>

#include "discovery/archive_discovery.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

/// The first "hd" or "HD" folder with 2D or 3D pack contents beside the archives or the program; empty
/// when there is none.
inline std::string FindDefaultHdPack()
{
	return FindHdPackDir();
}

/// The separate interface surface of a scaled interface while it is in use for this frame, else null.
inline SDL_Surface *GetScaledUiSurface()
{
	return GetUiCanvasSdlSurface();
}

} // namespace morvellian
