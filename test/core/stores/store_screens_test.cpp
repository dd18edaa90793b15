// The store screens as a player meets them: the towners' menus with their extra options, the healer's
// healing, the talk topics' placement, Vazo's look fee, buying, selling, repairing and identifying through
// the confirmation screen, the messages about gold and room and the way back from them, the list's
// scrolling and paging, clicks on the back area, the hire screen and the companions' orders.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "controls/input_mode.hpp"
#include "engine/assets.hpp"
#include "engine/blend_tables.hpp"
#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "items/item_services.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "core/host_interface/log_capture.hpp"
#include "inventory/cursor.hpp"
#include "store_screen/item_pictures.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/town_stock.hpp"
#include "levels/level_grids.hpp"
#include "core/lua_fixture.hpp"
#include "lua/lua_runtime.hpp"
#include "missiles/missile_services.hpp"
#include "options/language_code_entry.hpp"
#include "options/options.hpp"
#include "palette/palette.hpp"
#include "panels/panel_state.hpp"
#include "players/companion_party.hpp"
#include "players/player_inventory.hpp"
#include "menus/engine_services.hpp"
#include "stash/stash.hpp"
#include "stores/store_screens.hpp"
#include "stores/towner_script.hpp"
#include "world/quest_data.hpp"
#include "world/towner_data.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;

struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};

class StoreScreensTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The screens' sounds need the effect table.
		files_.Set("txtdata\\sound\\effects.tsv", "name\tflags\tpath\nWalk\tMisc\tsfx\\misc\\walk1.wav\n");
		previousEngine_ = SetEngineServices(&engine_);
		previousFloor_ = InstallFloorItems();
		previousHandlers_ = SetStoreScreenHandlers(&GameStoreScreenHandlers());
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		Player &hero = world_.player();
		hero.plrlevel = 0;
		hero._pLevel = 1;
		for (Item &item : hero._pInventory)
			item.clear();
		std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 });
		hero._pNumInv = 0;
		hero._pGold = 0;
		Store = {};
		Stash.gold = 0;
		ResetTownStocks();
		OpenPanels = {};
	}
	void TearDown() override
	{
		CloseStore();
		Store = {};
		Stash.gold = 0;
		ResetTownStocks();
		ClearTownerDialogOptions();
		SetForcedLanguageCode({});
		OptionsInstance().Gameplay.storeUi.SetValue(StoreUi::TextList);
		for (Quest &quest : Quests)
			quest = {};
		QuestDialogTable.clear();
		QuestDataTable.clear();
		SetStoreScreenHandlers(previousHandlers_);
		SetFloorServices(previousFloor_);
		SetEngineServices(previousEngine_);
	}

	static Item Make(int16_t base, uint32_t seed, int32_t price) { return test::MakePricedItem(base, seed, price); }
	void GiveGold(int32_t coins)
	{
		Item pile;
		GetFloorServices().InitGoldItem(pile, coins);
		ASSERT_TRUE(PlaceItemInInventory(world_.player(), pile, false));
		world_.player()._pGold += coins;
	}
	void StockSmith(int count)
	{
		for (int i = 0; i < count; ++i)
			SmithStock.items[static_cast<size_t>(i)] = Make(Sample::Cap, 100 + static_cast<uint32_t>(i), 10 + i);
		SmithStock.count = count;
	}
	static std::string Text(int line) { return Store.lines[static_cast<size_t>(line)].text; }
	static StoreLineKind Kind(int line) { return Store.lines[static_cast<size_t>(line)].kind; }
	static void Choose(int line)
	{
		ASSERT_TRUE(ActivateStoreLineAt(line)) << "line " << line << " \"" << Text(line) << "\"";
	}

	test::SampleItemWorld world_;
	test::InMemoryDataFiles files_;

private:
	HeadlessEngine engine_;
	EngineServices *previousEngine_ = nullptr;
	FloorServices *previousFloor_ = nullptr;
	StoreScreenHandlers *previousHandlers_ = nullptr;
};

TEST_F(StoreScreensTest, SelectionWrapsAndGoesBackToTheParentsLine)
{
	OpenStore(StoreScreen::SmithMenu);
	EXPECT_EQ(Store.selectedLine, 10) << "the first selectable line";
	Store.selectedLine = 20;
	StoreSelectNextLine();
	EXPECT_EQ(Store.selectedLine, 10) << "from the last entry on past line 103 to the first";
	StoreSelectPreviousLine();
	EXPECT_EQ(Store.selectedLine, 20);

	OpenStore(StoreScreen::SmithSellList);
	EXPECT_EQ(Text(1), "You have nothing I want.");
	EXPECT_EQ(Kind(22), StoreLineKind::Selectable) << "a screen without a list offers its back line";
	StoreGoBack();
	EXPECT_EQ(Store.activeScreen, StoreScreen::SmithMenu);
	EXPECT_EQ(Store.selectedLine, 16) << "the sell entry";
	StoreGoBack();
	EXPECT_FALSE(IsStoreOpen()) << "a main screen closes the store";

	// A quest text shown over a screen is dismissed first, and only that.
	OpenStore(StoreScreen::SmithMenu);
	StartQuestTextBox(5);
	StoreGoBack();
	EXPECT_FALSE(QuestTextActive());
	EXPECT_TRUE(IsStoreOpen());
}

