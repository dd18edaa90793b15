// The crypt pedestal's stored item through the game's item services: kept in the settings as 38
// hexadecimal digits, brought back onto the pedestal when the crypt's first level is set up, written again
// with what lies there.
#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "items/floor_services.hpp"
#include "items/item_services.hpp"
#include "levels/crypt.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "stores/item_game_services.hpp"
#include "world/item_creation_services.hpp"

namespace morvellian {
namespace {

constexpr Point Pedestal { 30, 40 };

/// The sample item world on the crypt's first level of a single-player game, with the game's item
/// services installed and an empty floor.
class CornerStoneTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallGameItemServices();
		CurrentLevel = 21;
		CurrentLevelType = DTYPE_CRYPT;
		CornerstoneTile = Pedestal;
		EmptyFloor();
		ForgetCornerStoneItem();
		Stored()[0] = '\0';
	}
	void TearDown() override
	{
		EmptyFloor();
		ForgetCornerStoneItem();
		Stored()[0] = '\0';
		SetCornerStoneHooks({});
		SetItemCreationServices(nullptr);
		SetItemServices(nullptr);
		SetFloorServices(nullptr);
		AshmournActive = false;
	}

	static void EmptyFloor()
	{
		FloorItems.ActiveFloorItemCount = 0;
		std::memset(FloorItems.FloorItemMap, 0, sizeof(FloorItems.FloorItemMap));
		for (int i = 0; i < MaxFloorItems; ++i)
			FloorItems.ActiveFloorItems[i] = static_cast<uint8_t>(i);
	}
	static char *Stored() { return OptionsInstance().Ashmourn.szItem; }
	static const Item *OnPedestal()
	{
		const int slot = FloorItemSlotAt(Pedestal);
		return slot >= 0 ? &FloorItems.FloorItemSlots[slot] : nullptr;
	}
	/// Lays the item on the pedestal in play (the cornerstone's copy follows) and saves it.
	static std::string SaveWithOnPedestal(const Item &item)
	{
		if (const int slot = FloorItemSlotAt(Pedestal); slot >= 0)
			RemoveFloorItem(slot);
		PlaceItemOnGround(item, Pedestal);
		SaveCornerStoneItem();
		return Stored();
	}

	test::SampleItemWorld world;
};

TEST_F(CornerStoneTest, TheStoredItemComesBackOntoThePedestalInTheNextGame)
{
	const struct {
		const char *name;
		bool expansion;
	} editions[] = { { "classic rules", false }, { "expansion rules", true } };
	for (const auto &edition : editions) {
		SCOPED_TRACE(edition.name);
		AshmournActive = edition.expansion;
		EmptyFloor();
		ForgetCornerStoneItem();
		Stored()[0] = '\0';

		// This game: nothing is stored yet; the hero lays an identified ring on the pedestal and saves.
		GetItemServices().RestoreCryptQuestItem();
		EXPECT_EQ(OnPedestal(), nullptr);
		Item ring = test::GenerateSampleItem(test::SampleItem::Ring, 4242, 20, 1, true);
		ring.identified = true;
		ASSERT_FALSE(ring.isEmpty());
		const std::string stored = SaveWithOnPedestal(ring);
		ASSERT_EQ(stored.size(), 38u) << stored;
		for (const char c : stored)
			EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c))) << stored;

		// The next game: the level's own item on the pedestal tile gives way to the stored ring.
		ForgetCornerStoneItem();
		EmptyFloor();
		PlaceItemOnGround(test::GenerateSampleItem(test::SampleItem::Cap, 7, 5), Pedestal);
		GetItemServices().RestoreCryptQuestItem();
		const Item *back = OnPedestal();
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->IDidx, ring.IDidx);
		EXPECT_EQ(back->seed, ring.seed);
		EXPECT_EQ(back->createInfo, ring.createInfo);
		EXPECT_TRUE(back->identified);
		EXPECT_EQ(FloorItems.ActiveFloorItemCount, 1) << "the cap was taken off the tile";
		EXPECT_EQ(CornerStone.item.seed, ring.seed);

		// Once per game: a second set-up of the level leaves what lies there.
		PlaceItemOnGround(test::GenerateSampleItem(test::SampleItem::Cap, 8, 5), { 31, 40 });
		GetItemServices().RestoreCryptQuestItem();
		EXPECT_EQ(FloorItems.ActiveFloorItemCount, 2);

		// Taken off the pedestal, the next save stores no item.
		RemoveFloorItem(FloorItemSlotAt(Pedestal));
		SaveCornerStoneItem();
		EXPECT_STREQ(Stored(), "");
	}
}

TEST_F(CornerStoneTest, OnlyTheCryptsFirstLevelOfASinglePlayerGameHasThePedestal)
{
	GetItemServices().RestoreCryptQuestItem();
	Item ring = test::GenerateSampleItem(test::SampleItem::Ring, 4242, 20, 1, true);
	const std::string stored = SaveWithOnPedestal(ring);
	ASSERT_EQ(stored.size(), 38u) << "the save stores the ring";
	const struct {
		const char *name;
		int level;
		bool multiplayer;
	} cases[] = { { "level 22", 22, false }, { "a multiplayer game", 21, true } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ForgetCornerStoneItem();
		EmptyFloor();
		CurrentLevel = c.level;
		MultiplayerFlag = c.multiplayer;
		GetItemServices().RestoreCryptQuestItem();
		EXPECT_EQ(OnPedestal(), nullptr);
		// Nothing was brought in this game, so a save leaves the setting as it is.
		SaveCornerStoneItem();
		EXPECT_EQ(std::string(Stored()), stored);
	}
	CurrentLevel = 21;
	MultiplayerFlag = false;
}

} // namespace
} // namespace morvellian
