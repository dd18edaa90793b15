// The authority carrying out a client's equipment moves on its copy of the client's hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <functional>
#include <optional>
#include <vector>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "floor_pickup_fixture.hpp"
#include "game/async_net_world.hpp"
#include "game/authority_commands.hpp"
#include "companions/hireling_upkeep.hpp"
#include "inventory/inventory_panel.hpp"
#include "items/item_services.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "item_generation/item_generation.hpp"
#include "packing/item_exchange.hpp"
#include "packing/packed_item.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "player_actions/player_tick.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "stores/store_screens.hpp"
#include "stores/store_transactions.hpp"
#include "towners/towners.hpp"
#include "utils/endian.hpp"
#include "utils/fnv1a.hpp"
#include "world/spell_data.hpp"
#include "world_snapshot/world_capture.hpp"
#include "world_snapshot/world_snapshot.hpp"
#include "authority_commands_fixture.hpp"

namespace morvellian {
namespace {

using namespace test;

/// An item of the hero table's base with its own seed.
Item HeroItemOf(int16_t base, uint32_t seed)
{
	Item item;
	SetItemBaseAttributes(item, base);
	item.seed = seed;
	item.statFlag = true;
	return item;
}

// Gives the seed in decimal, so Sword, 0x5101, reads as 20737 in the expected texts, and an empty
// item reads as "-".
std::string KeyOf(const Item &item)
{
	return item.isEmpty() ? "-" : std::to_string(item.seed);
}

/// A hero's hand, body slots and sorted inventory entries by seed.
std::string ItemsOf(const Player &hero)
{
	// Builds a text such as "hand 20737 body 20739 - - - 20740 - - inventory 20738". Body slots
	// keep their position, with "-" for an empty one: the head comes first, the left hand fifth
	// and the right hand sixth. The belt is not part of the text.
	std::string text = "hand " + KeyOf(hero._pHeldItem) + " body";
	for (const Item &item : hero._pEquipment)
		text += " " + KeyOf(item);
	std::vector<std::string> entries;
	// Entries from _pNumInv on are not in use, so they are not read.
	for (int i = 0; i < hero._pNumInv; ++i)
		entries.push_back(KeyOf(hero._pInventory[i]));
	// Sorting drops the order of the entries, so two heroes holding the same items compare equal
	// even if they stored them in a different order. The seeds in use here all have five digits,
	// so text order is also number order.
	std::sort(entries.begin(), entries.end());
	text += " inventory";
	for (const std::string &entry : entries)
		text += " " + entry;
	return text;
}

/// How often the hero holds the item of the seed in its hand, body, inventory and belt.
int CopiesOf(const Player &hero, uint32_t seed)
{
	// An empty item is skipped whatever its seed field holds. The inventory loop needs no such
	// test because _pNumInv bounds it.
	int copies = !hero._pHeldItem.isEmpty() && hero._pHeldItem.seed == seed ? 1 : 0;
	for (const Item &item : hero._pEquipment)
		copies += !item.isEmpty() && item.seed == seed ? 1 : 0;
	for (int i = 0; i < hero._pNumInv; ++i)
		copies += hero._pInventory[i].seed == seed ? 1 : 0;
	for (const Item &item : hero._pBelt)
		copies += !item.isEmpty() && item.seed == seed ? 1 : 0;
	return copies;
}

// A point 5 pixels in from the rectangle's own corner, so that a click lands inside the slot and
// not on its border.
Point InRect(const Rectangle &rect)
{
	return { rect.x + 5, rect.y + 5 };
}

/// Equipment changes made by the client's own inventory code on its hero (slot 1), whose commands the
/// authority then carries out on its copy of that hero as it was before.
class AuthorityEquipmentTest : public AuthorityCommandsTest {
protected:
	AuthorityEquipmentTest()
	{
		// The services and the slot query are global, so the previous ones are kept for the
		// destructor to put back.
		previousItems_ = SetItemServices(&items_);
		// The lambda captures nothing and reads the static localSlot_, so a test changes sides by
		// assigning that variable and need not install another query.
		previousSlot_ = SetLocalSlotQuery([] { return localSlot_; });
		MultiplayerFlag = true;
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		AsyncMode.enabled = true;
		Player &hero = PlayerTable[1];
		test::ClearBelongings(hero);
		// ClearBelongings leaves worn items alone, which the row loop of the first test relies on,
		// so the body slots are emptied separately.
		for (Item &item : hero._pEquipment)
			item.clear();
		hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = HeroItemOf(test::HeroItem::Sword, Sword);
		hero._pEquipment[static_cast<int>(BodySlot::RightHand)] = HeroItemOf(test::HeroItem::Shield, Shield);
		hero._pEquipment[static_cast<int>(BodySlot::Head)] = HeroItemOf(test::HeroItem::Cap, Cap);
		hero._pMode = static_cast<int8_t>(PlayerMode::Stand);
	}
	~AuthorityEquipmentTest() override
	{
		// Slot 0 and the arena's hero are the authority's own view, and later tests expect to
		// start from it. The global services are put back here because items_ is destroyed once
		// this body ends, and a pointer to it must not remain installed.
		localSlot_ = 0;
		SetLocalPlayer(&arena.Hero());
		(void)SetLocalSlotQuery(previousSlot_);
		(void)SetItemServices(previousItems_);
		MultiplayerFlag = false;
		CurrentGameData.syncMode = 0;
		AsyncEngine().Reset(0, 0);
	}