TEST_F(StoreScreensTest, ListScrollingPagingAndTheBackArea)
{
	StockSmith(6);
	GiveGold(1000);
	OpenStore(StoreScreen::SmithBasicItems);
	ASSERT_EQ(Store.activeScreen, StoreScreen::SmithBasicItems);
	EXPECT_EQ(Store.maxScroll, 2);
	EXPECT_EQ(Text(1), "I have these items for sale:");
	for (const int line : { 5, 9, 13, 17 })
		EXPECT_EQ(Kind(line), StoreLineKind::Selectable) << line;
	EXPECT_EQ(Kind(22), StoreLineKind::Label) << "a list's back line is not reached by the selection";
	EXPECT_EQ(Kind(21), StoreLineKind::Divider);

	Store.selectedLine = 17;
	StoreScrollPageDown();
	EXPECT_EQ(Store.scrollPos, 2) << "paging stops at the last full page";
	StoreScrollPageDown();
	EXPECT_EQ(Store.scrollPos, 2);
	StoreSelectNextLine();
	EXPECT_EQ(Store.scrollPos, 2);
	EXPECT_EQ(Store.selectedLine, 17);
	Store.selectedLine = 9;
	StoreScrollPageUp();
	EXPECT_EQ(Store.selectedLine, 5) << "away from the first entry, paging jumps to it";
	StoreScrollPageUp();
	EXPECT_EQ(Store.scrollPos, 0);
	StoreSelectPreviousLine();
	EXPECT_EQ(Store.scrollPos, 0);

	// A click on an item's detail line chooses the item; one in the bottom area the back line.
	HandleStoreClick({ 100, 32 + 10 * 12 + 4 });
	EXPECT_EQ(Store.activeScreen, StoreScreen::ConfirmDeal) << "line 10 is the detail line of the entry on line 9";
	EXPECT_EQ(Store.returnLine, 9);
	StoreGoBack();
	ASSERT_EQ(Store.activeScreen, StoreScreen::SmithBasicItems);
	EXPECT_EQ(Store.selectedLine, 9);
	HandleStoreClick({ 100, 32 + 24 * 12 });
	EXPECT_EQ(Store.activeScreen, StoreScreen::SmithMenu) << "the back area acts though its line is a label";
	EXPECT_EQ(Store.selectedLine, 12);
	HandleStoreClick({ 5, 5 });
	EXPECT_FALSE(IsStoreOpen()) << "a press outside the panel leaves every screen";
}

TEST_F(StoreScreensTest, BuyingThroughTheConfirmationAndTheMessages)
{
	StockSmith(3);
	SmithStock.items[1].ivalue = 500;
	GiveGold(100);
	OpenStore(StoreScreen::SmithBasicItems);

	Choose(9);
	ASSERT_EQ(Store.activeScreen, StoreScreen::NotEnoughGold);
	EXPECT_EQ(Text(14), "You do not have enough gold");
	EXPECT_EQ(Text(1), "I have these items for sale:") << "the list's heading stays";
	Choose(14);
	ASSERT_EQ(Store.activeScreen, StoreScreen::SmithBasicItems);
	EXPECT_EQ(Store.selectedLine, 9) << "the message returns to the chosen line";

	Choose(5);
	ASSERT_EQ(Store.activeScreen, StoreScreen::ConfirmDeal);
	EXPECT_EQ(Text(15), "Are you sure you want to buy this item?");
	EXPECT_EQ(Store.lines[8].price, 10);
	Choose(20);
	EXPECT_EQ(Store.activeScreen, StoreScreen::SmithBasicItems) << "No changes nothing";
	EXPECT_EQ(SmithStock.count, 3);

	Choose(5);
	Choose(18);
	Player &hero = world_.player();
	EXPECT_EQ(Store.activeScreen, StoreScreen::SmithBasicItems);
	EXPECT_EQ(hero._pGold, 90);
	EXPECT_EQ(SmithStock.count, 2) << "the bought entry leaves the stock";
	EXPECT_EQ(SmithStock.items[0].seed, 101u) << "later entries move up";
	const bool placed = hero._pEquipment[static_cast<size_t>(BodySlot::Head)].seed == 100u
	    || std::any_of(hero._pInventory, hero._pInventory + hero._pNumInv, [](const Item &item) { return item.seed == 100u; });
	EXPECT_TRUE(placed) << "the bought cap is the hero's";
	EXPECT_EQ(Store.selectedLine, 5);
}

TEST_F(StoreScreensTest, AListedStocksRequirementsAreCheckedAnewWhenTheHeroChanges)
{
	StockSmith(1);
	SmithStock.items[0].minStr = 100;
	Player &hero = world_.player();
	const int32_t strength = hero._pStrength;
	hero._pStrength = 50;
	OpenStore(StoreScreen::SmithBasicItems);
	ASSERT_TRUE(Store.hasItemList);
	EXPECT_FALSE(SmithStock.items[0].statFlag) << "too weak for the cap";

	// A shrine made the hero stronger while the list shows.
	hero._pStrength = 150;
	RefreshStoreItemRequirements();
	EXPECT_TRUE(SmithStock.items[0].statFlag);

	// Without a listed stock nothing is touched.
	CloseStore();
	hero._pStrength = 50;
	RefreshStoreItemRequirements();
	EXPECT_TRUE(SmithStock.items[0].statFlag);
	hero._pStrength = strength;
}

TEST_F(StoreScreensTest, TheWitchsFirstItemsStayAndEachCopyHasANewSeed)
{
	for (int i = 0; i < 4; ++i)
		WitchStock.items[static_cast<size_t>(i)] = Make(Sample::Heal, 200 + static_cast<uint32_t>(i), 5);
	WitchStock.count = 4;
	GiveGold(1000);
	OpenStore(StoreScreen::WitchItems);
	for (int round = 0; round < 2; ++round) {
		Choose(5);
		Choose(18);
	}
	EXPECT_EQ(WitchStock.count, 4) << "the first three never leave the stock";
	Player &hero = world_.player();
	EXPECT_NE(hero._pBelt[0].seed, 200u);
	EXPECT_NE(hero._pBelt[0].seed, hero._pBelt[1].seed);
	Store.scrollPos = 0;
	Choose(17);
	Choose(18);
	EXPECT_EQ(WitchStock.count, 3) << "a later one does";
}

