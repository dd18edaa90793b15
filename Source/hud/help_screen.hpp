#pragma once
// The help screen: how to play (the mouse, the keys, the panels, the belt, the spells), word-wrapped into
// the wide text box in the middle of the interface and scrolled a line at a time by the arrow keys and
// the wheel.
#include <string>
#include <vector>

#include "engine/surface.hpp"

namespace morvellian {

/// The text rows the box shows at once.
inline constexpr int HelpPageRows = 17;
/// The width the help text is wrapped to.
inline constexpr int HelpRowWidth = 540;

/// The help text wrapped to the box's width, translated: headings are the lines that start with "$".
[[nodiscard]] std::vector<std::string> HelpScreenLines();

/// The first row shown.
[[nodiscard]] int HelpScrollPosition();
/// Opening the help starts at its top.
void ResetHelpScroll();
/// One row up or down, within the text (the last page stays full).
void ScrollHelpUp();
void ScrollHelpDown();

/// Draws the box with its title, the rows from the scroll position and the hint how to leave and scroll.
void DrawHelpScreenBox(const Surface &out);

} // namespace morvellian