	/// A hero's items: what a move changes.
	struct Items {
		// The inventory array means little without the grid and the count: the count says how many
		// entries are in use, and a grid cell of 0 is free. The three must therefore be saved and
		// restored together.
		Item held;
		std::array<Item, NumBodySlots> body;
		std::array<Item, NumInvGridElem> inventory;
		std::array<int8_t, NumInvGridElem> grid;
		int numInventory = 0;
		std::array<Item, MaxBeltItems> belt;
		int32_t gold = 0;
	};
	static Items Save(const Player &hero)
	{
		Items items;
		items.held = hero._pHeldItem;
		std::copy(std::begin(hero._pEquipment), std::end(hero._pEquipment), items.body.begin());
		std::copy(std::begin(hero._pInventory), std::end(hero._pInventory), items.inventory.begin());
		std::copy(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), items.grid.begin());
		items.numInventory = hero._pNumInv;
		std::copy(std::begin(hero._pBelt), std::end(hero._pBelt), items.belt.begin());
		items.gold = hero._pGold;
		return items;
	}
	// Puts back the items only. Values worked out from them are not touched, so the caller has to
	// run RecalculatePlayerItems afterwards.
	static void Restore(Player &hero, const Items &items)
	{
		hero._pHeldItem = items.held;
		std::copy(items.body.begin(), items.body.end(), std::begin(hero._pEquipment));
		std::copy(items.inventory.begin(), items.inventory.end(), std::begin(hero._pInventory));
		std::copy(items.grid.begin(), items.grid.end(), std::begin(hero._pInvGrid));
		hero._pNumInv = items.numInventory;
		std::copy(items.belt.begin(), items.belt.end(), std::begin(hero._pBelt));
		hero._pGold = items.gold;
	}

	/// The client makes the move on its hero; the authority then applies the inputs it sent to its copy
	/// of the hero from before the move. Returns the client's items after the move.
	std::string ClientMovesThenAuthorityApplies(const std::function<void(Player &)> &move)
	{
		// Client and authority share this one Player object: it plays the client's hero first,
		// then is set back and plays the authority's copy. That is why the client's result is kept
		// as text before Restore overwrites it.
		Player &hero = PlayerTable[1];
		const Items before = Save(hero);
		// The slot and the local hero change together, so that the inventory code run by the move
		// sees slot 1 as the player at this machine.
		localSlot_ = 1;
		SetLocalPlayer(&hero);
		// The engine keeps the inputs queued; as the authority's it has no peer to send them to.
		AsyncEngine().Reset(0, 0);
		move(hero);
		const std::string client = ItemsOf(hero);
		// The payloads are copied out of the engine now because the Reset below empties its queue.
		// Only the latest move's payloads stay in sent.
		sent.clear();
		for (const async::Command &command : AsyncEngine().PendingCommands())
			sent.push_back(command.payload);
		// From here on the code acts as the authority, whose local slot is 0. The switch comes
		// before any payload is applied, so that the hero in slot 1 counts as a remote one.
		localSlot_ = 0;
		SetLocalPlayer(&arena.Hero());
		AsyncEngine().Reset(0, 0);
		Restore(hero, before);
		// Restore changed the items behind the bonuses, which would otherwise still reflect the
		// client's finished move while the commands are checked.
		RecalculatePlayerItems(hero, false);
		// The order of sending is kept, since a later command may name an item that an earlier one
		// took off.
		for (const std::vector<uint8_t> &payload : sent)
			Apply(payload);
		return client;
	}

	// Each item has its own seed, which serves as its identity in the texts: 0x5101 to 0x5105 are
	// 20737 to 20741.
	static constexpr uint32_t Sword = 0x5101;
	static constexpr uint32_t Shield = 0x5102;
	static constexpr uint32_t Cap = 0x5103;
	static constexpr uint32_t Bow = 0x5104;
	static constexpr uint32_t SecondCap = 0x5105;
	std::vector<std::vector<uint8_t>> sent;

private:
	/// The sized items of the heroes' table, with the held item's changes queued for the authority.
	struct QueueingItemServices : test::SizedItemServices {
		// The namespace has to be spelled out: inside this method the plain name finds the method
		// itself, and the call would recurse without end.
		bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold) override
		{
			return morvellian::QueueAuthorityInput(given, received, gold);
		}
	};
	// Static so that the captureless query can read it. It therefore outlives each fixture, and
	// the destructor sets it back to 0.
	static inline uint8_t localSlot_ = 0;
	QueueingItemServices items_;
	ItemServices *previousItems_ = nullptr;
	LocalSlotQuery previousSlot_ = nullptr;
};

