/*
 * Collects the labels of floor items during a frame, then moves them apart, draws them and lets
 * the pointer take an item through its label. The two queue functions fill Queue, and
 * DrawItemLabels consumes it. In the classic view drawing also sets the hovered item; in the host
 * view it leaves HostRects behind, which PickHostItemLabel tests afterwards.
 */
#include "item_labels/item_labels.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>

#include "floor/floor_items.hpp"
#include "fonts/fonts.hpp"
#include "item_labels/engine_services.hpp"
#include "item_labels/item_label_services.hpp"
#include "items/item_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/clx_draw.hpp"
#include "render/ui_canvas.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

constexpr int LabelGap = 8;
/// A label that keeps colliding stops moving after this many passes.
constexpr int MaxSpreadPasses = 256;
constexpr uint8_t CursorLabelColour = 134;

// Queue lives from the first queued label to the end of DrawItemLabels, while HostRects and
// Hovered describe the last draw until the next one or ResetItemLabelFrame.
std::vector<ItemLabel> Queue;
std::vector<HostLabelRect> HostRects;
bool Hovered = false;
/// Per drop graphic (an item's cursor graphic picks it): the centre of its opaque columns.
std::array<std::optional<int>, 256> LabelOffsets;

const Item *FloorItem(int index)
{
	return index >= 0 && index < MaxFloorItems ? &FloorItems.FloorItemSlots[index] : nullptr;
}

int LabelOffset(const Item &item)
{
	std::optional<int> &cached = LabelOffsets[item.curs];
	if (cached)
		return *cached;
	if (!item.animInfo.sprites || item.animInfo.sprites->numSprites() == 0)
		return 0; // nothing to measure yet: measured once the graphic is there
	const ClxSprite sprite = item.animInfo.sprites->ClxSpriteAt(item.animInfo.sprites->numSprites() - 1);
	const auto [first, end] = MeasureSpriteSolidColumns(sprite);
	// The end is exclusive: opaque columns 10 to 21 give (10 + 22) / 2 = 16. A frame without
	// opaque columns falls back to half its width.
	cached = end > first ? (first + end) / 2 : sprite.width() / 2;
	return *cached;
}

/// The states in which the pointer may not take an item through its label.
bool IsLabelPickBlocked()
{
	ItemLabelServices &services = GetItemLabelServices();
	return services.IsGameMenuOpen() || services.IsGamePaused() || services.IsLocalPlayerDead() || services.IsStoreOpen()
	    || !IsPointerOutsidePanels() || services.IsMouseActionInProgress();
}

void MakeCursorItem(int item, Point tile)
{
	CursorTargets &targets = GetItemServices().targets;
	targets.floorItem = item;
	targets.tileX = tile.x;
	targets.tileY = tile.y;
}

/// The label's text and width, or none when the item is not labelled.
std::optional<ItemLabel> MakeLabel(int itemIndex)
{
	const Item *item = FloorItem(itemIndex);
	if (item == nullptr || !ShouldLabelItem(itemIndex))
		return std::nullopt;
	ItemLabel label;
	label.item = itemIndex;
	if (item->isGold())
		label.text = fmt::format(fmt::runtime(TranslateText("{:s} gold")), FormatIntegerGrouped(item->value));
	else
		label.text = item->getName();
	// The 4 extra pixels leave room around the text, which is drawn 2 pixels in from the left
	// edge.
	label.width = MeasureTextWidth(label.text.str(), 0, 1) + 4;
	return label;
}

// Returns value * scale / 4 rounded up, also below zero: 5 * 5 = 25 gives 7, and -25 gives -6,
// since the division drops the fraction towards zero.
int CeilQuarters(int value, int scale)
{
	const int scaled = value * scale;
	return scaled >= 0 ? (scaled + 3) / 4 : -((-scaled) / 4);
}

bool Contains(int x, int y, int width, int height, Point p)
{
	return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
}

UiFlags QualityColour(const Item &item)
{
	switch (item.magical) {
	case item_quality::Magic: return UiFlags::ColorBlue;
	case item_quality::Unique: return UiFlags::ColorWhitegold;
	default: return UiFlags::ColorWhite;
	}
}

} // namespace

int ItemLabelHeight()
{
	return GetItemLabelServices().IsCjkLanguage() ? 16 + 2 : 11 + 2;
}

bool AreItemLabelsShown()
{
	ItemLabelServices &services = GetItemLabelServices();
	if (services.IsStoreOpen())
		return false;
	// The held key inverts the option: it shows labels that are switched off and hides those that
	// are switched on.
	return *OptionsInstance().Gameplay.showItemLabels != services.IsAltHeld();
}

bool ShouldLabelItem(int itemIndex)
{
	if (GetItemLabelServices().IsStoreOpen())
		return false;
	// The item under the cursor is labelled even while labels are hidden.
	return AreItemLabelsShown() || GetItemServices().targets.floorItem == itemIndex;
}

void QueueItemLabel(int itemIndex, Point tilePixelPosition)
{
	std::optional<ItemLabel> label = MakeLabel(itemIndex);
	if (!label)
		return;
	// The offset to the sprite's centre and the 32 pixels upward are in unzoomed view pixels, so
	// they must be added before the scaling.
	const Point value { tilePixelPosition.x + LabelOffset(*FloorItem(itemIndex)), tilePixelPosition.y - 32 };
	const ZoomGeometry view = GetScreenZoomedViewRect();
	const Point screen { view.destinationX + CeilQuarters(value.x, view.zoom), view.destinationY + CeilQuarters(value.y, view.zoom) };
	const Point canvas = WindowToUiCoordinates(screen);
	label->x = canvas.x - label->width / 2;
	label->y = canvas.y - ItemLabelHeight();
	Queue.push_back(std::move(*label));
}