TEST_F(StoreScreensTest, SellingRepairingAndIdentifying)
{
	Player &hero = world_.player();
	Item sabre = Make(Sample::Sabre, 300, 400);
	sabre.magical = item_quality::Normal;
	sabre.durability = 10;
	ASSERT_TRUE(PlaceItemInInventory(hero, sabre, false));
	Item ring = Make(Sample::Ring, 301, 1000);
	ring.magical = item_quality::Magic;
	ring.identified = false;
	ASSERT_TRUE(PlaceItemInInventory(hero, ring, false));
	GiveGold(1000);

	OpenStore(StoreScreen::SmithRepairList);
	ASSERT_TRUE(Store.hasItemList);
	ASSERT_EQ(Store.heldCount, 1);
	Choose(5);
	ASSERT_EQ(Store.activeScreen, StoreScreen::ConfirmDeal);
	EXPECT_EQ(Text(15), "Are you sure you want to repair this item?");
	const int32_t repair = Store.dealItem.ivalue;
	Choose(18);
	EXPECT_EQ(hero._pInventory[0].durability, hero._pInventory[0].maxDur);
	EXPECT_EQ(hero._pGold, 1000 - repair);

	OpenStore(StoreScreen::IdentifyList);
	ASSERT_EQ(Store.heldCount, 1);
	Choose(5);
	Choose(18);
	EXPECT_TRUE(hero._pInventory[1].identified);
	ASSERT_EQ(Store.activeScreen, StoreScreen::IdentifyResult);
	EXPECT_EQ(Text(7), "This item is:");
	Choose(18);
	EXPECT_EQ(Store.activeScreen, StoreScreen::IdentifyList);
	EXPECT_EQ(Text(1), "You have nothing to identify.");

	const int32_t before = hero._pGold;
	OpenStore(StoreScreen::SmithSellList);
	ASSERT_EQ(Store.heldCount, 2) << "the smith takes the sabre and the ring, not the gold";
	ASSERT_EQ(Store.heldList[0].seed, 300u);
	Choose(5);
	EXPECT_EQ(Text(15), "Are you sure you want to sell this item?");
	Choose(18);
	EXPECT_EQ(hero._pGold, before + 100);
	EXPECT_EQ(Store.activeScreen, StoreScreen::SmithSellList);
	EXPECT_EQ(Store.heldCount, 1);
	for (int i = 0; i < hero._pNumInv; ++i)
		EXPECT_NE(hero._pInventory[i].seed, 300u) << "the sabre is gone";
}

TEST_F(StoreScreensTest, RechargingTheStaffInTheHandKeepsItThere)
{
	Player &hero = world_.player();
	Item staff = Make(Sample::ShortStaff, 310, 500);
	staff.spell = SpellID::Firebolt;
	staff.maxCharges = 18;
	staff.charges = 1;
	hero._pEquipment[static_cast<size_t>(BodySlot::Head)].clear();
	hero._pEquipment[static_cast<size_t>(BodySlot::LeftHand)] = staff;
	GiveGold(5000);

	OpenStore(StoreScreen::WitchRechargeList);
	ASSERT_EQ(Store.heldCount, 1);
	Choose(5);
	ASSERT_EQ(Store.activeScreen, StoreScreen::ConfirmDeal);
	const int32_t price = Store.dealItem.ivalue;
	Choose(18);
	const Item &hand = hero._pEquipment[static_cast<size_t>(BodySlot::LeftHand)];
	ASSERT_EQ(hand.seed, 310u) << "the staff stays in the hand";
	EXPECT_EQ(hand.charges, 18);
	EXPECT_TRUE(hero._pEquipment[static_cast<size_t>(BodySlot::Head)].isEmpty());
	EXPECT_EQ(hero._pGold, 5000 - price);
}

/// Item services whose every cursor picture is one 28 x 28 block of colour 77.
struct PictureItems : ItemServices {
	PictureItems()
	{
		SdlSurfaceUniquePtr block = CreatePalettedSurface(28, 28);
		for (int y = 0; y < 28; ++y)
			std::memset(static_cast<uint8_t *>(block->pixels) + y * block->pitch, 77, 28);
		art = EncodeSurfaceAsClx(Surface(block.get()), 1, std::nullopt);
	}
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override
	{
		(void)cursor;
		return art[0];
	}
	OwnedClxSpriteList art;
};

TEST_F(StoreScreensTest, ListsWithItemGraphicsShowTheItemsPicture)
{
	PictureItems pictures;
	ItemServices *previous = SetItemServices(&pictures);
	StockSmith(1);
	SmithStock.items[0].curs = 3;
	OpenStore(StoreScreen::SmithBasicItems);
	ASSERT_EQ(Store.lines[5].itemGraphic, 3);
	const auto drawn = [] {
		SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
		std::memset(screen->pixels, 0, static_cast<size_t>(screen->pitch) * 480);
		DrawStore(Surface(screen.get()));
		// Line 5 of the list's wide panel: the text starts at x 32 + 20, y 32 + 60; the picture's bottom row
		// is (28 + 36) / 2 below that.
		const auto at = [&screen](int x, int y) { return static_cast<const uint8_t *>(screen->pixels)[y * screen->pitch + x]; };
		return std::pair { at(52 + 14, 92 + 32 - 1), at(52 + 14, 92 + 32 - 28 - 1) };
	};
	EXPECT_EQ(drawn().first, 0) << "a text list shows no pictures";
	OptionsInstance().Gameplay.storeUi.SetValue(StoreUi::ListWithGraphics);
	const auto [bottom, above] = drawn();
	EXPECT_EQ(bottom, 77) << "the picture stands on its baseline";
	EXPECT_EQ(above, 0) << "28 pixels high";
	SetItemServices(previous);
}