TEST_F(AuthorityEquipmentTest, TheAuthorityMakesTheClientsEquipmentMovesAndEachItemStaysOnce)
{
	const Point nowhere { -1000, -1000 };
	const Point leftHand = InRect(InventorySlotRect(static_cast<int>(BodySlot::LeftHand)));
	const Point rightHand = InRect(InventorySlotRect(static_cast<int>(BodySlot::RightHand)));
	const Point head = InRect(InventorySlotRect(static_cast<int>(BodySlot::Head)));
	struct Row {
		const char *name;
		std::function<void(Player &)> setUp;
		std::function<void(Player &)> move;
		std::string client;
	};
	// The inner lambdas copy what they use, because they run after the call that made them has
	// returned and its parameters are gone.
	const auto holding = [](int16_t base, uint32_t seed) { return [=](Player &hero) { hero._pHeldItem = HeroItemOf(base, seed); }; };
	const auto paste = [&](Point at) { return [=](Player &hero) { PasteHeldItem(hero, at, nowhere); }; };
	// Finds the first occupied grid cell and clicks it. Slot numbers run through the body slots
	// first, so grid cell 0 is slot NumBodySlots. The inventory must hold an item, or the search
	// ends one past the last cell; this row's setup puts the bow there.
	const auto shiftClickInventory = [&](Player &hero) {
		int cell = 0;
		while (cell < NumInvGridElem && hero._pInvGrid[cell] == 0)
			++cell;
		PickUpFromSlot(hero, InRect(InventorySlotRect(NumBodySlots + cell)), nowhere, true, false);
	};
	// Each row gives the hero's state before the move, the move and the client's expected items.
	// In the first row the bow, 20740, takes the left hand, the sword, 20737, goes to the hand,
	// the shield, 20738, to the inventory, and the cap, 20739, stays on the head.
	const Row rows[] {
		{ "a two-handed bow from the hand over a sword and a shield: the shield into the inventory, the sword into the hand",
		    holding(test::HeroItem::Bow, Bow), paste(leftHand), "hand 20737 body 20739 - - - 20740 - - inventory 20738" },
		{ "a two-handed bow put on the right hand goes into the left", holding(test::HeroItem::Bow, Bow), paste(rightHand),
		    "hand 20737 body 20739 - - - 20740 - - inventory 20738" },
		{ "a shield from the hand beside a two-handed bow takes the bow off into the hand",
		    [](Player &hero) {
		        // Replaces the sword and shield that the loop has just equipped. The new shield
		        // has the seed 0x5106, 20742, so the text tells it apart from the usual one.
		        hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = HeroItemOf(test::HeroItem::Bow, Bow);
		        hero._pEquipment[static_cast<int>(BodySlot::RightHand)].clear();
		        hero._pHeldItem = HeroItemOf(test::HeroItem::Shield, 0x5106);
		    },
		    paste(rightHand), "hand 20740 body 20739 - - - - 20742 - inventory" },
		{ "a cap from the hand swaps with the worn cap", holding(test::HeroItem::Cap, SecondCap), paste(head),
		    "hand 20739 body 20741 - - - 20737 20738 - inventory" },
		{ "a Shift+click on a bow in the inventory equips it, the sword and the shield into the inventory",
		    [](Player &hero) { ASSERT_TRUE(PlaceItemInInventory(hero, HeroItemOf(test::HeroItem::Bow, Bow), false)); }, shiftClickInventory,
		    "hand - body 20739 - - - 20740 - - inventory 20737 20738" },
		{ "the sword taken off the body into the hand", [](Player &) {},
		    [&](Player &hero) { PickUpFromSlot(hero, leftHand, nowhere, false, false); }, "hand 20737 body 20739 - - - - 20738 - inventory" },
		{ "the sword moved off the body into the inventory with Shift", [](Player &) {},
		    [&](Player &hero) { PickUpFromSlot(hero, leftHand, nowhere, true, false); }, "hand - body 20739 - - - - 20738 - inventory 20737" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Player &hero = PlayerTable[1];
		// The row before left its own result on the hero, so the worn items are set again for each
		// row.
		hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = HeroItemOf(test::HeroItem::Sword, Sword);
		hero._pEquipment[static_cast<int>(BodySlot::RightHand)] = HeroItemOf(test::HeroItem::Shield, Shield);
		hero._pEquipment[static_cast<int>(BodySlot::Head)] = HeroItemOf(test::HeroItem::Cap, Cap);
		// Empties the hand and the inventory but keeps the worn items. It has to come before
		// setUp, which may put an item in either place.
		test::ClearBelongings(hero);
		row.setUp(hero);
		const std::string client = ClientMovesThenAuthorityApplies(row.move);
		EXPECT_EQ(client, row.client) << "the client's own move";
		EXPECT_FALSE(sent.empty()) << "the client sends its move";
		EXPECT_EQ(ItemsOf(hero), client) << "the authority makes the same moves";
		// At most one and not exactly one, because a row uses only some of these items. A lost
		// item shows in the text comparison above; this loop catches a duplicate, also in the
		// belt, which the text leaves out.
		for (const uint32_t seed : { Sword, Shield, Cap, Bow, SecondCap, 0x5106u })
			EXPECT_LE(CopiesOf(hero, seed), 1) << "item " << seed << " is held once";
	}
}

TEST_F(AuthorityEquipmentTest, ARefusedBodyChangeLeavesTheAuthoritysWorldAsItWas)
{
	Player &hero = PlayerTable[1];
	// Builds an equip record: the command in byte 0, the body slot in byte 1, byte 2 left at zero
	// and the packed item from byte 3 on. It is copied bytewise because that offset need not suit
	// the alignment of PackedItem.
	const auto equip = [](int slot, const Item &item) {
		PackedItem packed {};
		PackItemRecord(item, packed);
		std::vector<uint8_t> record(3 + sizeof(packed));
		record[0] = CmdEquipmentChange;
		record[1] = static_cast<uint8_t>(slot);
		std::memcpy(record.data() + 3, &packed, sizeof(packed));
		return record;
	};
	hero._pEquipment[static_cast<int>(BodySlot::Chest)].clear();
	struct Row {
		const char *name;
		Item held;
		std::vector<uint8_t> record;
	};
	const Item cap = HeroItemOf(test::HeroItem::Cap, SecondCap);
	const Item greatsword = HeroItemOf(test::HeroItem::Greatsword, 0x5107);
	// A well-formed equip with its last byte cut off, so the length is the one thing wrong with
	// it.
	std::vector<uint8_t> shortRecord = equip(static_cast<int>(BodySlot::Head), cap);
	shortRecord.pop_back();
	// Each row has one reason to be refused. Where the slot, the length or the strength is at
	// fault, the hand really holds the item named, so a missing item cannot be the cause. Slot 7
	// is the first number past the seven body slots, 0 to 6.
	const Row rows[] {
		{ "a cap onto the left hand, a slot it cannot go in", cap, equip(static_cast<int>(BodySlot::LeftHand), cap) },
		{ "a cap onto body slot 7", cap, equip(7, cap) },
		{ "a cap the client does not have", {}, equip(static_cast<int>(BodySlot::Head), cap) },
		{ "a greatsword whose strength the hero lacks", greatsword, equip(static_cast<int>(BodySlot::LeftHand), greatsword) },
		{ "an equip record one byte short", cap, shortRecord },
		{ "a removal of the empty chest", cap, { CmdRemoveEquipment, static_cast<uint8_t>(BodySlot::Chest) } },
		{ "a removal of body slot 7", cap, { CmdRemoveEquipment, 7 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		hero._pHeldItem = row.held;
		// Taken after the hand is filled, so that any difference in the hash can come only from
		// the command.
		const uint32_t before = WorldHash();
		Apply(row.record);
		EXPECT_EQ(WorldHash(), before);
		EXPECT_EQ(KeyOf(hero._pHeldItem), KeyOf(row.held)) << "the hand keeps its item";
	}

	// A removal while the hand holds an item keeps the hand's item; the removed one is set aside and found
	// there by the command that names where it went.
	hero._pHeldItem = cap;
	Apply({ CmdRemoveEquipment, static_cast<uint8_t>(BodySlot::LeftHand) });
	EXPECT_EQ(KeyOf(hero._pHeldItem), KeyOf(cap));
	EXPECT_TRUE(hero._pEquipment[static_cast<int>(BodySlot::LeftHand)].isEmpty());
	// With the hand empty, the sword equipped next can come only from where the removal set it
	// aside.
	hero._pHeldItem.clear();
	// The record is packed from a newly made item with the same base and seed as the removed
	// sword, which is what lets the authority recognise it.
	Apply(equip(static_cast<int>(BodySlot::LeftHand), HeroItemOf(test::HeroItem::Sword, Sword)));
	EXPECT_EQ(KeyOf(hero._pEquipment[static_cast<int>(BodySlot::LeftHand)]), KeyOf(HeroItemOf(test::HeroItem::Sword, Sword)));
	EXPECT_EQ(CopiesOf(hero, Sword), 1);
}

} // namespace
} // namespace morvellian
