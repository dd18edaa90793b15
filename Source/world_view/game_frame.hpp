#pragma once
// Whole game frames: the world, every in-game overlay and panel, and the software cursor, drawn into the
// 8-bit back buffer and presented to the host.
//
// `RenderGameFrame` draws the world view and the overlays (world_view/frame_overlay_services.hpp),
// enlarges what the interface drew on its canvas, draws the cursor over a saved background (so that a
// moving mouse alone needs no world redraw) and presents the frame; `RenderModalFrame` only refreshes the
// cursor over a still picture; `ClearScreenBuffer` starts a fresh one. `InstallWorldFrame` makes these the
// engine services' frame renderers.
//
// What a frame reads of the game and the host interface above it (whether a game runs, the input device,
// the 3D view, the hidden classic HUD and the host's own pointer) comes through `SetGameFrameHooks`;
// unset hooks answer false.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct GameFrameHooks {
	bool (*gameRunning)() = nullptr;
	/// The active input device is the keyboard and mouse.
	bool (*keyboardAndMouse)() = nullptr;
	/// The host shows the world in 3D.
	bool (*usesWorldView3D)() = nullptr;
	bool (*classicHudHidden)() = nullptr;
	/// The host draws the pointer itself.
	bool (*HostPointerFlag)() = nullptr;
	/// The 3D view's ground item labels for a world view of width x rows.
	void (*collectHostItemLabels)(int width, int rows) = nullptr;
	/// In the 3D view: the interface point where a floating number above the tile starts (none: not seen).
	std::optional<Point> (*floatingNumberAnchor)(Point tile) = nullptr;
};
/// Installs the hooks; returns the previous ones.
GameFrameHooks SetGameFrameHooks(const GameFrameHooks &hooks);
[[nodiscard]] bool UsesWorldView3D();
[[nodiscard]] bool IsClassicHudHidden();
/// Queues the 3D view's ground item labels through the installed collector.
void CollectHostItemLabels3D(int width, int rows);

void RenderGameFrame();
/// In the 3D view a game frame draws through the back buffer's write records (on by default): it clears
/// only what the last frames drew into the view's rows and the host's interface layer compares only what
/// this one wrote. Off, every game frame records the whole buffer, as in the 2D view.
void SetRecordedFrameWrites(bool on);
void RenderModalFrame();
void ClearScreenBuffer();
/// The full-view tint pass: the top viewport-height rows of the interface surface, screen width wide,
/// recoloured through the table (on the hell level type colours 0 to 31 stay as they are). The HD tiles keep
/// the view from before and after it, so that the tinted view is not taken for interface drawn over the
/// world. Nothing while the host shows the world in 3D: its view shows through those rows.
void DrawViewTint(const Surface &ui, const uint8_t *table);
/// The world view and everything drawn over it up to the flasks; returns the surface the panels are drawn
/// on (the interface canvas).
Surface DrawWorldAndOverlays(const Surface &backBuffer, Point viewTile);

/// Bytes of the cursor's saved background; rows are packed at the rectangle's width.
inline constexpr size_t CursorBackgroundSize = 8192;
/// Saves what lies under the cursor's rectangle (clipped to the target and to the background buffer) and
/// draws the cursor within it; without a cursor to show the drawn rectangle becomes empty.
void DrawCursorWithBackup(const Surface &target);
/// Puts the saved background back and records its rectangle as the previous cursor rectangle.
void RestoreCursorBackground(const Surface &target);
[[nodiscard]] bool IsCursorShown();
/// Forgets the previous cursor rectangle (cursor graphics loaded or freed).
void ResetPreviousCursorRect();
/// Where the cursor was last drawn (relative to its target) and what lay under it.
struct DrawnCursorRecord {
	Rectangle rect;
	std::array<uint8_t, CursorBackgroundSize> background {};
};
[[nodiscard]] const DrawnCursorRecord &GetDrawnCursorRecord();
/// The rectangle the cursor was drawn in before the last one.
[[nodiscard]] Rectangle PreviousCursorRect();

/// Makes the frame renderers the engine services', installs the world view's hooks (the local player's
/// walk, the side panels, the view tile, the HD tile set) and the "Show FPS" change effect.
void InstallWorldFrame();

} // namespace morvellian
