/*
 * Turns the built-in help paragraphs into display rows and draws a page of them from a stored
 * scroll position. HelpScreenLines translates and wraps the whole text anew on each call, and both
 * the scroll limit and the drawing rest on its result. The scroll functions keep the shared
 * position within the text, and DrawHelpScreenBox clamps it once more before reading rows. A
 * heading keeps its leading "$" from the paragraph table through to the drawing, which uses it to
 * pick the colour and then cuts it off.
 */
#include "hud/help_screen.hpp"

#include <algorithm>
#include <string_view>

#include "fonts/fonts.hpp"
#include "hud/hud_drawing.hpp"
#include "hud/party_panel.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

/// The paragraphs of the help; a "$" starts a heading.
constexpr std::string_view HelpParagraphs[] = {
	"$Moving and fighting",
	"Click on the ground to walk there. Click on a monster to attack it, on a person in the town to talk, on a "
	"door, chest or lever to use it and on an item to pick it up. Hold the button down to keep walking or "
	"attacking. Hold Shift and click to attack where you point without moving.",
	"Right-click casts the readied spell at the point, the monster or the hero under the pointer.",
	"What lies under the pointer is named in the box in the middle of the panel: a monster with what you know of "
	"it, an item with its qualities, the way a stairs leads.",
	"$The panels",
	"I opens the inventory, C the character sheet, B the spell book and Q the quest log; the buttons on the left "
	"and the right of the panel do the same. Space closes them all. Tab shows the map of the level and M changes "
	"how it is drawn. Y shows or hides the party. Alt held names every item lying on the ground.",
	"In the inventory, click an item to take it on the pointer and click again to put it down or to wear it; "
	"right-click uses it. Drop an item outside the panels to leave it on the ground.",
	"When you have stat points to spend, the character sheet shows a button beside each attribute.",
	"$The belt",
	"The eight slots of the belt under the flasks hold potions and scrolls. Keys 1 to 8 use the item in that slot; "
	"right-click uses it too.",
	"$Spells",
	"The spell book lists the spells you know: click one to ready it. S opens the list of your spells, skills, "
	"scrolls and staff charges; click one to ready it, or press F5 to F8 over it to give it a key. F5 to F8 ready "
	"the spells given to them. The wheel chooses the next or the previous of these quick spells.",
	"$The game",
	"Escape opens the menu: save, load, options, leave the game. F2 saves and F3 loads at once. P pauses. "
	"Enter opens the chat line in a game with others, and F9 to F12 send the quick messages. F1 shows or hides "
	"this help.",
	"When your hero dies, Escape loads the game saved last.",
};

// Counts wrapped rows, not paragraphs, and keeps its value between draws until ResetHelpScroll
// clears it.
int scrollPosition = 0;

// The highest position that still fills the page: 40 rows give 40 - 17 = 23, while 17 rows or
// fewer give 0 and cannot scroll.
int LastScrollPosition()
{
	return std::max(static_cast<int>(HelpScreenLines().size()) - HelpPageRows, 0);
}

/// The box's corner within the 640 x 480 interface rectangle, where the chat history's box lies too.
constexpr Point BoxCorner { 24, 28 };
// Measured from the box's corner: 17 rows of 13 pixels starting at 36 end at 257, clear of the
// hint line at 276.
constexpr int FirstRowY = 36;
constexpr int RowHeight = 13;

} // namespace

std::vector<std::string> HelpScreenLines()
{
	std::vector<std::string> lines;
	for (const std::string_view paragraph : HelpParagraphs) {
		const bool heading = paragraph.starts_with('$');
		// The marker comes off before the lookup, so a heading is translated by its bare words.
		const std::string_view text = TranslateText(heading ? paragraph.substr(1) : paragraph);
		if (heading) {
			// A blank row sets a heading off from the text before it, but the first heading stays
			// at the very top.
			if (!lines.empty())
				lines.emplace_back();
			lines.push_back("$" + std::string(text));
			continue;
		}
		const std::string all = WordWrapText(text, HelpRowWidth, 0);
		size_t from = 0;
		// With "<=" rather than "<", an empty text or one ending in a newline still yields its
		// last, empty row.
		while (from <= all.size()) {
			const size_t end = all.find('\n', from);
			lines.push_back(all.substr(from, end == std::string::npos ? std::string::npos : end - from));
			if (end == std::string::npos)
				break;
			from = end + 1;
		}
	}
	return lines;
}

int HelpScrollPosition()
{
	return scrollPosition;
}

void ResetHelpScroll()
{
	scrollPosition = 0;
}

void ScrollHelpUp()
{
	scrollPosition = std::max(scrollPosition - 1, 0);
}

void ScrollHelpDown()
{
	// The limit is worked out at each step, because the number of rows depends on the current
	// translation.
	scrollPosition = std::min(scrollPosition + 1, LastScrollPosition());
}

void DrawHelpScreenBox(const Surface &out)
{
	const Rectangle &ui = GetUiRectangle();
	const Point corner { ui.x + BoxCorner.x, ui.y + BoxCorner.y };
	if (!WideTextBoxArt.empty())
		DrawSpriteTopLeft(out, corner, WideTextBoxArt.listFor(0)[0]);
	else
		FillSurfaceRect(out, corner.x, corner.y, 591, 303);
	DrawString(out, TranslateText("Help"), { corner.x, corner.y + 8, 591, 16 }, { UiFlags::AlignCenter | UiFlags::ColorWhitegold });
	const std::vector<std::string> lines = HelpScreenLines();
	// The text may have become shorter since the last scroll, for instance in another language, so
	// the stored position is pulled back here too.
	scrollPosition = std::min(scrollPosition, LastScrollPosition());
	int y = corner.y + FirstRowY;
	// The second test ends the page early when the whole text has fewer rows than the box.
	for (int row = 0; row < HelpPageRows && scrollPosition + row < static_cast<int>(lines.size()); ++row) {
		const std::string &line = lines[static_cast<size_t>(scrollPosition + row)];
		if (line.starts_with('$'))
			DrawString(out, std::string_view(line).substr(1), { corner.x + 24, y, HelpRowWidth, RowHeight }, { UiFlags::ColorGold });
		else
			DrawString(out, line, { corner.x + 24, y, HelpRowWidth, RowHeight }, { UiFlags::ColorWhite });
		y += RowHeight;
	}
	DrawString(out, TranslateText("Press ESC to end or the arrow keys to scroll."), { corner.x, corner.y + 276, 591, 16 },
	    { UiFlags::AlignCenter | UiFlags::ColorWhitegold });
}

} // namespace morvellian
