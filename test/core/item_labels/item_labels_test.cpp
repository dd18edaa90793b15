// Ground item labels: when they show, how overlapping labels spread, what the 3D view records of them
// and how the pointer picks an item through a label.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "floor/floor_items.hpp"
#include "item_labels/item_label_services.hpp"
#include "item_labels/item_labels.hpp"
#include "items/item_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "render/paletted_surface.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {
namespace {

struct TestServices : ItemLabelServices {
	bool store = false, menu = false, alt = false, host = false;
	int viewHeight = 100;
	bool IsStoreOpen() override { return store; }
	bool IsGameMenuOpen() override { return menu; }
	bool IsAltHeld() override { return alt; }
	bool IsHostView() override { return host; }
	int GameViewHeight(int) override { return viewHeight; }
};

class ItemLabelsTest : public testing::Test {
protected:
	void SetUp() override
	{
		previous = SetItemLabelServices(&services);
		SetScreenSize(640, 480); // the main panel at the bottom, away from the labels
		FloorItems = {};
		GetItemServices().targets = {};
		MousePosition = { -1000, -1000 };
		OptionsInstance().Gameplay.showItemLabels.SetValue(true);
		ResetItemLabelFrame();
	}
	void TearDown() override
	{
		DrawItemLabels(Surface(screen.get())); // empties the queue
		ResetItemLabelFrame();
		SetItemLabelServices(previous);
	}
	/// A gold pile of `value` in slot `slot` on the tile, in the floor-item map.
	void PutGold(int slot, Point tile, int value)
	{
		Item &item = FloorItems.FloorItemSlots[slot];
		item.type = ItemType::Gold;
		item.value = value;
		item.position = tile;
		FloorItems.FloorItemMap[tile.x][tile.y] = static_cast<int8_t>(slot + 1);
		FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount++] = static_cast<uint8_t>(slot);
	}

	TestServices services;
	ItemLabelServices *previous = nullptr;
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(200, 150);
};

TEST_F(ItemLabelsTest, WhichLabelsShow)
{
	struct Case {
		bool option, alt, store;
		bool shown, other, cursorItem;
	};
	const Case cases[] = {
		{ true, false, false, true, true, true },
		{ false, false, false, false, false, true }, // only the item under the pointer
		{ true, true, false, false, false, true },   // Alt hides all but the cursor item's
		{ false, true, false, true, true, true },    // Alt shows them with the option off
		{ true, false, true, false, false, false },  // a store hides every label
	};
	GetItemServices().targets.floorItem = 3;
	for (const Case &c : cases) {
		OptionsInstance().Gameplay.showItemLabels.SetValue(c.option);
		services.alt = c.alt;
		services.store = c.store;
		EXPECT_EQ(AreItemLabelsShown(), c.shown) << c.option << c.alt << c.store;
		EXPECT_EQ(ShouldLabelItem(4), c.other) << c.option << c.alt << c.store;
		EXPECT_EQ(ShouldLabelItem(3), c.cursorItem) << c.option << c.alt << c.store;
	}
	OptionsInstance().Gameplay.showItemLabels.SetValue(true);
	ToggleItemLabels();
	EXPECT_FALSE(*OptionsInstance().Gameplay.showItemLabels);
	ToggleItemLabels();
	EXPECT_TRUE(*OptionsInstance().Gameplay.showItemLabels);
}

TEST_F(ItemLabelsTest, AGoldPileShowsItsGroupedValue)
{
	PutGold(0, { 10, 10 }, 12345);
	QueueItemLabelAtScreen(0, { 100, 50 });
	ASSERT_EQ(QueuedItemLabels().size(), 1U);
	const ItemLabel &label = QueuedItemLabels()[0];
	EXPECT_EQ(label.text.str(), "12,345 gold");
	EXPECT_EQ(label.x, 100 - label.width / 2);
	EXPECT_EQ(label.y, 50 - 13);
	EXPECT_GE(label.width, 4);

	OptionsInstance().Gameplay.showItemLabels.SetValue(false);
	QueueItemLabelAtScreen(0, { 100, 50 });
	EXPECT_EQ(QueuedItemLabels().size(), 1U) << "not the cursor item: no label with the option off";
}

