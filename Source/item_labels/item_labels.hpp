#pragma once
// Ground item labels: the names of items lying on the ground as small boxes over the world view. The
// world drawing queues one label per visible item during a frame (the classic view by the item's tile
// pixel position, the 3D host view by a point already projected to the interface canvas);
// `DrawItemLabels` spreads overlapping labels apart, draws them on the interface and lets the pointer
// make an item the cursor item through its label. In the 3D host view the pick happens one step later,
// from the rectangles recorded while drawing (`PickHostItemLabel`).
//   QueueItemLabel(slot, at);  ...  DrawItemLabels(ui);
#include <cstdint>
#include <span>
#include <vector>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"
#include "utils/string_or_view.hpp"

namespace morvellian {

struct ItemLabel {
	int32_t item = -1; ///< the floor item's slot
	int32_t width = 0; ///< the text's width + 4
	int32_t x = 0;     ///< top-left corner in interface canvas pixels
	int32_t y = 0;
	StringOrView text;
};

/// A drawn label's rectangle in the 3D host view, clipped to the view, and its item's tile.
struct HostLabelRect {
	int32_t item = -1;
	int32_t x = 0;
	int32_t y = 0;
	int32_t width = 0;
	int32_t height = 0;
	int32_t tileX = 0;
	int32_t tileY = 0;
};

/// 11 + 2 pixels, 16 + 2 for Chinese, Japanese and Korean.
[[nodiscard]] int ItemLabelHeight();

/// False while a store is open; otherwise the option "Show Item Labels", inverted while Alt is held.
[[nodiscard]] bool AreItemLabelsShown();
/// False while a store is open; true when labels are shown; otherwise only for the cursor item.
[[nodiscard]] bool ShouldLabelItem(int itemIndex);
/// The classic view: a label above the item's sprite drawn at that position of the world surface.
void QueueItemLabel(int itemIndex, Point tilePixelPosition);
/// The 3D host view: a label centred above a point of the interface canvas.
void QueueItemLabelAtScreen(int itemIndex, Point canvasPosition);
/// Lays out, draws and hit-tests the queued labels, then empties the queue.
void DrawItemLabels(const Surface &out);
[[nodiscard]] bool IsItemLabelHovered();
/// The 3D host view: the item of the recorded label under the pointer, while it still lies on its tile,
/// becomes the cursor item.
bool PickHostItemLabel();
/// Clears the hovered flag and the recorded host rectangles (a level is entered).
void ResetItemLabelFrame();
/// Flips the option "Show Item Labels".
void ToggleItemLabels();
/// False when the pointer is over an open side panel or the main panel.
[[nodiscard]] bool IsPointerOutsidePanels();

/// Moves labels that overlap earlier ones (queue order) sideways until none does.
void SpreadItemLabels(std::span<ItemLabel> labels, int height);

/// The frame's queue and the host rectangles of the last drawn frame.
[[nodiscard]] std::span<const ItemLabel> QueuedItemLabels();
[[nodiscard]] std::span<const HostLabelRect> HostItemLabelRects();

} // namespace morvellian
