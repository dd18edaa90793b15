#pragma once
// The back buffer and the presentation of frames to the host.
//
// The core draws each frame into one 8-bit surface of the screen size, the back buffer, whose palette is
// the core's palette object (the system palette), and presents it: `PresentFrame` hands the frame to the
// host and waits for the host's next tick. Nothing is drawn or copied when a frame is presented.
//
// Handing the frame over belongs to the host interface and the touch gamepad keeps textures of its own:
// both sit above the engine and install their part here (`SetFramePresenter`, `SetDisplayReleaseHook`).
#include <SDL.h>

#include "engine/surface.hpp"

namespace morvellian {

/// Start-up, once the screen size is known: allocates the palette object, then creates the back buffer.
void InitPaletteAndBackBuffer();

/// Creates the back buffer for the current screen size, attaches the palette object and registers the
/// back buffer with the HD light capture.
void CreateBackBuffer();

/// The back buffer with region (0, 0, screen width, screen height).
Surface GetBackBufferSurface();

/// The back buffer's SDL surface, null before start-up and after shutdown.
SDL_Surface *GetBackBufferSdlSurface();

/// The palette object shared by the core's 8-bit surfaces, null before start-up and after shutdown.
SDL_Palette *GetPaletteObject();

/// Hands the finished frame to the host and waits for the next host tick: calls the installed presenter
/// (nothing without one).
void PresentFrame();

/// Installs the presenter of `PresentFrame`; returns the previous one.
using FramePresenter = void (*)();
FramePresenter SetFramePresenter(FramePresenter presenter);

/// Releases the back buffer and the palette object, then calls the installed release hook.
void ShutdownDisplay();

/// Installs what `ShutdownDisplay` calls after the release; returns the previous one.
using DisplayReleaseHook = void (*)();
DisplayReleaseHook SetDisplayReleaseHook(DisplayReleaseHook hook);

} // namespace morvellian