void QueueItemLabelAtScreen(int itemIndex, Point canvasPosition)
{
	std::optional<ItemLabel> label = MakeLabel(itemIndex);
	if (!label)
		return;
	label->x = canvasPosition.x - label->width / 2;
	label->y = canvasPosition.y - ItemLabelHeight();
	Queue.push_back(std::move(*label));
}

// Labels ahead of the current one stay put and only x changes, so the queue order decides who
// gives way. A move can run into another label, hence the repeated passes until one finds no
// collision.
void SpreadItemLabels(std::span<ItemLabel> labels, int height)
{
	std::vector<int> used;
	for (size_t i = 1; i < labels.size(); ++i) {
		ItemLabel &label = labels[i];
		used.clear();
		for (int pass = 0; pass < MaxSpreadPasses; ++pass) {
			bool collided = false;
			for (size_t j = 0; j < i; ++j) {
				const ItemLabel &other = labels[j];
				if (std::abs(label.y - other.y) >= height + 2)
					continue;
				if (label.x >= other.x + other.width + LabelGap || other.x >= label.x + label.width + LabelGap)
					continue;
				collided = true;
				const int right = other.x + other.width + LabelGap;
				const int left = other.x - label.width - LabelGap;
				// With the other label at x 100, width 50, and this one at x 120, width 40, the
				// choice is right, 100 + 50 + 8 = 158; left would be 100 - 40 - 8 = 52. A position
				// tried before is swapped for the opposite side, so the label does not keep
				// swinging between two neighbours.
				int x = other.x < label.x ? right : left;
				if (std::find(used.begin(), used.end(), x) != used.end())
					x = x == right ? left : right;
				used.push_back(x);
				label.x = x;
			}
			if (!collided)
				break;
		}
	}
}

void DrawItemLabels(const Surface &out)
{
	// Cleared ahead of the early return, so a frame without labels leaves no old hover or
	// rectangles.
	Hovered = false;
	HostRects.clear();
	if (Queue.empty())
		return;
	ItemLabelServices &services = GetItemLabelServices();
	const int height = ItemLabelHeight();
	SpreadItemLabels(Queue, height);
	const bool hostView = services.IsHostView();
	const bool storeOpen = services.IsStoreOpen();
	const bool cjk = services.IsCjkLanguage();
	const int viewHeight = hostView ? std::min(services.GameViewHeight(out.h()), out.h()) : out.h();
	for (const ItemLabel &label : Queue) {
		const Item *item = FloorItem(label.item);
		if (item == nullptr)
			continue;
		if (hostView) {
			// The rectangle is clipped to the visible view, and a label wholly outside it gets
			// none and cannot be picked.
			const int left = std::max(label.x, 0);
			const int top = std::max(label.y, 0);
			const int right = std::min(label.x + label.width, out.w());
			const int bottom = std::min(label.y + height, viewHeight);
			if (right > left && bottom > top)
				HostRects.push_back({ label.item, left, top, right - left, bottom - top, item->position.x, item->position.y });
		} else if (Contains(label.x, label.y, label.width, height, MousePosition) && !IsLabelPickBlocked()) {
			// Where labels overlap, the last one in the queue wins, which is also the one drawn on
			// top. Setting the target before the fill below highlights the label in the same
			// frame.
			Hovered = true;
			MakeCursorItem(label.item, item->position);
		}
		if (GetItemServices().targets.floorItem == label.item && !storeOpen)
			FillSurfaceRectRows(out, label.x, label.y, label.width, height, CursorLabelColour);
		else
			FillSurfaceRect(out, label.x, label.y, label.width, height);
		DrawString(out, label.text.str(), { label.x + 2, label.y + (cjk ? 1 : -1), label.width, height },
		    { .flags = QualityColour(*item), .spacing = 1 });
	}
	Queue.clear();
}

bool IsItemLabelHovered()
{
	return Hovered;
}

bool PickHostItemLabel()
{
	if (HostRects.empty() || IsLabelPickBlocked())
		return false;
	for (const HostLabelRect &rect : HostRects) {
		if (!Contains(rect.x, rect.y, rect.width, rect.height, MousePosition))
			continue;
		const Point tile { rect.tileX, rect.tileY };
		// The map holds the item's index plus one, so item 4 must be found as 5. This rejects a
		// rectangle whose item has left the tile since the draw.
		if (!InFloorItemMap(tile) || FloorItems.FloorItemMap[tile.x][tile.y] != rect.item + 1)
			continue;
		MakeCursorItem(rect.item, tile);
		return true;
	}
	return false;
}

void ResetItemLabelFrame()
{
	Hovered = false;
	HostRects.clear();
}

void ToggleItemLabels()
{
	OptionEntryBoolean &labels = OptionsInstance().Gameplay.showItemLabels;
	labels.SetValue(!*labels);
}

// Side panels block the pointer only while open; the main panel's area always does.
bool IsPointerOutsidePanels()
{
	const Point p = MousePosition;
	const auto inside = [p](const Rectangle &r) { return Contains(r.x, r.y, r.width, r.height, p); };
	if (AnyRightPanelOpen() && inside(RightPanelRect()))
		return false;
	if (AnyLeftPanelOpen() && inside(LeftPanelRect()))
		return false;
	return !inside(MainPanelRect());
}

std::span<const ItemLabel> QueuedItemLabels()
{
	// The span looks into Queue itself, so it must not be kept across further queueing or
	// DrawItemLabels.
	return Queue;
}

std::span<const HostLabelRect> HostItemLabelRects()
{
	return HostRects;
}

} // namespace morvellian