/// Puts the previous services back when the test ends, also after a failed assertion.
template <typename T>
struct RestoreServices {
	T *(*set)(T *);
	T *previous;
	~RestoreServices() { set(previous); }
};

/// Item services with a 28 x 28 picture (graphic 0) and a 56 x 84 one (graphic 1), both of colour 77.
struct TwoPictureItems : ItemServices {
	TwoPictureItems()
	{
		for (const auto &[width, height] : { std::pair { 28, 28 }, std::pair { 56, 84 } }) {
			SdlSurfaceUniquePtr block = CreatePalettedSurface(width, height);
			for (int y = 0; y < height; ++y)
				std::memset(static_cast<uint8_t *>(block->pixels) + y * block->pitch, 77, static_cast<size_t>(width));
			art.push_back(EncodeSurfaceAsClx(Surface(block.get()), 1, std::nullopt));
		}
	}
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override
	{
		const int32_t index = cursor - CursorFirstItem;
		if (index < 0 || static_cast<size_t>(index) >= art.size())
			return std::nullopt;
		return art[static_cast<size_t>(index)][0];
	}
	std::vector<OwnedClxSpriteList> art;
};

/// Loads a palette of greys with four reds at 200..203 (60, 120, 180, 240) from a loose file.
void LoadPaletteWithReds()
{
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sk-store-palette-" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder / "levels");
	std::string bytes;
	for (int i = 0; i < 256; ++i) {
		const auto v = static_cast<char>(i);
		if (i >= 200 && i < 204)
			bytes += { static_cast<char>(60 * (i - 199)), 0, 0 };
		else
			bytes += { v, v, v };
	}
	std::ofstream(folder / "levels" / "reds.pal", std::ios::binary) << bytes;
	const std::vector<std::string> previous = OverrideFolders;
	OverrideFolders = { folder.string() + "/" };
	LoadPalette("levels\\reds.pal");
	OverrideFolders = previous;
	std::filesystem::remove_all(folder);
}

TEST_F(StoreScreensTest, LargePicturesShowReducedAndRedLinesInRed)
{
	TwoPictureItems pictures;
	const RestoreServices<ItemServices> restore { SetItemServices, SetItemServices(&pictures) };
	LoadPaletteWithReds();
	const uint8_t keptBlend = BlendTable[77][77];
	BlendTable[77][77] = 77;
	OptionsInstance().Gameplay.storeUi.SetValue(StoreUi::ListWithGraphics);
	StockSmith(2);
	SmithStock.items[0].curs = 1;
	SmithStock.items[1].curs = 0;
	SmithStock.items[1].minStr = 100;
	world_.player()._pStrength = 10;
	OpenStore(StoreScreen::SmithBasicItems);
	ASSERT_EQ(Store.lines[5].itemGraphic, 1);
	ASSERT_TRUE(HasAnyOf(Store.lines[9].flags, UiFlags::ColorRed)) << "the second cap is too heavy";
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	std::memset(screen->pixels, 0, static_cast<size_t>(screen->pitch) * 480);
	DrawStore(Surface(screen.get()));
	const auto at = [&screen](int x, int y) { return static_cast<const uint8_t *>(screen->pixels)[y * screen->pitch + x]; };
	// Line 5 (y 92): the 56 x 84 picture at half size, 28 x 42, its bottom row (42 + 36) / 2 below the line.
	const int bottom5 = 92 + 39;
	EXPECT_EQ(at(52, bottom5), 77) << "the reduced picture's bottom-left pixel";
	EXPECT_EQ(at(52 + 27, bottom5 - 41), 77) << "its top-right pixel";
	EXPECT_EQ(at(52, bottom5 - 42), 0) << "42 rows high";
	// Line 9 (y 140): the 28 x 28 picture of a red line through the red translation.
	EXPECT_EQ(at(52 + 14, 140 + 32), GetUnusableItemTrn()[77]);
	EXPECT_EQ(GetUnusableItemTrn()[77], 200);
	ASSERT_TRUE(HalfSizeItemImage(1).has_value());
	EXPECT_FALSE(HalfSizeItemImage(0).has_value()) << "a picture of 28 x 28 is not reduced";
	CloseStore();
	EXPECT_FALSE(HalfSizeItemImage(1).has_value()) << "released with the store";
	BlendTable[77][77] = keptBlend;
}

TEST_F(StoreScreensTest, ThePentagramMarksTheSelectedLineOnBothSides)
{
	SdlSurfaceUniquePtr block = CreatePalettedSurface(4, 4);
	for (int y = 0; y < 4; ++y)
		std::memset(static_cast<uint8_t *>(block->pixels) + y * block->pitch, 99, 4);
	const OwnedClxSpriteList pentagram = EncodeSurfaceAsClx(Surface(block.get()), 1, std::nullopt);
	OpenStore(StoreScreen::SmithMenu);
	ASSERT_EQ(Store.selectedLine, 10);
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	const auto count = [&screen] {
		int marked = 0;
		for (int y = 0; y < 480; ++y)
			marked += static_cast<int>(std::count(static_cast<const uint8_t *>(screen->pixels) + y * screen->pitch,
			    static_cast<const uint8_t *>(screen->pixels) + y * screen->pitch + 640, uint8_t { 99 }));
		return marked;
	};
	const auto at = [&screen](int x, int y) { return static_cast<const uint8_t *>(screen->pixels)[y * screen->pitch + x]; };
	std::memset(screen->pixels, 0, static_cast<size_t>(screen->pitch) * 480);
	DrawStore(Surface(screen.get()));
	EXPECT_EQ(count(), 0) << "no marker without the pentagram";
	DrawStore(Surface(screen.get()), pentagram[0]);
	// The centred talk entry on line 10 of the narrow panel: the text area from x 352, 255 wide, the line's top
	// at 32 + 120.
	const int width = MeasureTextWidth(Text(10), 0);
	const int left = 352 + (255 - width) / 2;
	EXPECT_EQ(at(left - 20, 152 + 13), 99) << "left of the text";
	EXPECT_EQ(at(left + width + 5, 152 + 13), 99) << "right of the text";
	EXPECT_EQ(count(), 2 * 16) << "two markers, none on other lines";
}

