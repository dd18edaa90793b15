// The inventory panel and the belt drawn on an 8-bit surface: the tint of a slot's background by its
// item's quality (and what the host render hooks are told of it), and where the panel tints the worn items, a two-handed weapon's second place, the grid
// and the belt (no item pictures are loaded, so only the backgrounds show).
#include <cstring>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/host_render_hooks.hpp"
#include "hud/inventory_drawing.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "render/paletted_surface.hpp"

namespace morvellian {
namespace {

// Draws slot backgrounds onto a uniformly grey surface and checks which pixels changed and by how
// much. A tint moves the grey ramp, which starts at 240, down by an amount that depends on the
// item's quality, keeping the shade's place in the ramp: 250 is entry 10, and with the magic
// item's 63 it becomes 187, entry 10 of a ramp starting at 177. The first test checks one
// rectangle and what the render hooks are told; the second fills a player's slots and checks where
// the whole panel and the belt put such rectangles.
constexpr uint8_t Grey = 250;

SdlSurfaceUniquePtr GreySurface(int width, int height)
{
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(width, height);
	for (int y = 0; y < height; ++y)
		std::memset(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch, Grey, static_cast<size_t>(width));
	return surface;
}

uint8_t PixelAt(const SdlSurfaceUniquePtr &surface, Point point)
{
	return static_cast<const uint8_t *>(surface->pixels)[point.y * surface->pitch + point.x];
}

// The quality decides the tint and loc decides whether the item also takes up the other hand; no
// picture is set, so nothing covers the background.
Item Worn(item_quality magical, item_equip_type loc = item_equip_type::OneHand)
{
	Item item;
	item.type = ItemType::Misc;
	item.magical = magical;
	item.loc = loc;
	return item;
}

class InventoryDrawingTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetScreenSize(640, 480);
		// Two players, so that the second can be inspected while the first stays the local one.
		ResetPlayerTable(2);
		MyPlayerId = 0;
		SetLocalPlayer(&PlayerTable[0]);
		OpenPanels = {};
	}
	void TearDown() override
	{
		// The inspected player changes the tint and points into the player table, so it must not
		// outlast the test.
		SetInspectedPlayer(nullptr);
		OpenPanels = {};
	}
};

TEST_F(InventoryDrawingTest, TheSlotTintFollowsTheQualityAndStaysInItsRectangle)
{
	struct Row {
		const char *what;
		item_quality magical;
		bool another;
		uint8_t tinted;
	};
	// The last two rows have the same quality and differ only in whose item it is: inspecting
	// another player moves the grey by 31 instead of 47.
	const Row rows[] = {
		{ "a magic item", item_quality::Magic, false, Grey - 63 },
		{ "a unique", item_quality::Unique, false, Grey - 47 },
		{ "a plain item", item_quality::Normal, false, Grey - 79 },
		{ "another player's unique", item_quality::Unique, true, Grey - 31 },
	};
	for (const Row &row : rows) {
		SetInspectedPlayer(row.another ? &PlayerTable[1] : nullptr);
		SdlSurfaceUniquePtr screen = GreySurface(16, 16);
		// The point is the rectangle's bottom-left corner, so { 2, 5 } with size 3 x 2 covers
		// columns 2 to 4 and rows 4 to 5. The checks take two opposite corners and the pixels just
		// outside.
		DrawSlotBackground(Surface(screen.get()), { 2, 5 }, 3, 2, row.magical);
		EXPECT_EQ(PixelAt(screen, { 2, 5 }), row.tinted) << row.what;
		EXPECT_EQ(PixelAt(screen, { 4, 4 }), row.tinted) << row.what << ": the top row is 5 - 2 + 1";
		EXPECT_EQ(PixelAt(screen, { 5, 5 }), Grey) << row.what << ": right of the rectangle";
		EXPECT_EQ(PixelAt(screen, { 2, 3 }), Grey) << row.what << ": above it";
		EXPECT_EQ(PixelAt(screen, { 2, 6 }), Grey) << row.what << ": below it";
	}
	SetInspectedPlayer(nullptr);

	// The host render hooks are told each tinted rectangle and the ramp its grey now reads as.
	struct Told {
		int32_t left, top, width, height;
		int ramp;
		bool operator==(const Told &) const = default;
	};
	// Static because the hook is a plain function pointer: a lambda that captures can't be
	// converted to one, while a static can be used without a capture. It keeps its contents
	// between runs of the test, hence the clear.
	static std::vector<Told> told;
	told.clear();
	// clang-format off
	static const HostRenderHooks Hooks { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
		[](const Surface &, int32_t left, int32_t top, int32_t width, int32_t height, uint8_t first) {
			told.push_back({ left, top, width, height, first });
		} };
	// clang-format on
	InstalledHostRenderHooks = &Hooks;
	{
		SdlSurfaceUniquePtr hooked = GreySurface(16, 16);
		DrawSlotBackground(Surface(hooked.get()), { 2, 5 }, 3, 2, item_quality::Magic);
		// The x of -3 is told as 0 with the width still 2, and the top is 1 - 2 + 1 = 0.
		DrawSlotBackground(Surface(hooked.get()), { -3, 1 }, 2, 2, item_quality::Unique);
		DrawSlotBackground(Surface(hooked.get()), { 4, 4 }, 0, 3, item_quality::Magic);
	}
	// Taken out before the remaining draws, so that these are not recorded as well.
	InstalledHostRenderHooks = nullptr;
	EXPECT_EQ(told, (std::vector<Told> { { 2, 4, 3, 2, 240 - 63 }, { 0, 0, 2, 2, 240 - 47 } })) << "an empty size tells nothing";

	SdlSurfaceUniquePtr screen = GreySurface(8, 8);
	*static_cast<uint8_t *>(screen->pixels) = 12;
	// This covers columns 0 to 1 and rows 0 to 1, so the pixel set to 12 lies inside the rectangle
	// and is spared only for its colour.
	DrawSlotBackground(Surface(screen.get()), { -3, 1 }, 2, 2, item_quality::Magic);
	EXPECT_EQ(PixelAt(screen, { 1, 1 }), Grey - 63) << "a negative x counts as 0";
	EXPECT_EQ(PixelAt(screen, { 0, 0 }), 12) << "colours below the grey ramp stay";
	DrawSlotBackground(Surface(screen.get()), { 4, 4 }, 0, 3, item_quality::Magic);
	EXPECT_EQ(PixelAt(screen, { 4, 4 }), Grey) << "an empty size draws nothing";
}

