#pragma once
// The overlay the classic interface draws over the host's first- and third-person camera views: a
// crosshair at the centre, the hit marker after a landed hit, the melee swing arc of the first-person
// view, the name of the target (with a health bar for a monster), the "E: " use prompt in reach, the
// controls hint and the timed status message. Sizes scale with the surface height in steps of 480 rows.
#include <cstdint>
#include <string>

#include "engine/surface.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct ViewTarget;

/// How long a swing's arc is shown, in ms.
inline constexpr uint32_t SwingArcDurationMs = 300;

/// The overlay's scale on a surface of that height: max(1, height / 480).
[[nodiscard]] int CameraViewOverlayScale(int surfaceHeight);

/// Draws the overlay of the active camera view; nothing while no camera view is active.
void DrawCameraViewOverlay(const Surface &out);

/// Four arms 4 s long and s thick, 2 s from the centre, and the centre square.
void DrawCrosshair(const Surface &out, Point centre, uint8_t colour);
/// The four diagonal strokes of a landed hit.
void DrawHitMarker(const Surface &out, Point centre);
/// The melee trail `elapsedMs` after the swing began, sized by `reference` (the interface's bottom row).
void DrawSwingArc(const Surface &out, Point centre, int reference, uint32_t elapsedMs, bool mirrored);
/// The text centred over the surface width at row y (optionally on a darkened box).
void DrawCenteredLabel(const Surface &out, std::string_view text, int y, UiFlags flags, bool withBox);
/// A size x size square in the colour, clipped to the surface.
void FillClippedSquare(const Surface &out, int x, int y, int size, uint8_t colour);

struct ViewTargetLabel {
	std::string text;
	UiFlags flags = UiFlags::ColorWhite;
};
/// The target's name and colour: a monster's translated type name (a unique's own name in white-gold), a
/// hero's name, a floor item's name (gold as its grouped amount and "gold"), an object's or towner's
/// name, or the info box text.
[[nodiscard]] ViewTargetLabel BuildViewTargetLabel(const ViewTarget &target);

} // namespace morvellian