TEST_F(StoreScreensTest, TheMenusLargePentagramMarksYesWithinItsLine)
{
	// The menu's pentagram is 48 pixels high and wide: drawn as it is beside a 12-pixel line it would cover the
	// lines above ("Would you like to:" on the menus) and, 20 pixels left of a short centred line, the line itself.
	SdlSurfaceUniquePtr block = CreatePalettedSurface(48, 48);
	for (int y = 0; y < 48; ++y)
		std::memset(static_cast<uint8_t *>(block->pixels) + y * block->pitch, 99, 48);
	const OwnedClxSpriteList pentagram = EncodeSurfaceAsClx(Surface(block.get()), 1, std::nullopt);
	// The reduced pentagram's colour: its pixels blended with each other.
	const uint8_t keptBlend = BlendTable[99][99];
	BlendTable[99][99] = 99;
	StockSmith(1);
	GiveGold(100);
	OpenStore(StoreScreen::SmithBasicItems);
	Choose(5);
	ASSERT_EQ(Store.activeScreen, StoreScreen::ConfirmDeal);
	ASSERT_EQ(Text(18), "Yes");
	ASSERT_EQ(Store.selectedLine, 18);

	// The marks are what the pentagram adds to the screen drawn without it.
	SdlSurfaceUniquePtr plain = CreatePalettedSurface(640, 480);
	SdlSurfaceUniquePtr marked = CreatePalettedSurface(640, 480);
	for (SDL_Surface *screen : { plain.get(), marked.get() }) {
		std::memset(screen->pixels, 0, static_cast<size_t>(screen->pitch) * 480);
		DrawStore(Surface(screen), screen == marked.get() ? std::optional(pentagram[0]) : std::nullopt);
	}
	const auto at = [](const SdlSurfaceUniquePtr &screen, int x, int y) { return static_cast<const uint8_t *>(screen->pixels)[y * screen->pitch + x]; };
	// "Yes" centred in the text area (the wide panel's from x 32, 575 wide; the narrow one's from 352, 255 wide).
	const int areaX = Store.wideLayout ? 32 : 352;
	const int areaWidth = Store.wideLayout ? 575 : 255;
	const int width = MeasureTextWidth("Yes", 0);
	const int left = areaX + (areaWidth - width) / 2;
	const int top = 32 + Store.lines[18].y + Store.lines[18].yOffset;
	int changed = 0;
	for (int y = 0; y < 480; ++y) {
		for (int x = 0; x < 640; ++x) {
			if (at(plain, x, y) == at(marked, x, y))
				continue;
			++changed;
			ASSERT_TRUE(y > top && y <= top + 13) << "a mark outside the line's rows at " << x << "," << y;
			ASSERT_TRUE(x < left - 5 || x > left + width + 4) << "a mark over the text at " << x << "," << y;
		}
	}
	EXPECT_EQ(changed, 2 * 12 * 12) << "two marks of a quarter of the pentagram's size";
	EXPECT_EQ(at(marked, left - 20, top + 13), 99) << "the left mark 20 pixels before the text";
	EXPECT_EQ(at(marked, left + width + 5, top + 13), 99) << "the right mark 5 pixels after it";
	CloseStore();
	BlendTable[99][99] = keptBlend;
}

TEST_F(StoreScreensTest, VazoTakesHisFeeForTheLook)
{
	VazoItem = Make(Sample::Ring, 400, 1000);
	GiveGold(60);
	OpenStore(StoreScreen::VazoMenu);
	EXPECT_EQ(Text(14), "but it will cost 50 gold");
	Choose(18);
	ASSERT_EQ(Store.activeScreen, StoreScreen::VazoOffer);
	EXPECT_EQ(world_.player()._pGold, 10) << "the fee is paid before the item shows";
	EXPECT_EQ(Store.lines[10].price, 1500);
	Choose(10);
	EXPECT_EQ(Store.activeScreen, StoreScreen::NotEnoughGold);
	StoreGoBack();
	EXPECT_EQ(Store.activeScreen, StoreScreen::VazoOffer);
	Choose(BackLineIndex());
	EXPECT_FALSE(IsStoreOpen());
	EXPECT_FALSE(VazoItem.isEmpty());

	OpenStore(StoreScreen::VazoMenu);
	Choose(18);
	EXPECT_EQ(Store.activeScreen, StoreScreen::NotEnoughGold) << "10 gold is not enough for another look";
	StoreGoBack();
	EXPECT_EQ(Store.activeScreen, StoreScreen::VazoMenu);
	EXPECT_EQ(Store.selectedLine, 18);
}

TEST_F(StoreScreensTest, TheHealerHealsWhenHisMenuOpens)
{
	Player &hero = world_.player();
	hero._pMaxHP = hero._pMaxHPBase = 640;
	hero._pHitPoints = hero._pHPBase = 100;
	OpenStore(StoreScreen::HealerMenu);
	EXPECT_EQ(hero._pHitPoints, 640);
	EXPECT_EQ(hero._pHPBase, 640);
	EXPECT_EQ(world_.player()._pGold, 0);
	EXPECT_EQ(Text(3), "Healer's home");
}