TEST_F(InventoryDrawingTest, ThePanelTintsWornItemsTheTwoHandersSecondPlaceTheGridAndTheBelt)
{
	Player &hero = PlayerTable[0];
	hero._pEquipment[static_cast<int>(BodySlot::LeftRing)] = Worn(item_quality::Magic, item_equip_type::Ring);
	hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = Worn(item_quality::Unique, item_equip_type::TwoHand);
	hero._pInventory[0] = Worn(item_quality::Normal, item_equip_type::Unequipable);
	hero._pNumInv = 1;
	// The grid has ten cells to a row, so 12 is 1 * 10 + 2. Its value counts items from 1: 1 means
	// _pInventory[0].
	hero._pInvGrid[12] = 1; // row 1, column 2
	hero._pBelt[3] = Worn(item_quality::Normal, item_equip_type::Unequipable);
	OpenPanels.InventoryOpen = true;
	SdlSurfaceUniquePtr screen = GreySurface(640, 480);
	DrawInventory(Surface(screen.get()));
	const auto panel = [](Point point) { return PanelScreenPosition(SidePanel::Inventory, point); };
	EXPECT_EQ(PixelAt(screen, panel({ 48, 205 })), Grey - 63) << "the left ring's bottom-left";
	EXPECT_EQ(PixelAt(screen, panel({ 249, 205 })), Grey) << "no right ring";
	// The hand's bottom-left is { 17, 160 } and a cell is 28 pixels, so 2 x 3 cells are 56 x 84.
	// The offsets 55 and 83 reach the top-right pixel, the farthest one from the corner.
	EXPECT_EQ(PixelAt(screen, panel({ 17 + 55, 160 - 83 })), Grey - 47) << "the left hand's 2 x 3 cells";
	EXPECT_EQ(PixelAt(screen, panel({ 248 + 10, 160 - 10 })), Grey - 47) << "the two-hander's place in the right hand";
	EXPECT_EQ(PixelAt(screen, panel({ 133, 160 })), Grey) << "no armour";
	// Cells are 29 apart but only 28 wide, which leaves a one-pixel gap; the check at cell.x + 28
	// falls into it.
	const Point cell = panel({ 17 + 29 * 2, 222 + 29 + 28 });
	EXPECT_EQ(PixelAt(screen, cell), Grey - 79) << "the grid cell, 28 below its corner";
	EXPECT_EQ(PixelAt(screen, { cell.x + 28, cell.y }), Grey) << "the cell's background is 28 wide";

	DrawBelt(Surface(screen.get()));
	const Rectangle &main = MainPanelRect();
	// Belt slots are also 29 apart, so slot 3 starts 87 pixels after the first.
	EXPECT_EQ(PixelAt(screen, { main.x + 205 + 29 * 3, main.y + 5 + 28 }), Grey - 79) << "belt slot 3";
	EXPECT_EQ(PixelAt(screen, { main.x + 205 + 29 * 2, main.y + 5 + 28 }), Grey) << "an empty belt slot";
	// Since hero is a reference, this empties the table's own entry, with the items worn, carried
	// and on the belt.
	hero = Player();
}

} // namespace
} // namespace morvellian
