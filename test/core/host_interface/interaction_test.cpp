/*
 * Checks the snapshot of the inventory and store that the core hands to the host, and the commands
 * the host sends back. Fill takes a snapshot, and its revision goes with each command; a command
 * counts only for the latest snapshot, in the same tick and with the same panels open, so the
 * tests fill again whenever something has made it stale. ScriptedItems supplies the icon and the
 * power texts, GiveInventory sets a known start, and StateOf captures the inventory so that a
 * command can be compared with the core's own click.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "palette/palette.hpp"
#include "render/ui_canvas.hpp"
#include "fresh_process.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/interaction.hpp"
#include "inventory/inventory_panel.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "scripted_game.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "players/class_data.hpp"
#include "stash/stash.hpp"
#include "utils/utf8.hpp"

namespace morvellian {
namespace {

// Every ordered comparison with NaN is false, so a range check that only looks for values too low
// or too high would let it through.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

/// A 3 x 2 cursor frame: the bottom row three literal colours 1, 2, 3; the top row one transparent
/// pixel and a fill of two pixels of colour 4.
std::vector<uint8_t> IconFrame()
{
	return { 10, 0, 3, 0, 2, 0, 0, 0, 0, 0, 0xFD, 1, 2, 3, 0x01, 0xBD, 4 };
}

// Has a picture for one icon key only and makes up the power texts, so the tests need no game art
// and know every tooltip word for word.
class ScriptedItems : public ItemServices {
public:
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override
	{
		// A key without a picture is an ordinary case: the cap's key 62 ends here, and its icon
		// query then answers 0.
		if (cursor != iconKey)
			return std::nullopt;
		// The size counts what follows the frame's first 10 bytes: 17 - 10 = 7. With truncateBy at
		// 1 the final byte is left out, so the last run needs more data than the sprite has, and
		// the decoder has to notice.
		return ClxSprite(frame.data(), static_cast<uint32_t>(frame.size() - 10 - truncateBy));
	}
	std::string ItemPowerText(item_effect_type power, const Item &) override
	{
		// The number is the enumerator's value, which shows in the tooltip which power each line
		// came from: the ring's prefix gives +11 and its suffix +0.
		return power == item_effect_type::FireResist ? longPower : "+" + std::to_string(static_cast<int>(power)) + " power";
	}

	// An icon key is the item's graphic plus 12, so this is the ring with graphic 60, key 72.
	int32_t iconKey = 12 + 60;
	std::vector<uint8_t> frame = IconFrame();
	uint32_t truncateBy = 0;
	// Replaced by 600 two-byte characters in one test, to overflow the tooltip field.
	std::string longPower = "resist";
};

// The item starts identified and with its requirements met, so its tooltip has no line about
// either until a test clears the flag.
Item MakeItem(ItemType type, item_equip_type location, uint8_t graphic, const char *name)
{
	Item item;
	item.type = type;
	item.loc = location;
	item.curs = graphic;
	item.identified = true;
	item.statFlag = true;
	// Both names are the same, so a tooltip shows it whether the item is identified or not.
	SetItemName(item.name, name);
	SetItemName(item.iName, name);
	return item;
}

// Later commands and icon queries are checked against the snapshot filled last, so calling this
// also decides which revision and which icon keys are current. A refused fill is reported here,
// but the test goes on with the zeroed snapshot.
std::unique_ptr<InteractionSnapshot> Fill()
{
	auto snapshot = std::make_unique<InteractionSnapshot>();
	EXPECT_TRUE(FillInteractionSnapshot(snapshot.get(), sizeof(InteractionSnapshot)));
	return snapshot;
}

/// The hero's inventory state that clicks change.
struct InventoryState {
	// A cell holds 0 when free, n where item n is anchored and -n where it merely covers the cell;
	// n is the position in the inventory list plus one.
	std::vector<int8_t> grid;
	std::vector<int16_t> items;
	std::vector<int16_t> equipment;
	int16_t held;
	int32_t count;
	// Compares every field, so a click that should change nothing is caught if it touches any of
	// them.
	bool operator==(const InventoryState &) const = default;
};
// Items are recorded by their base number, which GiveInventory makes different for each one.
InventoryState StateOf(const Player &hero)
{
	InventoryState state { { std::begin(hero._pInvGrid), std::end(hero._pInvGrid) }, {}, {}, hero._pHeldItem.IDidx, hero._pNumInv };
	// Goes through all entries and not just the first _pNumInv, with -1 for an empty one, so old
	// data in a cleared item does not count as a difference.
	for (const Item &item : hero._pInventory)
		state.items.push_back(item.isEmpty() ? int16_t { -1 } : item.IDidx);
	for (const Item &item : hero._pEquipment)
		state.equipment.push_back(item.isEmpty() ? int16_t { -1 } : item.IDidx);
	return state;
}

/// The pattern core loads no class tables; the inventory's moves recompute the hero's bonuses from them.
class HeroClasses {
public:
	// The tables have to be in place before LoadClassData reads them.
	HeroClasses()
	{
		files_.SetAll(test::HeroTableMembers());
		LoadClassData();
	}

private:
	// A member, so the tables stay in place as long as the object; the tests therefore keep it as
	// a local variable for their whole run.
	test::InMemoryDataFiles files_;
};

// Can be called again in the middle of a test to return to exactly the same start. It empties the
// held item but does not touch the cursor, which the tests set back to the hand themselves.
void GiveInventory(Player &hero)
{
	for (Item &item : hero._pEquipment)
		item.clear();
	for (Item &item : hero._pInventory)
		item.clear();
	hero._pHeldItem.clear();
	std::memset(hero._pInvGrid, 0, sizeof(hero._pInvGrid));
	hero._pEquipment[0] = MakeItem(ItemType::Helm, item_equip_type::Helm, 50, "Cap");
	// The numbers 100, 101 and 102 exist only to tell the three items apart in StateOf and in the
	// held item.
	hero._pEquipment[0].IDidx = 100;
	hero._pInventory[0] = MakeItem(ItemType::Ring, item_equip_type::Ring, 60, "Ring");
	hero._pInventory[0].IDidx = 101;
	hero._pInventory[1] = MakeItem(ItemType::Misc, item_equip_type::Unequipable, 61, "Potion");
	hero._pInventory[1].IDidx = 102;
	// Has to agree with the entries filled above and with the item numbers in the grid.
	hero._pNumInv = 2;
	// The grid is 10 cells wide, so 13 is row 1, column 3. The value 1 stands for _pInventory[0],
	// the ring.
	hero._pInvGrid[13] = 1;
	// Cell 21 is row 2, column 1, right below cell 11: the potion is two cells high and anchored
	// at the bottom.
	hero._pInvGrid[21] = 2;
	hero._pInvGrid[11] = -2; // the potion also covers cell 11, its first cell in row-major order
}

// Entries and slots are numbered differently. Slots 0 to 6 are the equipment and slot 7 + n is
// grid cell n, while entries from 7 on follow the inventory list and entry 47 is the held item.
// The ring is entry 7 in slot 20, the potion entry 8 in slot 18, its first cell. An icon key of -1
// marks an empty entry, and a wrong size must leave the buffer untouched.
TEST(InteractionSnapshot, TheSnapshotShowsTheInventory)
{
	// Unidentified items hide their powers, a maximum durability of 255 reads as indestructible,
	// and a sword gets no line for its charges. The long tooltip is "Cap", a line break and
	// two-byte characters: 4 + 2 * 509 = 1022 bytes, as one more character would pass 1023.
	IN_FRESH_PROCESS({
		ScriptedItems items;
		SetItemServices(&items);
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		Player &hero = *LocalPlayer();
		GiveInventory(hero);
		hero._pGold = 321;
		hero._pInventory[0].magical = item_quality::Magic;
		hero._pInventory[0].sufPower = item_effect_type::ToHit;
		hero._pInventory[0].prePower = item_effect_type::AllResist;
		hero._pInventory[0].minMag = 20;
		hero._pInventory[0].maxDur = 255;
		hero._pInventory[0].statFlag = false;
		OpenPanels.InventoryOpen = true;

		auto untouched = std::make_unique<InteractionSnapshot>();
		std::memset(untouched.get(), 0xAB, sizeof(InteractionSnapshot));
		EXPECT_FALSE(FillInteractionSnapshot(untouched.get(), sizeof(InteractionSnapshot) - 1));
		EXPECT_EQ(untouched->version, 0xABABABABu);
		EXPECT_FALSE(FillInteractionSnapshot(nullptr, sizeof(InteractionSnapshot)));

		const auto snapshot = Fill();
		EXPECT_EQ(snapshot->version, 1u);
		EXPECT_EQ(snapshot->tick, TotalGameFrames());
		EXPECT_EQ(snapshot->panelFlags, SnapshotPanelInventory);
		EXPECT_EQ(snapshot->gold, 321);
		EXPECT_EQ(snapshot->inventoryGrid[11], -2);
		EXPECT_EQ(snapshot->inventoryGrid[13], 1);
		const Point origin = SidePanelOrigin(SidePanel::Inventory);
		EXPECT_FLOAT_EQ(snapshot->slotRects[0].x, static_cast<float>(origin.x + 132));
		EXPECT_FLOAT_EQ(snapshot->slotRects[0].h, 59);
		EXPECT_FLOAT_EQ(snapshot->slotRects[7 + 13].x, static_cast<float>(origin.x + 17 + 29 * 3));
		EXPECT_FLOAT_EQ(snapshot->slotRects[7 + 13].y, static_cast<float>(origin.y + 222 + 29));

		EXPECT_EQ(snapshot->items[0].iconKey, 62);
		EXPECT_EQ(snapshot->items[0].slot, 0);
		EXPECT_STREQ(snapshot->items[0].tooltip, "Cap");
		EXPECT_EQ(snapshot->items[1].iconKey, -1) << "an empty slot";
		EXPECT_EQ(snapshot->items[1].slot, 0);
		EXPECT_EQ(snapshot->items[7].slot, 7 + 13);
		EXPECT_EQ(snapshot->items[7].iconKey, 72);
		EXPECT_EQ(snapshot->items[7].iconWidth, 3);
		EXPECT_EQ(snapshot->items[7].iconHeight, 2);
		EXPECT_EQ(snapshot->items[7].quality, 1);
		EXPECT_EQ(snapshot->items[7].usable, 0);
		EXPECT_STREQ(snapshot->items[7].tooltip, "Ring\n+11 power\n+0 power\nIndestructible\nRequired Magic: 20\nRequirements not met");
		EXPECT_EQ(snapshot->items[8].slot, 7 + 11);
		EXPECT_EQ(snapshot->items[9].iconKey, -1);
		EXPECT_EQ(snapshot->items[47].iconKey, -1);
		EXPECT_EQ(snapshot->items[47].slot, 0);

		// Tooltip lines of the other kinds of item, and a tooltip too long for its field.
		hero._pHeldItem = MakeItem(ItemType::Gold, item_equip_type::Unequipable, 4, "Gold");
		hero._pHeldItem.value = 1234;
		hero._pInventory[1] = MakeItem(ItemType::Sword, item_equip_type::OneHand, 61, "Blade");
		hero._pInventory[1].identified = false;
		hero._pInventory[1].magical = item_quality::Unique;
		hero._pInventory[1].prePower = item_effect_type::ToHit;
		hero._pInventory[1].minDam = 2;
		hero._pInventory[1].maxDam = 10;
		hero._pInventory[1].AC = 3;
		hero._pInventory[1].durability = 20;
		hero._pInventory[1].maxDur = 30;
		hero._pInventory[1].charges = 1;
		hero._pInventory[1].maxCharges = 5;
		hero._pInventory[1].minStr = 15;
		hero._pInventory[1].minDex = 9;
		hero._pEquipment[0].sufPower = item_effect_type::FireResist;
		items.longPower.clear();
		for (int i = 0; i < 600; ++i)
			items.longPower += "\xC3\xA9";
		const auto more = Fill();
		EXPECT_STREQ(more->items[47].tooltip, "1234 gold");
		EXPECT_EQ(more->items[47].slot, -1);
		EXPECT_STREQ(more->items[8].tooltip,
		    "Blade\nDamage: 2 - 10\nArmor: 3\nDurability: 20 / 30\nNot identified\nRequired Strength: 15\nRequired Dexterity: 9");
		const size_t length = std::strlen(more->items[0].tooltip);
		EXPECT_LE(length, 1023u);
		EXPECT_GE(length, 1022u);
		EXPECT_TRUE(IsValidUtf8(more->items[0].tooltip)) << "cut on a character boundary";
	});
}

// A weapon that needs both hands is shown a second time in the empty right-hand slot, marked as a
// ghost. Whether it needs them depends on the class as well as on the item, so the same sword
// gives a ghost for class 0 and none for class 5.
TEST(InteractionSnapshot, TwoHandedWeaponsInTheLeftHand)
{
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		Player &hero = *LocalPlayer();
		OpenPanels.InventoryOpen = true;
		const struct {
			uint8_t heroClass;
			ItemType type;
			bool ghost;
		} cases[] = {
			{ 5, ItemType::Axe, true },    // a Barbarian's two-handed axe
			{ 5, ItemType::Sword, false }, // a Barbarian wields a two-handed sword in one hand
			{ 5, ItemType::Mace, false },
			{ 0, ItemType::Sword, true },
		};
		for (const auto &c : cases) {
			hero._pClass = c.heroClass;
			// Slot 4 is the left hand. The item is marked two-handed in every case, so the
			// difference comes from class and type alone.
			hero._pEquipment[4] = MakeItem(c.type, item_equip_type::TwoHand, 30, "Great weapon");
			// Unique reads as quality 2, which shows that the ghost mark is added to the weapon's
			// quality and does not replace it.
			hero._pEquipment[4].magical = item_quality::Unique;
			const auto snapshot = Fill();
			// The ghost has the weapon's own icon, 30 + 12 = 42; without one, entry 5 is an
			// ordinary empty slot.
			EXPECT_EQ(snapshot->items[5].iconKey, c.ghost ? 42 : -1) << int { c.heroClass } << " " << static_cast<int>(c.type);
			if (c.ghost) {
				EXPECT_EQ(snapshot->items[5].quality, 2 | SnapshotQualityGhost);
				// The ghost names the slot it covers, not slot 4 where the weapon is.
				EXPECT_EQ(snapshot->items[5].slot, 5);
			}
		}
	});
}

// Each refusal breaks one condition while the others hold, and the same command is accepted once
// that condition is met again where the test goes on to it. The native panels value 1 hands the
// inventory to the host; without it the core draws the panel itself and takes no commands for it.
TEST(InteractionSnapshot, CommandsNeedTheLatestSnapshotAndOnlyTheInventoryOpen)
{
	// Taking the ring away makes the potion item 1, so the ring comes back as item 2 when it is
	// put into cell 30.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		const HeroClasses classes;
		Player &hero = *LocalPlayer();
		GiveInventory(hero);
		GetItemServices().ChangeCursor(CursorHand);
		OpenPanels.InventoryOpen = true;
		HostSetNativePanels(1);
		EXPECT_TRUE(IsHostDrawingInventory());
		EXPECT_FALSE(IsHostDrawingStore());

		uint32_t revision = Fill()->revision;
		EXPECT_FALSE(ApplyInteractionCommand(revision - 1, InteractionClick, 20, 0.5F, 0.5F, 0)) << "an older snapshot";
		const struct {
			// Slots run from 0 to 46, seven for equipment and forty grid cells. 47 is the held
			// item's entry in the snapshot and no slot to click.
			int32_t index;
			// The position inside the slot as a fraction, from 0 up to but not including 1.
			float x, y;
		} refused[] = { { 20, 1.0F, 0.5F }, { 20, 0.5F, -0.01F }, { 20, NaN, 0.5F }, { 47, 0.5F, 0.5F }, { -1, 0.5F, 0.5F } };
		for (const auto &c : refused)
			EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionClick, c.index, c.x, c.y, 0)) << c.index << " " << c.x << " " << c.y;
		EXPECT_FALSE(ApplyInteractionCommand(revision, 99, 0, 0, 0, 0));
		EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionStoreBack, 0, 0, 0, 0)) << "no store is open";

		EXPECT_TRUE(ApplyInteractionCommand(revision, InteractionClick, 7 + 13, 0.5F, 0.5F, 0));
		EXPECT_EQ(hero._pHeldItem.IDidx, 101) << "the ring is on the cursor";
		EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionClick, 7 + 13, 0.5F, 0.5F, 0)) << "the accepted command made it stale";

		// A tick without a new snapshot: the revision still matches, the tick does not.
		revision = Fill()->revision;
		host.Tick();
		EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionClick, 7 + 13, 0.5F, 0.5F, 0));

		revision = Fill()->revision;
		EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionCloseInventory, 0, 0, 0, 0)) << "an item is on the cursor";
		GetItemServices().ChangeCursor(CursorTargetedSpell);
		EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionClick, 7 + 13, 0.5F, 0.5F, 0)) << "a spell cursor";
		GetItemServices().ChangeCursor(12 + 60);
		EXPECT_TRUE(ApplyInteractionCommand(revision, InteractionClick, 7 + 30, 0.5F, 0.5F, 0));
		EXPECT_TRUE(hero._pHeldItem.isEmpty());
		EXPECT_EQ(hero._pInvGrid[30], 2);

		// Another panel open besides: the snapshot is only its header, every command is refused.
		OpenPanels.CharacterPanelOpen = true;
		const auto header = Fill();
		EXPECT_EQ(header->panelFlags, 0u);
		EXPECT_EQ(header->items[0].iconKey, -1);
		EXPECT_EQ(header->gold, 0);
		EXPECT_FALSE(IsHostDrawingInventory());
		EXPECT_FALSE(ApplyInteractionCommand(header->revision, InteractionCloseInventory, 0, 0, 0, 0));
		OpenPanels.CharacterPanelOpen = false;

		// The panels must not change between the snapshot and the command.
		revision = Fill()->revision;
		OpenPanels.automap = true;
		EXPECT_FALSE(ApplyInteractionCommand(revision, InteractionCloseInventory, 0, 0, 0, 0));
		revision = Fill()->revision;
		EXPECT_TRUE(ApplyInteractionCommand(revision, InteractionCloseInventory, 0, 0, 0, 0)) << "the automap may be open too";
		EXPECT_FALSE(OpenPanels.InventoryOpen);

		HostSetNativePanels(0);
		OpenPanels.InventoryOpen = true;
		EXPECT_FALSE(ApplyInteractionCommand(Fill()->revision, InteractionCloseInventory, 0, 0, 0, 0)) << "the core draws the inventory";
	});
}

// Two runs from the same start have to agree after every click, not just at the end, where two
// differences could cancel out. The cap refused by the ring slot stays on the cursor, so the
// fourth state equals the third.
TEST(InteractionSnapshot, AClickChangesTheInventoryAsTheCoresOwnClick)
{
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		const HeroClasses classes;
		Player &hero = *LocalPlayer();
		OpenPanels.InventoryOpen = true;
		HostSetNativePanels(1);
		const Point origin = SidePanelOrigin(SidePanel::Inventory);
		const struct {
			// The number of the slot as in the snapshot, so 7 + 11 is the potion's upper cell and
			// not the one it is anchored in.
			int slot;
			float x, y;
		} clicks[] = {
			{ 7 + 11, 0.1F, 0.9F }, // pick up the potion by its other cell
			{ 7 + 0, 0.5F, 0.5F },  // put down in the first cell
			{ 0, 0.99F, 0.01F },    // pick up the cap
			{ 1, 0.5F, 0.5F },      // a helm does not fit a ring slot: nothing changes
			{ 0, 0.2F, 0.2F },      // back on the head
		};
		// The core's own click with the pointer on the spot, then the same sequence through the commands from
		// the same start, compared after each click.
		std::vector<InventoryState> direct;
		GiveInventory(hero);
		for (const auto &click : clicks) {
			const Rectangle rect = InventorySlotRect(click.slot);
			// HandleInventoryClick reads the global pointer, so it is moved for the click and put
			// back before the next one.
			const Point saved = MousePosition;
			// Slot rectangles are relative to the panel, hence the origin. Cutting off the
			// decimals keeps a fraction below 1 inside the rectangle, even at 0.99.
			MousePosition = { origin.x + rect.x + static_cast<int>(rect.width * click.x), origin.y + rect.y + static_cast<int>(rect.height * click.y) };
			HandleInventoryClick(false, false);
			MousePosition = saved;
			direct.push_back(StateOf(hero));
		}
		GiveInventory(hero);
		GetItemServices().ChangeCursor(CursorHand);
		const InventoryState start = StateOf(hero);
		for (size_t i = 0; i < std::size(clicks); ++i) {
			const Point pointer = MousePosition;
			// Each click needs a new snapshot, because the one before made the last revision
			// stale. The assertion ends the test at a refused click, as the later ones build on
			// its result.
			ASSERT_TRUE(ApplyInteractionCommand(Fill()->revision, InteractionClick, clicks[i].slot, clicks[i].x, clicks[i].y, 0)) << i;
			EXPECT_EQ(StateOf(hero), direct[i]) << "click " << i;
			EXPECT_EQ(MousePosition, pointer) << "the pointer goes back";
		}
		EXPECT_NE(direct[0], start);
		EXPECT_EQ(direct[0].held, 102);
		EXPECT_EQ(direct[0].count, 1);
		EXPECT_EQ(direct[0].grid[13], 1) << "the ring is item 1 again";
		EXPECT_EQ(direct[3], direct[2]);
		EXPECT_EQ(direct[4].equipment[0], 100);

		// A cursor action that claims the click leaves the inventory alone.
		scripted_game::Game().cursorActionClaims = true;
		const InventoryState claimed = StateOf(hero);
		ASSERT_TRUE(ApplyInteractionCommand(Fill()->revision, InteractionClick, 0, 0.5F, 0.5F, 0));
		EXPECT_EQ(StateOf(hero), claimed);
		EXPECT_EQ(GetItemServices().targets.inventorySlot, 0) << "the highlighted slot";
	});
}

TEST(InteractionSnapshot, StoreLinesAndCommands)
{
	// The native panels value 2 hands the store to the host. An overlong line keeps the entries
	// before it, here one, but the cleared flag tells the host not to show a partial store.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		// The screen's own action records the line it ran for.
		struct RecordingScreens : StoreScreenHandlers {
			// -1 is no line, so the check for 5 also proves that the action ran at all.
			int activated = -1;
			bool Activate(StoreScreen) override
			{
				// Read during the call, which shows that the line was selected before its action
				// started. Setting it afterwards would leave the old line here.
				activated = Store.selectedLine;
				return true;
			}
		} screens;
		StoreScreenHandlers *previousScreens = SetStoreScreenHandlers(&screens);
		LocalPlayer()->_pGold = 100;
		Store.activeScreen = StoreScreen::HealerMenu;
		Store.returnScreen = StoreScreen::SmithBasicItems;
		Stash.gold = 50;
		Store.lines[3] = { .text = "Healer", .flags = UiFlags::AlignCenter };
		Store.lines[5] = { .text = "Potion of Healing", .price = 50, .flags = UiFlags::ColorWhite, .kind = StoreLineKind::Selectable, .itemGraphic = 40 };
		Store.lines[20] = { .text = "Back" };
		HostSetNativePanels(2);

		auto snapshot = Fill();
		EXPECT_EQ(snapshot->panelFlags, SnapshotPanelStore);
		EXPECT_EQ(snapshot->gold, 150) << "with the stash's gold";
		EXPECT_EQ(snapshot->storeId, 14);
		ASSERT_EQ(snapshot->storeLineCount, 3u);
		EXPECT_EQ(snapshot->storeHasScrollbar, 0u);
		const SnapshotStoreEntry &potion = snapshot->storeLines[1];
		EXPECT_EQ(potion.line, 5);
		EXPECT_EQ(potion.y, 60);
		EXPECT_EQ(potion.lineHeight, 12);
		EXPECT_EQ(potion.value, 50);
		EXPECT_EQ(potion.iconKey, 52);
		EXPECT_EQ(potion.choosable, 1);
		EXPECT_EQ(potion.textFlags, static_cast<uint32_t>(UiFlags::ColorWhite));
		EXPECT_STREQ(potion.text, "Potion of Healing");
		EXPECT_EQ(snapshot->storeLines[0].iconKey, -1);
		EXPECT_EQ(snapshot->storeLines[2].choosable, 0) << "the back line counts only on screens with a scroll bar";

		EXPECT_FALSE(ApplyInteractionCommand(snapshot->revision, InteractionStoreSelect, 3, 0, 0, 0)) << "not selectable";
		EXPECT_FALSE(ApplyInteractionCommand(snapshot->revision, InteractionStoreSelect, 104, 0, 0, 0));
		EXPECT_TRUE(ApplyInteractionCommand(snapshot->revision, InteractionStoreSelect, 5, 0, 0, 0));
		EXPECT_EQ(Store.selectedLine, 5);
		EXPECT_EQ(screens.activated, 5) << "the chosen line's action runs";
		snapshot = Fill();
		EXPECT_EQ(snapshot->storeLines[1].selected, 1);
		EXPECT_FALSE(ApplyInteractionCommand(snapshot->revision, InteractionClick, 7, 0.5F, 0.5F, 0)) << "no inventory commands while a store is open";

		// A line too long for its entry ends the store part and clears the store flag.
		Store.lines[5].text = std::string(1024, 'x');
		snapshot = Fill();
		EXPECT_EQ(snapshot->panelFlags, 0u);
		EXPECT_EQ(snapshot->storeLineCount, 1u);
		Store.lines[5].text = "Potion";

		EXPECT_TRUE(ApplyInteractionCommand(Fill()->revision, InteractionStoreLeave, 0, 0, 0, 0));
		EXPECT_FALSE(IsStoreOpen()) << "back through the screen that led here";
		SetStoreScreenHandlers(previousScreens);
	});
}

// Icons come out as four bytes per pixel, top row first: 3 * 2 * 4 = 24. The palette gives colour
// i the value (10i, 20i, 30i, 255), so the fill of colour 4 is 40, 80, 120, 255, and a transparent
// pixel is four zeros. A buffer one byte short still gets the needed size as its answer.
TEST(InteractionSnapshot, ItemIconsAreDecodedForKeysOfTheLatestSnapshot)
{
	// At the end the ring's graphic becomes 61 and its key 73. The item services still have a
	// picture for 72, so the 0 comes from the key missing in the latest snapshot.
	IN_FRESH_PROCESS({
		ScriptedItems items;
		SetItemServices(&items);
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		for (uint8_t i = 1; i <= 4; ++i)
			SystemPalette[i] = { static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i * 20), static_cast<uint8_t>(i * 30), 255 };
		Player &hero = *LocalPlayer();
		GiveInventory(hero);
		OpenPanels.InventoryOpen = true;

		uint32_t width = 0;
		uint32_t height = 0;
		EXPECT_EQ(HostGetItemIcon(72, nullptr, 0, &width, &height), 0u) << "no snapshot holds the key yet";
		Fill();
		EXPECT_EQ(HostGetItemIcon(72, nullptr, 0, &width, &height), 24u) << "a size query";
		EXPECT_EQ(width, 3u);
		EXPECT_EQ(height, 2u);
		EXPECT_EQ(HostGetItemIcon(72, nullptr, 0, nullptr, &height), 0u);
		EXPECT_EQ(HostGetItemIcon(62, nullptr, 0, &width, &height), 0u) << "a key without a sprite";

		std::vector<uint8_t> pixels(24, 0xEE);
		EXPECT_EQ(HostGetItemIcon(72, pixels.data(), 23, &width, &height), 24u);
		EXPECT_EQ(pixels[0], 0xEE) << "too small: nothing written";
		EXPECT_EQ(HostGetItemIcon(72, pixels.data(), 24, &width, &height), 24u);
		const std::vector<uint8_t> expected {
			0, 0, 0, 0, 40, 80, 120, 255, 40, 80, 120, 255,    // top row: transparent, then the fill
			10, 20, 30, 255, 20, 40, 60, 255, 30, 60, 90, 255, // bottom row: the literal colours
		};
		EXPECT_EQ(pixels, expected);

		items.truncateBy = 1;
		EXPECT_EQ(HostGetItemIcon(72, pixels.data(), 24, &width, &height), 0u) << "a run past the data";
		items.truncateBy = 0;

		// A key of the previous snapshot only.
		hero._pInventory[0].curs = 61;
		Fill();
		EXPECT_EQ(HostGetItemIcon(72, pixels.data(), 24, &width, &height), 0u);
	});
}

} // namespace
} // namespace morvellian
