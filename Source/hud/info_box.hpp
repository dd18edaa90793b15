#pragma once
// The description box of the main panel (288 x 64 at the panel's (177, 46)) and the floating info box
// beside the pointer: each shows the info box's text (panels/panel_state.hpp) as the hovers left it.
#include <string_view>

#include "engine/surface.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The description box within the main panel.
inline constexpr Rectangle InfoBoxArea { 177, 46, 288, 64 };

/// The line height of a description box text of that many lines: fewer lines stand further apart, five
/// and more at the font's own 12 pixels.
[[nodiscard]] int InfoBoxLineHeight(int lines);

/// Draws the description box: the panel art under it (so that the text of the last frame goes), then the
/// text, every line centred, the whole block in the text's colour, cut at the box's edges. Nothing while
/// the chat line stands in the box.
void DrawInfoBoxPanel(const Surface &out);

/// Whether the last `DrawInfoBoxPanel` drew the info box's text and colour as they are now (not while the
/// chat line stood in the box).
[[nodiscard]] bool InfoBoxPanelShowsText();

/// Where the floating box of a text of that size stands: right of and below the pointer, turned to its
/// other side where it would leave the canvas, and kept within the canvas.
[[nodiscard]] Rectangle FloatingInfoBoxRect(Point pointer, int width, int height, int canvasWidth, int canvasHeight);

/// Draws the floating info text (its first line in the info colour, the detail lines white) in a darkened,
/// framed box beside the pointer; nothing without a floating text.
void DrawFloatingInfoText(const Surface &out);

} // namespace morvellian
