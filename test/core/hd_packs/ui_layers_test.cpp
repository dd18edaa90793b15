// The HD interface tracker's end-of-frame visibility: overdrawn layers dropped at the one-fifth line,
// exempt and normal layers under classic drawing, the owner map renumbered after a drop, the layers
// a frame without area or a mask without pixels drops, and the layers a redrawn world view removes.
#include "hd_packs/ui_layers.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace morvellian::hd_ui {
namespace {

// A frame of 40 pixels. Width also serves as the pitch, so pixel x, y is at y * Width + x.
constexpr int Width = 10;
constexpr int Height = 4;

// Builds a layer one pixel high whose mask spans its whole destination. The covered byte fills the
// mask: 1 covers each pixel, 0 gives a mask without pixels. The row number later tells which
// layers were kept.
Layer RowLayer(int32_t x, int32_t y, int32_t width, uint8_t covered, int32_t asset)
{
	Layer layer;
	layer.asset = asset;
	layer.destination = { x, y, width, 1 };
	layer.coverage = { x, y, width, 1, std::vector<uint8_t>(static_cast<size_t>(width), covered) };
	return layer;
}

// The answer UpdateLayerVisibility asks for each layer. An exempt layer has to keep a fifth of its
// pixels unchanged, while a normal one stays in the list even when all of them changed.
bool ExemptWhenFill(const Layer &layer)
{
	return layer.asset == -1;
}

TEST(HdUiLayerVisibility, KeepsALayerWithAFifthVisibleAndDropsLessOrNone)
{
	// The limit is inclusive: with 8 of 10 pixels changed, 2 are left, exactly a fifth, and the
	// layer stays; with 9 changed, 1 is left and it goes.
	const struct {
		const char *label;
		int overdrawn; ///< pixels of the ten changed after the layer was added
		bool exempt;
		bool kept;
	} cases[] = {
		{ "untouched", 0, true, true },
		{ "80 % overdrawn keeps exactly 20 %", 8, true, true },
		{ "90 % overdrawn", 9, true, false },
		{ "fully overdrawn", 10, true, false },
		{ "a normal layer under changed pixels stays", 10, false, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		std::vector<uint8_t> pixels(Width * Height, 7);
		LayerTracker tracker;
		tracker.Resize(Width, Height);
		// The layer has to be added before the loop below paints over it, because a pixel counts
		// as overdrawn when it differs from what it was at this call.
		tracker.AddLayer(RowLayer(0, 1, 10, 1, c.exempt ? -1 : 3), pixels.data(), Width);
		for (int x = 0; x < c.overdrawn; ++x)
			pixels[Width + x] = 9;
		UpdateLayerVisibility(tracker, pixels.data(), Width, ExemptWhenFill);
		EXPECT_EQ(tracker.layers().size(), c.kept ? 1U : 0U);
	}
}

TEST(HdUiLayerVisibility, AnEmptyMaskOrAFrameWithoutAreaDropsTheLayers)
{
	std::vector<uint8_t> pixels(Width * Height, 0);
	LayerTracker tracker;
	tracker.Resize(Width, Height);
	tracker.AddLayer(RowLayer(0, 0, 4, 0, -1), pixels.data(), Width);
	tracker.AddLayer(RowLayer(0, 2, 4, 1, -1), pixels.data(), Width);
	UpdateLayerVisibility(tracker, pixels.data(), Width, ExemptWhenFill);
	ASSERT_EQ(tracker.layers().size(), 1U) << "the all-zero mask is dropped";
	// The row shows that the layer with the covered mask is the one left.
	EXPECT_EQ(tracker.layers()[0].coverage.y, 2);

	LayerTracker empty;
	// The layer's own mask is covered and the pixels are there; only the tracker's size of 0 x 0
	// makes it go.
	empty.Resize(0, 0);
	empty.AddLayer(RowLayer(0, 0, 4, 1, -1), pixels.data(), Width);
	UpdateLayerVisibility(empty, pixels.data(), Width, ExemptWhenFill);
	EXPECT_TRUE(empty.layers().empty());
}

TEST(HdUiLayerVisibility, ClassicPixelsOverALayerHideItThereAndDropsRenumberTheOwners)
{
	std::vector<uint8_t> pixels(Width * Height, 1);
	LayerTracker tracker;
	tracker.Resize(Width, Height);
	// 0: a panel row; 1: a row that classic drawing will overwrite whole; 2: a row above both.
	tracker.AddLayer(RowLayer(0, 0, 10, 1, -1), pixels.data(), Width);
	tracker.AddLayer(RowLayer(0, 1, 10, 1, -1), pixels.data(), Width);
	tracker.AddLayer(RowLayer(0, 2, 10, 1, -1), pixels.data(), Width);
	pixels[2] = 5; // a classic glyph over the panel
	// Row 1 loses all ten pixels and is dropped, while the panel loses one of ten and stays.
	for (int x = 0; x < Width; ++x)
		pixels[Width + x] = 6;
	UpdateLayerVisibility(tracker, pixels.data(), Width, ExemptWhenFill);
	ASSERT_EQ(tracker.layers().size(), 2U);
	// The layer of row 2 was added third and moves from index 2 to 1 once row 1 is gone.
	EXPECT_EQ(tracker.layers()[1].coverage.y, 2);
	EXPECT_EQ(tracker.usable(), (std::vector<uint8_t> { 1, 1 }));
	// An entry of n hides the kept layers with an index below n. Pixel 2 holds 1 and hides layer
	// 0, the panel; the start of row 2 holds 0, although layer 1 lies there, as nothing was drawn
	// over it. An entry is therefore not the index of the topmost layer.
	const std::vector<uint16_t> &owners = tracker.ownerMap();
	EXPECT_EQ(owners[2], 1) << "the panel is hidden under the glyph";
	EXPECT_EQ(owners[3], 0) << "and shows beside it";
	EXPECT_EQ(owners[Width], 1) << "the dropped layer's pixels hide the kept layer below them";
	EXPECT_EQ(owners[2 * Width], 0);
	// Row 2 belongs to the area although its pixels did not change; row 3, without a layer, does
	// not.
	EXPECT_EQ(tracker.changedArea().height, 3);

	// The next frame clears last frame's areas first.
	pixels.assign(Width * Height, 1);
	tracker.ClearLayers();
	tracker.AddLayer(RowLayer(0, 3, 10, 1, -1), pixels.data(), Width);
	UpdateLayerVisibility(tracker, pixels.data(), Width, ExemptWhenFill);
	// The new layer lies in row 3, so these two entries, both 1 before, return to 0 only if the
	// old area is cleared.
	EXPECT_EQ(tracker.ownerMap()[2], 0);
	EXPECT_EQ(tracker.ownerMap()[Width], 0);
}

TEST(HdUiLayerVisibility, AFullyCoveringLayerReplacesTheEarlierOne)
{
	std::vector<uint8_t> pixels(Width * Height, 0);
	LayerTracker tracker;
	tracker.Resize(Width, Height);
	// The layers are not cleared between the rounds, so without the replacement the list would
	// grow to five.
	for (int frame = 0; frame < 5; ++frame) {
		tracker.AddLayer(RowLayer(1, 1, 6, 1, 4), pixels.data(), Width);
		UpdateLayerVisibility(tracker, pixels.data(), Width, [](const Layer &) { return true; });
		EXPECT_EQ(tracker.layers().size(), 1U);
	}
	// Columns 2 to 4 lie inside columns 1 to 6 of the earlier layer, which still shows on both
	// sides and has to stay.
	tracker.AddLayer(RowLayer(2, 1, 3, 1, 4), pixels.data(), Width);
	EXPECT_EQ(tracker.layers().size(), 2U) << "a smaller layer covers nothing";
}

TEST(HdUiLayerVisibility, ARedrawnViewRemovesTheLayersItMeetsAndTheOthersKeepTheirUsableBytes)
{
	std::vector<uint8_t> pixels(Width * Height, 0);
	// Edges are half open: a row at y 0 ends where a view at y 1 begins, and layers six wide end
	// at column 5, so a view from column 6 misses them and one at column 5 meets all four.
	const struct {
		const char *label;
		Rectangle view;
		std::vector<int32_t> keptRows;
	} cases[] = {
		{ "a view over rows 1 and 2", { 0, 1, Width, 2 }, { 0, 3 } },
		{ "a view touching row 0 only at its lower edge", { 0, 1, Width, 1 }, { 0, 2, 3 } },
		{ "a view beside the layers' columns", { 6, 0, 4, Height }, { 0, 1, 2, 3 } },
		{ "one column meets every row", { 5, 0, 1, Height }, {} },
		{ "an empty view", { 0, 0, 0, Height }, { 0, 1, 2, 3 } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		LayerTracker tracker;
		tracker.Resize(Width, Height);
		// Rows 0 to 3, six pixels wide; the fill layers of rows 0 and 2 are exempt, so usable.
		for (int32_t row = 0; row < Height; ++row)
			tracker.AddLayer(RowLayer(0, row, 6, 1, row % 2 == 0 ? -1 : 3), pixels.data(), Width);
		UpdateLayerVisibility(tracker, pixels.data(), Width, ExemptWhenFill);
		// The bytes alternate so that one left behind by a removed layer shows up. When only row 1
		// goes, the result must be 1, 1, 0; cutting the list off at its end would give 1, 0, 1.
		ASSERT_EQ(tracker.usable(), (std::vector<uint8_t> { 1, 0, 1, 0 }));
		tracker.RemoveLayersIn(c.view);
		std::vector<int32_t> rows;
		std::vector<uint8_t> usable;
		for (const Layer &layer : tracker.layers()) {
			rows.push_back(layer.coverage.y);
			usable.push_back(layer.coverage.y % 2 == 0 ? 1 : 0);
		}
		EXPECT_EQ(rows, c.keptRows);
		EXPECT_EQ(tracker.usable(), usable) << "each kept layer keeps its own answer";
	}
}

} // namespace
} // namespace morvellian::hd_ui
