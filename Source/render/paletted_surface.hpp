#pragma once
// Off-screen 8-bit surfaces on which the interface composes its art (panel buttons, the character panel's
// background, the party portraits) before turning it into sprites.
#include "utils/sdl_wrap.hpp"

namespace morvellian {

/// An 8-bit paletted surface of the size; a failure ends the program with SDL's error ("SDL Error"). The
/// host render hooks hear of the new surface.
SdlSurfaceUniquePtr CreatePalettedSurface(int width, int height);

} // namespace morvellian