TEST_F(StoreScreensTest, DerudivsStorageOpensTheStashBesideTheInventory)
{
	struct FocusRecorder : MissileServices {
		void FocusControllerOnInventory() override { ++focused; }
		int focused = 0;
	};
	struct Row {
		const char *what;
		InputDeviceKind mode;
		int cursorBefore;
		int cursorAfter;
		int focused;
	};
	const Row rows[] = {
		{ "keyboard and mouse keep the disarm cursor", InputDeviceKind::KeyboardAndMouse, CursorDisarm, CursorDisarm, 0 },
		{ "a gamepad's disarm cursor becomes the hand", InputDeviceKind::Gamepad, CursorDisarm, CursorHand, 1 },
		{ "a gamepad's other cursor stays", InputDeviceKind::Gamepad, CursorIdentify, CursorIdentify, 1 },
	};
	const InputDeviceKind previousMode = ActiveInputMode;
	for (const Row &row : rows) {
		FocusRecorder focus;
		MissileServices *const previous = SetMissileServices(&focus);
		ActiveInputMode = row.mode;
		GetItemServices().ChangeCursor(row.cursorBefore);
		OpenPanels = {};
		OpenStore(StoreScreen::BarmaidMenu);
		Choose(14);
		EXPECT_FALSE(IsStoreOpen()) << row.what;
		EXPECT_TRUE(OpenPanels.StashOpen) << row.what;
		EXPECT_TRUE(OpenPanels.InventoryOpen) << row.what;
		EXPECT_EQ(GetItemServices().CurrentCursor(), row.cursorAfter) << row.what;
		EXPECT_EQ(focus.focused, row.focused) << row.what;
		SetMissileServices(previous);
	}
	ActiveInputMode = previousMode;
	GetItemServices().ChangeCursor(CursorHand);
	OpenPanels = {};
}

TEST_F(StoreScreensTest, ExtraDialogOptionsTakeTheFreeEvenLines)
{
	int chosen = 0;
	RegisterTownerDialogOption(
	    "derudiv", [] { return std::string(); }, [&] { chosen = 1; });
	RegisterTownerDialogOption(
	    "derudiv", [] { return std::string("Second"); }, [&] { chosen = 2; });
	{
		LogCapture log;
		OpenStore(StoreScreen::BarmaidMenu);
		EXPECT_EQ(Text(10), "") << "a hidden option uses up its line";
		EXPECT_EQ(Text(16), "Second") << "the next takes the following free even line";
		EXPECT_TRUE(log.Lines().empty());
	}
	Choose(16);
	EXPECT_EQ(chosen, 2);
	EXPECT_FALSE(IsStoreOpen()) << "the screen closes before the option runs";

	RegisterTownerDialogOption(
	    "derudiv", [] { return std::string("Fourth"); }, [] {});
	RegisterTownerDialogOption(
	    "rurozeva", [] { return std::string("Never"); }, [] {});
	{
		LogCapture log;
		OpenStore(StoreScreen::BarmaidMenu);
		EXPECT_TRUE(log.Contains("Towner \"derudiv\" dialog: 1 extra option(s) could not be placed (no empty lines)"));
		OpenStore(StoreScreen::SmithMenu);
		EXPECT_TRUE(log.Contains("Towner \"rurozeva\" dialog: 1 extra option(s) could not be placed (no empty lines)"));
		RegisterTownerDialogOption(
		    "nobody", [] { return std::string("x"); }, [] {});
		EXPECT_TRUE(log.Contains("RegisterTownerDialogOption: unknown towner name \"nobody\""));
		EXPECT_NE(FindTownerDialogOptions("nobody"), nullptr) << "registered all the same";
	}

	// Options that vanished (scripts reloaded) close the screen when their line is chosen.
	OpenStore(StoreScreen::BarmaidMenu);
	ClearTownerDialogOptions();
	Store.extraOptionAt[12] = { 0, true };
	Choose(12);
	EXPECT_FALSE(IsStoreOpen());
}

bool HasLineStarting(LogCapture &log, std::string_view prefix)
{
	const std::vector<std::string> lines = log.Lines();
	return std::any_of(lines.begin(), lines.end(), [prefix](const std::string &line) { return line.starts_with(prefix); });
}

