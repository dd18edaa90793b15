// The store panel drawn: the box, the lines with the selected one marked, the item pictures of the
// lists, the dividers, the gold line and the item list's scroll bar.
#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "items/item_services.hpp"
#include "options/options.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "store_screen/item_pictures.hpp"
#include "store_screen/store_screen.hpp"
#include "store_screen/store_screen_support.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"

namespace morvellian {

using store_support::ItemListLastLine;
using store_support::TextArea;

namespace {

constexpr int StoreGraphicColumn = 28;

/// The tallest marker that stands beside one line of text without reaching the lines above it.
constexpr int MarkerLimit = 16;
constexpr uint8_t MarkerTransparent = 1;

/// The pentagram halved (2 x 2 pixels blended into one) until it is at most `MarkerLimit` pixels high: the
/// menu's 48-pixel pentagram beside a 12-pixel store line would cover the lines above it.
OwnedClxSpriteList LineSizedMarker(ClxSprite pentagram)
{
	SdlSurfaceUniquePtr picture = CreatePalettedSurface(pentagram.width(), pentagram.height());
	Surface at(picture.get());
	for (int y = 0; y < at.h(); ++y)
		std::fill_n(at.at(0, y), at.w(), MarkerTransparent);
	RenderClxSprite(at, { 0, at.h() - 1 }, pentagram);
	while (at.h() > MarkerLimit && at.w() > 1) {
		SdlSurfaceUniquePtr half = CreatePalettedSurface(at.w() / 2, at.h() / 2);
		DownscaleSurfaceByHalf8(at, Surface(half.get()), MarkerTransparent);
		picture = std::move(half);
		at = Surface(picture.get());
	}
	return EncodeSurfaceAsClx(at, 1, MarkerTransparent);
}

/// The reduced markers made so far, by the frame they were made from (the pentagram's frames stay loaded
/// while the game runs).
struct ReducedMarker {
	const uint8_t *source;
	OwnedClxSpriteList marker;
};
std::vector<ReducedMarker> ReducedMarkers;

ClxSprite LineSizedMarkerOf(ClxSprite pentagram)
{
	if (pentagram.height() <= MarkerLimit)
		return pentagram;
	const auto made = std::find_if(ReducedMarkers.begin(), ReducedMarkers.end(), [&](const ReducedMarker &m) { return m.source == pentagram.pixelData(); });
	if (made != ReducedMarkers.end())
		return made->marker[0];
	// An animation has a few frames; more sources than that mean the art was loaded anew.
	if (ReducedMarkers.size() >= 32)
		ReducedMarkers.clear();
	ReducedMarkers.push_back({ pentagram.pixelData(), LineSizedMarker(pentagram) });
	return ReducedMarkers.back().marker[0];
}

/// The pentagram left of the text and right of it (of the rectangle for left-aligned text), 13 below the
/// line's top; one taller than a line is drawn reduced. The left one ends at least 5 pixels before the text.
void DrawSelectionMarkers(const Surface &out, Rectangle rect, const StoreLine &line, ClxSprite marker)
{
	const ClxSprite pentagram = LineSizedMarkerOf(marker);
	const int leftGap = std::max(20, pentagram.width() + 5);
	const int width = MeasureTextWidth(line.text, FontSizeIndex(line.flags));
	int left = rect.x;
	int right = rect.x + rect.width;
	if (HasAnyOf(line.flags, UiFlags::AlignCenter)) {
		left = rect.x + (rect.width - width) / 2;
		right = left + width;
	} else if (HasAnyOf(line.flags, UiFlags::AlignRight)) {
		left = rect.x + rect.width - width;
	}
	RenderClxSprite(out, { left - leftGap, rect.y + 13 }, pentagram);
	RenderClxSprite(out, { right + 5, rect.y + 13 }, pentagram);
}

void DrawStoreLine(const Surface &out, int index, std::optional<ClxSprite> pentagram)
{
	const StoreLine &line = Store.lines[static_cast<size_t>(index)];
	const Rectangle area = TextArea();
	int width = area.width - 2 * line.x;
	if (Store.hasItemList && index >= 4 && index <= ItemListLastLine)
		width -= 9;
	Rectangle rect { area.x + line.x, 32 + line.y + line.yOffset, width, 0 };
	const Rectangle priceRect = rect;
	const bool graphics = *OptionsInstance().Gameplay.storeUi == StoreUi::ListWithGraphics;
	if (graphics && line.itemGraphic >= 0) {
		// The item's picture centred in a 28-pixel column at the line's left; a larger picture from the
		// reduced set, a red line's in red.
		const bool red = HasAnyOf(line.flags, UiFlags::ColorRed);
		std::optional<ClxSprite> sprite = GetItemServices().CursorSprite(line.itemGraphic + CursorFirstItem);
		bool reduced = false;
		if (sprite && (sprite->width() > StoreGraphicColumn || sprite->height() > StoreGraphicColumn)) {
			sprite = red ? HalfSizeItemImageRed(line.itemGraphic) : HalfSizeItemImage(line.itemGraphic);
			reduced = true;
		}
		if (sprite) {
			const int baseline = IsCjkStoreLanguage() ? 54 : (sprite->height() + 36) / 2;
			const Point bottomLeft { rect.x + (StoreGraphicColumn - sprite->width()) / 2, rect.y + baseline };
			if (reduced)
				RenderClxSprite(out, bottomLeft, *sprite);
			else
				DrawItemPicture(out, bottomLeft, *sprite, red);
		}
	}
	if (graphics && line.itemGraphic >= 0 && line.graphicIndent) {
		rect.x += 36;
		rect.width -= 20;
	}
	DrawString(out, line.text, rect, { .flags = line.flags });
	if (pentagram)
		DrawSelectionMarkers(out, rect, line, *pentagram);
	if (line.price > 0)
		DrawString(out, FormatIntegerGrouped(line.price), priceRect, { .flags = static_cast<UiFlags>(static_cast<uint32_t>(line.flags) & UiFlagsColors) | UiFlags::AlignRight });
}

} // namespace

void ReleaseStoreMarkers()
{
	ReducedMarkers.clear();
}

void DrawTextPanelDivider(const Surface &out, int y)
{
	const int x = Store.wideLayout ? 26 : 346;
	const int width = Store.wideLayout ? 587 : 267;
	if (out.surface == nullptr || y < 0 || y + 3 > out.h() || x + width > out.w() || out.h() <= 25)
		return;
	for (int row = 0; row < 3; ++row)
		std::copy_n(out.at(x, 25), width, out.at(x, y + row));
}

int StoreScrollbarThumbOffset()
{
	if (Store.listCount < 2)
		return 0;
	const int line = Store.selectedLine == BackLineIndex() ? Store.returnLine : Store.selectedLine;
	const int share = ((line - Store.firstItemLine) / 4 + Store.scrollPos) * 1000 / (Store.listCount - 1);
	return share * (ItemListLastLine - 4 - 2) * 12 / 1000;
}

void DrawStoreScrollbar(const Surface &out, ClxSpriteList slider, int firstLine, int lastLine)
{
	const auto piece = [&](StoreScrollbarPiece kind, int y) {
		const uint32_t frame = StoreScrollbarFirstFrame + static_cast<uint32_t>(kind);
		if (frame < slider.numSprites())
			RenderClxSprite(out, { 601, y }, slider[frame]);
	};
	const int top = firstLine * 12 + 44;
	const int bottom = lastLine * 12 + 44;
	piece(Store.upArrowDelay != -1 ? StoreScrollbarPiece::UpArrowPressed : StoreScrollbarPiece::UpArrow, top);
	piece(Store.downArrowDelay != -1 ? StoreScrollbarPiece::DownArrowPressed : StoreScrollbarPiece::DownArrow, bottom);
	for (int y = top + 12; y < bottom; y += 12)
		piece(StoreScrollbarPiece::Bar, y);
	piece(StoreScrollbarPiece::Thumb, firstLine * 12 + 56 + StoreScrollbarThumbOffset());
}

void DrawStore(const Surface &out, std::optional<ClxSprite> pentagram, const StorePanelArt &art)
{
	if (out.surface == nullptr || out.w() < 640 || out.h() < 480)
		return;
	if (const std::optional<ClxSprite> &box = Store.wideLayout ? art.wideBox : art.narrowBox; box)
		RenderClxSprite(out, Store.wideLayout ? Point { 24, 327 } : Point { 344, 327 }, *box);
	if (Store.wideLayout)
		FillSurfaceRect(out, 27, 28, 585, 297);
	else
		FillSurfaceRect(out, 347, 28, 265, 297);
	RefreshStoreList();
	const int dividerY = IsCjkStoreLanguage() ? 41 : 38;
	for (int i = 0; i < StoreLines; ++i) {
		const StoreLine &line = Store.lines[static_cast<size_t>(i)];
		if (line.kind == StoreLineKind::Divider)
			DrawTextPanelDivider(out, dividerY + line.y);
		else if (!line.text.empty() && 32 + line.y < out.h())
			DrawStoreLine(out, i, i == Store.selectedLine ? pentagram : std::nullopt);
	}
	if (Store.showGold) {
		const Rectangle area = TextArea();
		const Rectangle rect { area.x + 28, 32 + Store.lines[1].y, area.width - 56, 0 };
		DrawString(out, fmt::format(fmt::runtime(TranslateText("Your gold: {:s}")), FormatIntegerGrouped(StoreGoldTotal())), rect,
		    { .flags = UiFlags::AlignRight | UiFlags::ColorWhitegold });
	}
	if (Store.hasItemList && art.slider)
		DrawStoreScrollbar(out, *art.slider, 4, ItemListLastLine);
}

} // namespace morvellian
