#pragma once
// The hero's belongings in the arena with sized items: the fixture of the inventory's tests, with a hand
// item maker, the hands' set-up and the grid cell an entry starts at.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "fixtures/players/hero_fixtures.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"

namespace morvellian::test {

class InventoryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previousItems_ = SetItemServices(&items_);
		ClearBelongings();
	}
	void ClearBelongings() { test::ClearBelongings(arena_.Hero()); }
	void TearDown() override
	{
		SetItemServices(previousItems_);
		OpenPanels = {};
	}

	static Item Make(int16_t base)
	{
		Item item;
		SetItemBaseAttributes(item, base);
		item.statFlag = true;
		return item;
	}

	/// Empty belongings with only the two hands' items (a negative base leaves that hand empty).
	void WearInHands(int16_t leftBase, int16_t rightBase)
	{
		ClearBelongings();
		Player &hero = arena_.Hero();
		for (Item &item : hero._pEquipment)
			item.clear();
		if (leftBase >= 0)
			hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = Make(leftBase);
		if (rightBase >= 0)
			hero._pEquipment[static_cast<int>(BodySlot::RightHand)] = Make(rightBase);
	}

	/// The top-left cell of inventory entry n.
	int TopLeftCell(int entry)
	{
		for (int cell = 0; cell < NumInvGridElem; ++cell) {
			if (std::abs(arena_.Hero()._pInvGrid[cell]) == entry + 1)
				return cell;
		}
		return -1;
	}

	test::Arena arena_;
	test::SizedItemServices items_;

private:
	ItemServices *previousItems_ = nullptr;
};

} // namespace morvellian::test
