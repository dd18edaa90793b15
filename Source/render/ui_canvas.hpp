#pragma once
// The interface canvas: above an interface scale of 1x the classic interface is laid out in canvas pixels,
// each covering a block of screen pixels. This module maps columns and rows between the canvas and the
// screen, downscales the frame into the canvas, converts mouse positions both ways, reacts to a change of
// the "UI Scale" option, and draws the interface into a small surface whose changed pixels are then
// enlarged into the full-resolution output (everything the interface did not touch keeps its pixels).
//
// Scales are quarter steps: 4 = 1x, 5 = 1.25x, 8 = 2x. Every query first recomputes the layout when the
// screen size changed since it was made.
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "engine/surface.hpp"
#include "engine/ui_layout.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The game's mouse position in canvas coordinates; the game logic reads and may move it.
extern Point MousePosition;

/// What the canvas needs of the game and the interface; the owners install these. A hook that is not
/// installed does nothing or answers false.
struct UiCanvasHooks {
	bool (*gameRunning)() = nullptr;
	/// Recomputes the world view geometry after the layout changed in a running game.
	void (*computeViewportGeometry)() = nullptr;
	/// Marks the whole interface for redrawing.
	void (*redrawEverything)() = nullptr;
	/// Sets the key of the current output surface's redraw record to 0, so the next frame is drawn in full.
	void (*resetOutputRedrawKey)() = nullptr;
	/// Asks the HD interface art to refresh.
	void (*refreshHdUi)() = nullptr;
	/// The palette every 8-bit surface uses.
	SDL_Palette *(*systemPalette)() = nullptr;
};
UiCanvasHooks SetUiCanvasHooks(const UiCanvasHooks &hooks);

[[nodiscard]] int32_t GetUiScale();
[[nodiscard]] uint16_t GetUiCanvasWidth();
[[nodiscard]] uint16_t GetUiCanvasHeight();
/// The 640 x 480 rectangle centred in the canvas.
[[nodiscard]] const Rectangle &GetScaledUiRectangle();
/// Screen rows from the main panel's top to the bottom of the screen.
[[nodiscard]] int GetMainPanelScreenHeight();
[[nodiscard]] uint16_t GetUiCanvasViewHeight();

/// Entry i (0 ... canvas size) is the first screen column (axis 0) or row (axis 1) of canvas index i.
[[nodiscard]] std::vector<int> BuildScaleSpanMap(const UiLayout &layout, int axis);
/// Each canvas pixel takes the first screen pixel of its block.
void DownscaleToUiCanvas(const uint8_t *frame, int framePitch, uint8_t *canvas, int canvasPitch, const UiLayout &layout);

[[nodiscard]] Point WindowToUiCoordinates(Point point);
/// The middle pixel of the canvas pixel's block.
[[nodiscard]] Point UiToWindowCoordinates(Point point);
/// Shades the interface rectangle's window pixels where the interface leaves the view beneath it
/// see-through (the 3D view darkens them; the classic view, drawn whole, has no such pixels).
void ShadeBehindUiRect(Rectangle rect, uint8_t alpha = PanelShadeAlpha);
void SetMousePosition(Point windowPoint);
[[nodiscard]] Point GetWindowMousePosition();

/// The change handler of the "UI Scale" option.
void OnUiScaleChanged();

/// The interface surface while it is in use for this frame (scale above 1x, game running, prepared).
[[nodiscard]] SDL_Surface *GetUiCanvasSdlSurface();
[[nodiscard]] bool IsUiCanvasSurface(const Surface &surface);
void ClearUiCanvasUsed();
/// Recolours the interface surface, the reference surface and the saved output through the table.
void TranslateUiCanvas(const uint8_t *table);
/// The interface surface again when it is still valid for the output, else a freshly prepared one.
Surface ReuseOrPrepareUiCanvas(const Surface &output, bool &reused);

/// Returns the surface to draw the interface on: the output itself at 1x, else the interface surface,
/// set up from the output's current pixels.
Surface PrepareScaledInterface(const Surface &output);
/// Enlarges what the interface changed into the output; with `restore` the output is first restored
/// from its saved copy.
void FinishScaledInterface(const Surface &output, bool restore);
/// The enlargement itself; `saved` may be null. `tagPlane` and `tagBase` (both null when no tags are to
/// be cleared) clear the capture's tags under every written span, within `tagSize` bytes. When `written`
/// is given (the surface whose region starts at `output`), every written span is noted on it
/// (`NoteSurfaceWritten`).
void UpscaleChangedPixels(uint8_t *output, int outputPitch, const uint8_t *saved, const uint8_t *interface,
    const uint8_t *reference, int interfacePitch, uint8_t *tagPlane, const uint8_t *tagBase, size_t tagSize,
    const Surface *written = nullptr);

/// Frees the interface surfaces (tests; the end of the program).
void ReleaseUiCanvas();

} // namespace morvellian
