#pragma once
// The back buffer and the presentation of frames to the host.
//
// The core draws each frame into one 8-bit surface of the screen size, the back buffer, whose palette is
// the core's palette object (the system palette), and presents it: `PresentFrame` hands the frame to the
// host and waits for the host's next tick. Nothing is drawn or copied when a frame is presented.
//
// Handing the frame over belongs to the host interface and the touch gamepad keeps textures of its own:
// both sit above the engine and install their part here (`SetFramePresenter`, `SetDisplayReleaseHook`).
//
// The back buffer also records which of its pixels may have been written since the host's interface layer
// last read it (the touched area, per row a range of columns), so that the layer compares and converts only
// those. Every way of writing to the buffer records: the drawing surface and the writable SDL surface
// record the whole buffer; drawing through `GetBackBufferForMarkedDrawing` records what the drawing
// primitives note (`NoteSurfaceWritten`, every primitive does) and what the caller marks. Readers use
// `GetBackBufferForReading`, which records nothing.
//
// A second record keeps what was written since the 3D view's rows were last cleared: in the 3D view the
// world is the host's, and each frame starts from those rows at colour 0 (`ClearDrawnBackBufferRows`
// clears only what was written into them since).
#include <cstdint>
#include <utility>
#include <vector>

#include <SDL.h>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Start-up, once the screen size is known: allocates the palette object, then creates the back buffer.
void InitPaletteAndBackBuffer();

/// Creates the back buffer for the current screen size, attaches the palette object and registers the
/// back buffer with the HD light capture.
void CreateBackBuffer();

/// The back buffer with region (0, 0, screen width, screen height), for drawing anywhere on it: records
/// the whole buffer as touched.
Surface GetBackBufferSurface();

/// The same surface for drawing whose every write the caller records with `MarkBackBufferTouched`.
Surface GetBackBufferForMarkedDrawing();

/// Records the rectangle (clipped to the back buffer) as touched.
void MarkBackBufferTouched(const SDL_Rect &rect);

/// The drawing primitives' record of a write: when the surface is the back buffer, records the rectangle
/// (relative to the surface's region, clipped to it) as touched. Nothing for other surfaces.
void NoteSurfaceWritten(const Surface &out, Rectangle rect);

/// Sets the rows [0, rows) of the back buffer to colour 0: exactly the pixels of those rows written since
/// they were last cleared (every row after a write that recorded the whole buffer), recorded as touched.
/// The pixels within `kept` are left as they are; the first clear that no longer keeps that rectangle
/// clears all of it.
void ClearDrawnBackBufferRows(int rows, const Rectangle &kept = {});

/// The back buffer's watches, each over a rectangle of its own and started, paused and taken on its own.
inline constexpr int BackBufferWatchCount = 2;

/// Watches a rectangle of the back buffer (an empty one: none): every write recorded within it from now
/// on, and every write that records the whole buffer, counts as a hit, except while the watch is paused.
/// `watch` is one of [0, BackBufferWatchCount).
void WatchBackBufferRect(const Rectangle &rect, int watch = 0);
void PauseBackBufferWatch(bool paused, int watch = 0);
/// Whether the watched rectangle was written since the watch started or this was last called.
[[nodiscard]] bool TakeBackBufferWatchHit(int watch = 0);

/// The back buffer's SDL surface for writing, null before start-up and after shutdown: records the whole
/// buffer as touched.
SDL_Surface *GetBackBufferSdlSurface();

/// The back buffer's SDL surface for reading only (its pixels are not to be written through it): records
/// nothing. Null before start-up and after shutdown.
const SDL_Surface *GetBackBufferForReading();

/// The rows [first, last) that hold touched pixels since the last `ClearBackBufferTouches`.
std::pair<int, int> TouchedBackBufferRows();

/// The touched columns [first, last) of a row of the back buffer (first == last when none).
std::pair<int, int> TouchedBackBufferColumns(int row);

/// Forgets the touched area: called once its pixels have been read.
void ClearBackBufferTouches();

/// The shaded rectangles of the frame (back-buffer pixels), which the game frame forgets as it starts: a
/// dark panel over the 3D view, whose rows are colour 0 where the host's world shows through, darkens that
/// world there in the host's interface layer, to about half with the default `alpha` (over the 2D view the
/// palette darkens the pixels). Where shades overlap, the darkest applies.
struct BackBufferShade {
	Rectangle rect;
	uint8_t alpha;
	bool operator==(const BackBufferShade &) const = default;
};
inline constexpr uint8_t PanelShadeAlpha = 192;
void ShadeBackBufferRect(const Rectangle &rect, uint8_t alpha = PanelShadeAlpha);
void ClearBackBufferShades();
[[nodiscard]] const std::vector<BackBufferShade> &BackBufferShades();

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