TEST_F(StoreScreensTest, ScriptsAddOptionsAndHearTheStoreOpen)
{
	test::LuaFolder folder { "stores" };
	RegisterTownerScriptModule();
	LuaInitialize();
	ASSERT_NE(LuaState(), nullptr);
	const auto run = [](const char *code) { return test::LuaFolder::KeptSandbox(code); };
	ASSERT_TRUE(run(R"lua(
		local towners = require("morvellianz.towners")
		local events = require("morvellianz.events")
		opened = {}
		events.StoreOpened.add(function(name) opened[#opened + 1] = name end)
		towners.addDialogOption("derudiv", function() return "Ask about the well" end, function() chosen = "well" end)
		towners.addDialogOption("derudiv", function() error("label broke") end, function() end)
		towners.addDialogOption("zazozud", function() return nil end, function() end)
		towners.addDialogOption("zazozud", function() return "Second" end, function() end)
		assert(towners.__sig_addDialogOption == "(townerName: string, getLabel: function, onSelect: function)")
	)lua")
	                .has_value());
	{
		LogCapture log;
		OpenStore(StoreScreen::BarmaidMenu);
		EXPECT_EQ(Text(10), "Ask about the well");
		EXPECT_EQ(Text(16), "") << "a failing label hides its option";
		EXPECT_TRUE(HasLineStarting(log, "Lua error: test:")) << "a failing label is logged, not fatal";
	}
	ASSERT_TRUE(run("assert(#opened == 1 and opened[1] == 'derudiv')").has_value()) << "StoreOpened reached the listener";
	StockSmith(1);
	OpenStore(StoreScreen::SmithBasicItems);
	ASSERT_TRUE(run("assert(#opened == 1)").has_value()) << "a trade screen raises nothing";
	OpenStore(StoreScreen::DrunkMenu);
	EXPECT_EQ(Text(10), "") << "a nil label hides its option";
	EXPECT_EQ(Text(14), "Second");
	OpenStore(StoreScreen::BarmaidMenu);
	Choose(10);
	EXPECT_FALSE(IsStoreOpen());
	ASSERT_TRUE(run("assert(chosen == 'well')").has_value());

	const auto refused = run("require('morvellianz.towners').addDialogOption(7, function() end, function() end)");
	ASSERT_FALSE(refused.has_value());
	EXPECT_NE(refused.error().find("string expected, got number"), std::string::npos) << refused.error();
	EXPECT_FALSE(run("require('morvellianz.towners').addDialogOption('voru', 'label', function() end)").has_value());

	{
		LogCapture log;
		ASSERT_TRUE(run("require('morvellianz.events').StoreOpened.add(function() error('listener broke') end)").has_value());
		OpenStore(StoreScreen::StorytellerMenu);
		EXPECT_TRUE(HasLineStarting(log, "Lua error: test:")) << "a failing listener is logged";
		EXPECT_TRUE(IsStoreOpen()) << "and the screen is built all the same";
	}
	ASSERT_NE(FindTownerDialogOptions("derudiv"), nullptr);
	LuaCloseState();
	EXPECT_EQ(FindTownerDialogOptions("derudiv"), nullptr) << "the options go before the runtime closes";
	OpenStore(StoreScreen::BarmaidMenu);
	EXPECT_EQ(Text(10), "");
}

int ScriptSeesStoreOpen(lua_State *L)
{
	lua_pushboolean(L, IsStoreOpen() ? 1 : 0);
	return 1;
}

TEST_F(StoreScreensTest, ScriptOptionsTakeTheTavernsEmptyEvenLinesInOrder)
{
	test::LuaFolder folder { "tavern" };
	RegisterTownerScriptModule();
	LuaInitialize();
	ASSERT_NE(LuaState(), nullptr);
	const auto run = [](const std::string &code) { return test::LuaFolder::KeptSandbox(code); };
	ASSERT_TRUE(run("").has_value());
	lua_State *L = LuaState();
	lua_getglobal(L, "testSandbox");
	lua_pushcfunction(L, ScriptSeesStoreOpen);
	lua_setfield(L, -2, "storeOpen");
	lua_pop(L, 1);

	// The tavern's menu has text on 12 and 14 and its last choice on 18: its free even lines are 10 and 16.
	ASSERT_TRUE(run(R"lua(
		local towners = require("morvellianz.towners")
		towners.addDialogOption("redez", function() return "First" end, function() openWhenChosen = storeOpen() end)
		towners.addDialogOption("redez", function() return "Second" end, function() end)
	)lua")
	                .has_value());
	OpenStore(StoreScreen::TavernMenu);
	EXPECT_EQ(Text(10), "First");
	EXPECT_EQ(Text(12), "Talk to Redez") << "a line with text is passed over";
	EXPECT_EQ(Text(16), "Second");
	EXPECT_EQ(Store.lines[16].flags, UiFlags::ColorWhite | UiFlags::AlignCenter);
	EXPECT_EQ(Kind(16), StoreLineKind::Selectable);
	Choose(10);
	EXPECT_FALSE(IsStoreOpen());
	ASSERT_TRUE(run("assert(openWhenChosen == false, 'the screen was still open when onSelect ran')").has_value());

	// A label that is not a non-empty string leaves its line empty; the next option takes the next line.
	for (const char *label : { "nil", "''", "5" }) {
		SCOPED_TRACE(label);
		ClearTownerDialogOptions();
		ASSERT_TRUE(run(std::string("local towners = require('morvellianz.towners')\n") + "towners.addDialogOption('redez', function() return "
		    + label + " end, function() end)\n" + "towners.addDialogOption('redez', function() return 'Next' end, function() end)")
		                .has_value());
		OpenStore(StoreScreen::TavernMenu);
		EXPECT_EQ(Text(10), "");
		EXPECT_NE(Kind(10), StoreLineKind::Selectable);
		EXPECT_EQ(Text(16), "Next");
	}

	// A third option finds no line: the warning comes at every build of the screen.
	ASSERT_TRUE(run("require('morvellianz.towners').addDialogOption('redez', function() return 'Third' end, function() end)").has_value());
	{
		LogCapture log;
		OpenStore(StoreScreen::TavernMenu);
		OpenStore(StoreScreen::TavernMenu);
		const std::vector<std::string> lines = log.Lines();
		EXPECT_EQ(std::count(lines.begin(), lines.end(), "Towner \"redez\" dialog: 1 extra option(s) could not be placed (no empty lines)"), 2)
		    << ::testing::PrintToString(lines);
	}

	// Nil callables are refused when the option is registered, not when the menu opens.
	for (const char *call : { "addDialogOption('redez', nil, function() end)", "addDialogOption('redez', function() return 'x' end)" }) {
		const auto refused = run(std::string("require('morvellianz.towners').") + call);
		ASSERT_FALSE(refused.has_value()) << call;
		EXPECT_NE(refused.error().find("must be a function, got nil"), std::string::npos) << refused.error();
	}
	ASSERT_NE(FindTownerDialogOptions("redez"), nullptr);
	EXPECT_EQ(FindTownerDialogOptions("redez")->size(), 3u) << "nothing registered by the refused calls";

	// A mods reload drops every script option.
	LuaReloadMods();
	EXPECT_EQ(FindTownerDialogOptions("redez"), nullptr);
	OpenStore(StoreScreen::TavernMenu);
	EXPECT_EQ(Text(10), "");
	EXPECT_EQ(Text(16), "");
	LuaCloseState();
}

TEST_F(StoreScreensTest, TalkTopicsSitByTheirCount)
{
	QuestDataTable.resize(QuestIdCount);
	struct Row {
		int quests;
		int gossip;
		std::vector<int> topics;
	};
	const Row rows[] = {
		{ 0, 13, {} },
		{ 6, 7, { 9, 11, 13, 15, 17, 19 } },
		{ 7, 9, { 11, 12, 13, 14, 15, 16, 17 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.quests);
		QuestDialogTable.clear();
		for (int quest = 0; quest < QuestIdCount; ++quest) {
			Quests[static_cast<size_t>(quest)] = {};
			QuestDataTable[static_cast<size_t>(quest)].name = "Quest " + std::to_string(quest);
		}
		for (int quest = 0; quest < row.quests + 1; ++quest) {
			Quests[static_cast<size_t>(quest)].state = QuestActive;
			Quests[static_cast<size_t>(quest)].logged = true;
			// The last one is active but says nothing from this towner.
			if (quest < row.quests)
				SetQuestDialog(static_cast<uint8_t>(TownerType::Story), static_cast<uint8_t>(quest), static_cast<int16_t>(100 + quest));
		}
		OpenStore(StoreScreen::StorytellerMenu);
		Choose(12);
		ASSERT_EQ(Store.activeScreen, StoreScreen::TalkTopics);
		EXPECT_EQ(Text(2), "Talk to Voru");
		EXPECT_EQ(Text(row.gossip), "Gossip");
		for (size_t i = 0; i < row.topics.size(); ++i)
			EXPECT_EQ(Text(row.topics[i]), "Quest " + std::to_string(i));
		if (!row.topics.empty()) {
			Choose(row.topics.back());
			EXPECT_TRUE(QuestTextActive());
			EXPECT_EQ(QuestTextId, 100 + row.quests - 1);
			EXPECT_EQ(Store.activeScreen, StoreScreen::TalkTopics) << "the screen stays behind the text";
			StoreGoBack();
		}
		Choose(BackLineIndex());
		EXPECT_EQ(Store.activeScreen, StoreScreen::StorytellerMenu);
		EXPECT_EQ(Store.selectedLine, 12);
	}
}

TEST_F(StoreScreensTest, BackLinesOfChineseJapaneseAndKorean)
{
	StockSmith(2);
	SetForcedLanguageCode("ja");
	OpenStore(StoreScreen::SmithBasicItems);
	EXPECT_EQ(BackLineIndex(), 21);
	EXPECT_EQ(Text(21), "Back");
	EXPECT_EQ(Store.lines[21].flags, UiFlags::AlignRight | UiFlags::ColorWhite);
	EXPECT_NE(Kind(20), StoreLineKind::Divider) << "no divider above it";
	OpenStore(StoreScreen::TavernMenu);
	Choose(12);
	EXPECT_EQ(BackLineIndex(), 20);
	EXPECT_EQ(Kind(20), StoreLineKind::Selectable);
}

TEST_F(StoreScreensTest, HireScreenPricesAndAFullParty)
{
	Player &hero = world_.player();
	EXPECT_EQ(CompanionHirePrice(1), 80);
	EXPECT_EQ(CompanionHirePrice(10), 1520);
	hero._pLevel = 1;
	OpenStore(StoreScreen::CompanionsForHire);
	EXPECT_EQ(Text(1), "Companions for hire");
	EXPECT_EQ(Text(6), "Warrior, level 1");
	EXPECT_EQ(Store.lines[6].price, 80);
	EXPECT_EQ(Kind(8), StoreLineKind::Selectable);
	MultiplayerFlag = true;
	Choose(8);
	EXPECT_EQ(Store.activeScreen, StoreScreen::NotEnoughGold) << "no gold for a Rogue";
	StoreGoBack();
	MultiplayerFlag = false;
	EXPECT_EQ(Store.activeScreen, StoreScreen::CompanionsForHire);
	EXPECT_EQ(Store.selectedLine, 8);

	ResetPlayerTable(3);
	SetLocalPlayer(&PlayerTable[0]);
	PlayerTable[1]._pClass = 0;
	PlayerTable[2]._pClass = 1;
	SetCompanionSlotHired(1, true);
	SetCompanionSlotHired(2, true);
	OpenStore(StoreScreen::CompanionsForHire);
	EXPECT_EQ(Text(6), "Warrior - with you");
	EXPECT_EQ(Store.lines[6].price, 0);
	EXPECT_EQ(Text(8), "Rogue - with you");
	EXPECT_EQ(Kind(10), StoreLineKind::Label) << "a full party hires no Sorcerer";
	EXPECT_EQ(Store.lines[10].flags, UiFlags::ColorWhitegold);
	EXPECT_EQ(Text(12), "Dismiss the Warrior");
	EXPECT_EQ(Text(14), "Dismiss the Rogue");
	EXPECT_EQ(Text(16), "Your party is full");
	SetCompanionSlotHired(1, false);
	SetCompanionSlotHired(2, false);
}

TEST_F(StoreScreensTest, OrderMenuGivesTheOrderWithoutAMonster)
{
	ResetPlayerTable(3);
	SetLocalPlayer(&PlayerTable[0]);
	std::strcpy(PlayerTable[1]._pName, "Aide");
	OpenStore(StoreScreen::Companion1Orders);
	EXPECT_EQ(Text(2), "Aide");
	EXPECT_EQ(Text(14), "Take the shot");
	EXPECT_EQ(Text(18), "Say goodbye");
	Choose(14);
	EXPECT_FALSE(IsStoreOpen()) << "the menu closes first";
}

TEST(StoreScreenText, StrCatNumber)
{
	EXPECT_EQ(StrCatNumber("Unknown store dialog ", 27), "Unknown store dialog 27");
	EXPECT_EQ(StrCatNumber(nullptr, -3), "(nullptr)-3");
}

} // namespace
} // namespace morvellian