TEST_F(ItemLabelsTest, OverlappingLabelsSpreadSideways)
{
	const int h = 13;
	auto spread = [h](std::vector<ItemLabel> labels) {
		SpreadItemLabels(labels, h);
		std::vector<int> xs;
		for (const ItemLabel &l : labels)
			xs.push_back(l.x);
		return xs;
	};
	auto label = [](int x, int y, int width) {
		ItemLabel l;
		l.x = x, l.y = y, l.width = width;
		return l;
	};
	// One above the other only from height + 2 apart; closer, the later one goes right of the earlier
	// one (it lay right of it) or left of it (it lay at or left of it).
	EXPECT_EQ(spread({ label(100, 50, 40), label(100, 50 + h + 2, 40) }), (std::vector<int> { 100, 100 }));
	EXPECT_EQ(spread({ label(100, 50, 40), label(100, 50 + h + 1, 30) }), (std::vector<int> { 100, 62 }));
	EXPECT_EQ(spread({ label(100, 50, 40), label(110, 50, 30) }), (std::vector<int> { 100, 148 }));
	// The 8-pixel gap counts as overlap; just past it nothing moves.
	EXPECT_EQ(spread({ label(100, 50, 40), label(147, 50, 30) }), (std::vector<int> { 100, 148 }));
	EXPECT_EQ(spread({ label(100, 50, 40), label(148, 50, 30) }), (std::vector<int> { 100, 148 }));
	// Three on one spot: the third passes both earlier ones.
	const std::vector<int> three = spread({ label(100, 50, 40), label(100, 50, 40), label(100, 50, 40) });
	EXPECT_EQ(three[1], 52);
	EXPECT_TRUE(three[2] == 148 || three[2] == 4) << three[2];
	// 127 labels on one spot: each stops after its bounded passes instead of looping between the sides.
	std::vector<ItemLabel> crowd(127, label(100, 50, 40));
	SpreadItemLabels(crowd, h);
	EXPECT_EQ(crowd[0].x, 100);
}

TEST_F(ItemLabelsTest, TheClassicViewHoversThroughALabel)
{
	PutGold(2, { 20, 21 }, 7);
	QueueItemLabelAtScreen(2, { 100, 50 });
	const ItemLabel label = QueuedItemLabels()[0];
	MousePosition = { label.x + 1, label.y + 1 };
	services.menu = true;
	DrawItemLabels(Surface(screen.get()));
	EXPECT_FALSE(IsItemLabelHovered()) << "the game menu is open";
	EXPECT_EQ(GetItemServices().targets.floorItem, -1);
	EXPECT_TRUE(QueuedItemLabels().empty());

	services.menu = false;
	QueueItemLabelAtScreen(2, { 100, 50 });
	DrawItemLabels(Surface(screen.get()));
	EXPECT_TRUE(IsItemLabelHovered());
	EXPECT_EQ(GetItemServices().targets.floorItem, 2);
	EXPECT_EQ(GetItemServices().targets.tileX, 20);
	EXPECT_EQ(GetItemServices().targets.tileY, 21);
	EXPECT_TRUE(HostItemLabelRects().empty()) << "the classic view records no rectangles";
	// The cursor item's label is filled with colour 134.
	EXPECT_EQ(static_cast<const uint8_t *>(screen->pixels)[(label.y + 12) * screen->pitch + label.x + label.width - 1], 134);
}

TEST_F(ItemLabelsTest, TheHostViewRecordsVisibleRectanglesAndPicksThroughThem)
{
	services.host = true;
	services.viewHeight = 100;
	PutGold(0, { 5, 6 }, 100);
	PutGold(1, { 7, 8 }, 200);
	PutGold(2, { 9, 9 }, 300);
	QueueItemLabelAtScreen(0, { 100, 60 });  // inside
	QueueItemLabelAtScreen(1, { 100, 105 }); // its lower rows below the view
	QueueItemLabelAtScreen(2, { 100, 140 }); // wholly below the view
	const std::vector<ItemLabel> queued(QueuedItemLabels().begin(), QueuedItemLabels().end());
	DrawItemLabels(Surface(screen.get()));
	ASSERT_EQ(HostItemLabelRects().size(), 2U);
	const HostLabelRect first = HostItemLabelRects()[0];
	ASSERT_LT(first.y + first.height, MainPanelRect().y);
	EXPECT_EQ(first.item, 0);
	EXPECT_EQ(first.height, 13);
	EXPECT_EQ(first.tileX, 5);
	const HostLabelRect clipped = HostItemLabelRects()[1];
	EXPECT_EQ(clipped.item, 1);
	EXPECT_EQ(clipped.y, queued[1].y);
	EXPECT_EQ(clipped.height, 100 - queued[1].y);
	EXPECT_FALSE(IsItemLabelHovered()) << "the 3D view picks one step later";

	MousePosition = { first.x + 2, first.y + 2 };
	EXPECT_TRUE(PickHostItemLabel());
	EXPECT_EQ(GetItemServices().targets.floorItem, 0);
	EXPECT_EQ(GetItemServices().targets.tileY, 6);

	// Picked up: the floor-item map no longer holds the item there.
	GetItemServices().targets = {};
	FloorItems.FloorItemMap[5][6] = 0;
	EXPECT_FALSE(PickHostItemLabel());
	EXPECT_EQ(GetItemServices().targets.floorItem, -1);

	FloorItems.FloorItemMap[5][6] = 1;
	services.menu = true;
	EXPECT_FALSE(PickHostItemLabel()) << "the game menu blocks the pick";
	services.menu = false;
	ResetItemLabelFrame();
	EXPECT_FALSE(PickHostItemLabel()) << "a level entry drops the rectangles";
}

} // namespace
} // namespace morvellian
