/*
 * Draws the info box's text in two places: centred in the main panel's description box and in a
 * floating box beside the pointer. Both split the text at its newlines to work out their size; no
 * wrapping to the box's width is done here. The panel drawing also records what it showed, and
 * InfoBoxPanelShowsText compares that record with the current text and colour.
 */
#include "hud/info_box.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/fonts.hpp"
#include "hud/control_panel.hpp"
#include "hud/hud_drawing.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

namespace {

constexpr int FontSize = 0;
constexpr int FloatingPadding = 6;
constexpr int FloatingLineHeight = 14;
/// The floating box stands this far from the pointer.
constexpr int FloatingOffset = 16;
constexpr uint8_t FloatingFrameColour = 243;

// The views point into the given text, which must outlive them unchanged. There is one more line
// than there are newlines, so an empty text gives one empty line.
std::vector<std::string_view> Lines(std::string_view text)
{
	std::vector<std::string_view> lines;
	while (true) {
		const size_t end = text.find('\n');
		lines.push_back(text.substr(0, end));
		if (end == std::string_view::npos)
			return lines;
		text.remove_prefix(end + 1);
	}
}

/// What the box showed when last drawn; none while the chat line stood there.
struct Shown {
	bool drawn = false;
	std::string text;
	UiFlags colour = UiFlags::ColorWhite;
};
// Written by DrawInfoBoxPanel and read by InfoBoxPanelShowsText.
Shown shown;

} // namespace

bool InfoBoxPanelShowsText()
{
	return shown.drawn && shown.text == HoverInfoText.text && shown.colour == HoverInfoText.colour;
}

int InfoBoxLineHeight(int lines)
{
	// One line gives 30, three give 18, five or more give 12; the clamp makes a count of zero or
	// less read the first entry.
	constexpr int Heights[] = { 30, 24, 18, 15, 12 };
	return Heights[std::clamp(lines, 1, 5) - 1];
}

void DrawInfoBoxPanel(const Surface &out)
{
	if (OpenPanels.chatOpen) {
		// The old text stays in the record, but the cleared flag makes InfoBoxPanelShowsText
		// answer false until the box is drawn again.
		shown.drawn = false;
		return;
	}
	// Recorded before the empty-text return below, so a box cleared to bare panel art counts as up
	// to date as well.
	shown = { true, HoverInfoText.text, HoverInfoText.colour };
	const Rectangle panel = MainPanelRect();
	const Rectangle box { panel.x + InfoBoxArea.x, panel.y + InfoBoxArea.y, InfoBoxArea.width, InfoBoxArea.height };
	// The panel art's rows lie 16 lower in its buffer.
	PanelArtCopy(out, { InfoBoxArea.x, InfoBoxArea.y + 16, InfoBoxArea.width, InfoBoxArea.height }, { box.x, box.y });
	if (HoverInfoText.text.empty())
		return;
	const Surface inside = ClippedWindow(out, box);
	if (inside.w() <= 0 || inside.h() <= 0)
		return;
	const int lines = static_cast<int>(Lines(HoverInfoText.text).size());
	const int lineHeight = InfoBoxLineHeight(lines);
	// The block is centred on the glyphs' own height, not on the spacing under the last line.
	const int height = (lines - 1) * lineHeight + GetTextLineHeight(HoverInfoText.text, FontSize);
	// Text positions are relative to the clipped window, so its offset within the surface is taken
	// off. With three lines and glyphs 12 high the block is 2 * 18 + 12 = 48, which leaves (64 -
	// 48) / 2 = 8 pixels above it.
	const int top = box.y - (inside.region.y - out.region.y) + (box.height - height) / 2;
	const int left = box.x - (inside.region.x - out.region.x);
	DrawString(inside, HoverInfoText.text, { left, top, box.width, 0 },
	    { HoverInfoText.colour | UiFlags::AlignCenter | UiFlags::KerningFitSpacing, 2, lineHeight });
}

Rectangle FloatingInfoBoxRect(Point pointer, int width, int height, int canvasWidth, int canvasHeight)
{
	int x = pointer.x + FloatingOffset;
	int y = pointer.y + FloatingOffset;
	// With the pointer at x 600 and a width of 100 on a 640 canvas, 616 + 100 is too far right, so
	// the box goes to 600 - 16 - 100 = 484.
	if (x + width > canvasWidth)
		x = pointer.x - FloatingOffset - width;
	if (y + height > canvasHeight)
		y = pointer.y - FloatingOffset - height;
	// A box larger than the canvas gets an upper bound of 0 and starts at the edge; without the
	// inner max the clamp's bounds would cross.
	x = std::clamp(x, 0, std::max(canvasWidth - width, 0));
	y = std::clamp(y, 0, std::max(canvasHeight - height, 0));
	return { x, y, width, height };
}

void DrawFloatingInfoText(const Surface &out)
{
	if (HoverInfoText.floating.empty())
		return;
	const std::vector<std::string_view> lines = Lines(HoverInfoText.floating);
	int width = 0;
	for (const std::string_view line : lines)
		width = std::max(width, MeasureTextWidth(line, FontSize, 1));
	width += 2 * FloatingPadding;
	// Three lines take 3 * 14 + 2 * 6 = 54 pixels.
	const int height = static_cast<int>(lines.size()) * FloatingLineHeight + 2 * FloatingPadding;
	const Rectangle box = FloatingInfoBoxRect(MousePosition, width, height, out.w(), out.h());
	// Twice darkened, so that the text stands clear of any world behind it.
	FillSurfaceRect(out, box.x, box.y, box.width, box.height);
	FillSurfaceRect(out, box.x, box.y, box.width, box.height);
	DrawRectangleFrame(out, box, FloatingFrameColour);
	int y = box.y + FloatingPadding;
	for (size_t i = 0; i < lines.size(); ++i) {
		const UiFlags colour = i == 0 ? HoverInfoText.colour : UiFlags::ColorWhite;
		DrawString(out, lines[i], { box.x, y, box.width, FloatingLineHeight }, { colour | UiFlags::AlignCenter | UiFlags::VerticalCenter });
		y += FloatingLineHeight;
	}
}

} // namespace morvellian
