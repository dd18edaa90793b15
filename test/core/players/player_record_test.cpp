// The player record: its default state, moves that hand over the sprite sheets, and the small operations
// the action rules share.
#include "players/player.hpp"

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "engine/host_render_hooks.hpp"
#include "menus/engine_services.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {
namespace {

// Release count for each sprite buffer, keyed by its address. It sits at namespace scope because
// the capture-free hook set in SetUp must reach it.
std::map<const uint8_t *, int> releases;

/// A one-frame sprite list of 18 bytes.
OwnedClxSpriteSet MakeSheet()
{
	// The length 18 is also the size the release hook checks, so the two must change together.
	auto data = std::make_unique<uint8_t[]>(18);
	const uint8_t bytes[18] = { 1, 0, 0, 0, 12, 0, 0, 0, 18, 0, 0, 0, 6, 0, 0, 0, 0, 0 };
	std::memcpy(data.get(), bytes, sizeof(bytes));
	return OwnedClxSpriteSet(std::move(data), 0);
}

/// The record's operations load no sheets here.
struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};

// Gives each test a headless engine and a hook that counts freed sprite buffers, and takes both
// away again in TearDown.
class PlayerRecordTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previousEngine = SetEngineServices(&engine);
		// The map outlives a single test, so counts left by an earlier one must go before the hook
		// is installed.
		releases.clear();
		hooks.onSpriteDataFreed = [](const uint8_t *data, uint64_t size) {
			EXPECT_EQ(size, 18u);
			releases[data]++;
		};
		InstalledHostRenderHooks = &hooks;
	}
	void TearDown() override
	{
		// The hooks are a member of the fixture. The global pointer has to be dropped before the
		// fixture dies, or a sheet freed later would call through a dangling pointer.
		InstalledHostRenderHooks = nullptr;
		SetEngineServices(previousEngine);
	}
	HostRenderHooks hooks {};
	HeadlessEngine engine;
	EngineServices *previousEngine = nullptr;
};

TEST_F(PlayerRecordTest, ADefaultRecordIsEmptyButForItsStartingValues)
{
	const Player player;
	for (const Item &item : player._pEquipment)
		EXPECT_TRUE(item.isEmpty());
	for (const Item &item : player._pInventory)
		EXPECT_TRUE(item.isEmpty());
	for (const Item &item : player._pBelt)
		EXPECT_TRUE(item.isEmpty());
	EXPECT_TRUE(player._pHeldItem.isEmpty());
	EXPECT_EQ(player._pLevel, 1);
	EXPECT_EQ(player._pRunStamina, 100);
	EXPECT_TRUE(player._pFriendlyMode);
	EXPECT_EQ(player._pOverlayGraphic, 2);
	EXPECT_EQ(player._pSectionStartLevel, 1);
	EXPECT_EQ(player._pLightId, 0);
	EXPECT_EQ(player._pHitPoints, 0);
	EXPECT_EQ(player._pReadySpell, 0);
	EXPECT_EQ(player._pName[0], '\0');
	EXPECT_FALSE(player._pActive);
	// A new record's walk path holds zeros, not the -1 that ClearPlayerWalkPath writes, so a
	// default record does not yet have a cleared path.
	EXPECT_EQ(player._pWalkPath[99], 0);
	for (const OwnedClxSpriteSet &sheet : player._pAnimSheets)
		EXPECT_TRUE(sheet.empty());
	EXPECT_TRUE(player._pExtraSheetPaths[0].text.empty());
}

TEST_F(PlayerRecordTest, MovesReleaseEverySheetExactlyOnce)
{
	const uint8_t *sourceSheet = nullptr;
	const uint8_t *targetSheet = nullptr;
	{
		// The inner scope ends the lives of all three records before the final counts, so sheets
		// still held by one of them are released by then.
		Player source;
		source._pHitPoints = 640;
		source._pInventory[3].type = ItemType::Ring;
		source._pAnimSheets[2] = MakeSheet();
		source._pExtraSheets[1] = MakeSheet();
		source._pExtraSheetPaths[1].text = "plrgfx\\warrior\\wls\\wlsas";
		// Addresses are noted before the move, because afterwards the source's set is empty and
		// can no longer name its buffer.
		sourceSheet = source._pAnimSheets[2].data();

		Player target;
		target._pAnimSheets[2] = MakeSheet();
		target._pAnimSheets[5] = MakeSheet();
		targetSheet = target._pAnimSheets[5].data();
		const uint8_t *targetStand = target._pAnimSheets[2].data();

		// The target holds sheets in slots 2 and 5, the source only in slot 2 of the same array.
		// Slot 5 must therefore end up empty instead of keeping its old sheet.
		target = std::move(source);
		EXPECT_EQ(releases[targetSheet], 1) << "the target's old sheets are released";
		EXPECT_EQ(releases[targetStand], 1);
		// Uses count() and not operator[], which would insert an entry for a sheet not yet
		// released and spoil the size check at the end.
		EXPECT_EQ(releases.count(sourceSheet), 0u) << "the source's sheets move over";
		EXPECT_EQ(target._pAnimSheets[2].data(), sourceSheet);
		EXPECT_TRUE(target._pAnimSheets[5].empty());
		EXPECT_EQ(target._pExtraSheetPaths[1].text, "plrgfx\\warrior\\wls\\wlsas");
		EXPECT_EQ(target._pHitPoints, 640);
		EXPECT_EQ(target._pInventory[3].type, ItemType::Ring);
		for (const OwnedClxSpriteSet &sheet : source._pAnimSheets)
			EXPECT_TRUE(sheet.empty());
		EXPECT_TRUE(source._pExtraSheets[1].empty());
		EXPECT_TRUE(source._pExtraSheetPaths[1].text.empty());
		EXPECT_EQ(source._pHitPoints, 640) << "the source keeps its plain fields";

		// Moving a record into itself changes nothing.
		Player &self = target;
		// Source and target are one object here. A move that released the target's sheets before
		// taking the source's would lose them, and the release count would show it.
		target = std::move(self);
		EXPECT_EQ(target._pAnimSheets[2].data(), sourceSheet);
		EXPECT_EQ(target._pExtraSheetPaths[1].text, "plrgfx\\warrior\\wls\\wlsas");
		EXPECT_EQ(releases.count(sourceSheet), 0u);

		// A reset is a move of a new default record.
		Player moved(std::move(target));
		// The target's sheets have already gone to `moved`, so this reset must neither release
		// them nor disturb the new holder.
		target = Player {};
		EXPECT_EQ(target._pLevel, 1);
		EXPECT_EQ(moved._pAnimSheets[2].data(), sourceSheet);
	}
	EXPECT_EQ(releases[sourceSheet], 1);
	// Four sheets were made, two for each record, and all were alive together before the first
	// release. Their addresses therefore differ and the map must hold exactly four entries.
	EXPECT_EQ(releases.size(), 4u);
	for (const auto &[data, count] : releases)
		EXPECT_EQ(count, 1);

	// The table keeps its records in place for a game; a record's id is its index.
	ResetPlayerTable(3);
	EXPECT_EQ(PlayerIndexOf(PlayerTable[2]), 2);
	EXPECT_EQ(LocalPlayer(), &PlayerTable[0]);
	// The local player points into the table, so it is unset before the records are destroyed.
	SetLocalPlayer(nullptr);
	PlayerTable.clear();
}

TEST_F(PlayerRecordTest, WalkPathAndInventoryLocations)
{
	Player player;
	player._pWalkPath[0] = 3;
	// The loop below looks at the whole array: clearing the first step alone would not be enough.
	ClearPlayerWalkPath(player);
	for (int8_t step : player._pWalkPath)
		EXPECT_EQ(step, -1);
	// One index runs through three arrays: 0 to 6 are equipment, 7 to 46 inventory, 47 to 54 belt.
	// Both ends of each range are checked, for example 46 - 7 = 39 and 54 - 47 = 7.
	EXPECT_EQ(&player.InventoryLocation(0), &player._pEquipment[0]);
	EXPECT_EQ(&player.InventoryLocation(6), &player._pEquipment[6]);
	EXPECT_EQ(&player.InventoryLocation(7), &player._pInventory[0]);
	EXPECT_EQ(&player.InventoryLocation(46), &player._pInventory[39]);
	EXPECT_EQ(&player.InventoryLocation(47), &player._pBelt[0]);
	EXPECT_EQ(&player.InventoryLocation(54), &player._pBelt[7]);
}

TEST_F(PlayerRecordTest, OverlayAnimationsStartOnlyWhenThePlayerMayAct)
{
	Player player;
	player.plrlevel = 1;
	// Life is counted in 64ths, so 640 is ten whole points.
	player._pHitPoints = 640;
	player._pAttackFrames = 10;
	player._pAttackActionFrame = 5;
	player._pCastingFrames = 12;
	player._pCastingActionFrame = 7;

	EXPECT_TRUE(StartOverlayAnimation(player, player_graphic::Attack, 3, false));
	EXPECT_TRUE(player._pOverlayActive);
	EXPECT_EQ(player._pOverlayCount, 1);
	EXPECT_EQ(player._pOverlayDir, 3);
	EXPECT_EQ(player._pOverlayAnimInfo.frameCount, 10);
	EXPECT_FALSE(StartOverlayAnimation(player, player_graphic::Fire, 3, false)) << "the running overlay is before its action frame";
	// The same request that was just refused succeeds with the last argument true, and the overlay
	// count goes up once more.
	EXPECT_TRUE(StartOverlayAnimation(player, player_graphic::Fire, 3, true));
	EXPECT_EQ(player._pOverlayCount, 2);
	// Frame 7 equals the casting action frame set above, which is enough for the next start to
	// succeed without the flag.
	player._pOverlayAnimInfo.frame = 7;
	EXPECT_TRUE(StartOverlayAnimation(player, player_graphic::Magic, 1, false)) << "past the action frame";

	struct Case {
		const char *name;
		void (*set)(Player &);
	};
	// Each entry spoils one condition of a player who could otherwise start. 63 is one 64th short
	// of a whole point of life.
	const Case refused[] = {
		{ "dead in the dungeon", [](Player &p) { p._pHitPoints = 63; } },
		{ "an attack mode", [](Player &p) { p._pMode = 4; } },
		{ "walking during the cooldown", [](Player &p) { p._pMode = 2, p._pOverlayCooldown = 3; } },
		{ "no frames", [](Player &p) { p._pAttackFrames = 0; } },
	};
	for (const Case &c : refused) {
		SCOPED_TRACE(c.name);
		Player p;
		p.plrlevel = 1;
		p._pHitPoints = 640;
		p._pAttackFrames = 10;
		// Runs after the usual values are set, so that a case can overwrite them, as "no frames"
		// does.
		c.set(p);
		// The last argument is true here, which shows that it overrides a running overlay but none
		// of these refusals.
		EXPECT_FALSE(StartOverlayAnimation(p, player_graphic::Attack, 0, true));
		EXPECT_EQ(p._pOverlayCount, 0);
	}
	Player walker;
	walker.plrlevel = 0;
	walker._pHitPoints = 0;
	walker._pMode = 1;
	walker._pAttackFrames = 4;
	EXPECT_TRUE(StartOverlayAnimation(walker, player_graphic::Attack, 0, false)) << "in town nobody is dead";
}

TEST_F(PlayerRecordTest, CleavingByClassAndWeapons)
{
	// Builds a fresh player for each question, so no weapon or class carries over from one check
	// to the next.
	auto with = [](uint8_t playerClass, ItemType left, ItemType right, item_equip_type leftLoc = item_equip_type::OneHand) {
		Player player;
		player._pClass = playerClass;
		player._pEquipment[static_cast<int>(BodySlot::LeftHand)].type = left;
		player._pEquipment[static_cast<int>(BodySlot::LeftHand)].loc = leftLoc;
		player._pEquipment[static_cast<int>(BodySlot::RightHand)].type = right;
		return PlayerCanCleave(player);
	};
	EXPECT_TRUE(with(3, ItemType::None, ItemType::Staff));
	EXPECT_FALSE(with(3, ItemType::Sword, ItemType::None));
	EXPECT_TRUE(with(4, ItemType::Sword, ItemType::Sword));
	EXPECT_FALSE(with(4, ItemType::Sword, ItemType::Axe));
	EXPECT_TRUE(with(5, ItemType::Shield, ItemType::Axe)) << "an axe before the shield";
	EXPECT_FALSE(with(5, ItemType::Shield, ItemType::Mace));
	EXPECT_TRUE(with(5, ItemType::Mace, ItemType::None));
	// This check and the next differ only in how the sword is held: for class 5 a two-handed sword
	// cleaves and a one-handed one does not.
	EXPECT_TRUE(with(5, ItemType::Sword, ItemType::None, item_equip_type::TwoHand));
	EXPECT_FALSE(with(5, ItemType::Sword, ItemType::None));
	EXPECT_FALSE(with(0, ItemType::Axe, ItemType::None));
}

TEST_F(PlayerRecordTest, WeaponWear)
{
	test::SampleItemWorld world;
	Player &hero = world.player();
	auto weapon = [](int durability) {
		Item item;
		item.type = ItemType::Sword;
		item.itemClass = item_class::Weapon;
		item.loc = item_equip_type::OneHand;
		item.durability = durability;
		item.maxDur = 40;
		return item;
	};
	Item &left = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	Item &right = hero._pEquipment[static_cast<int>(BodySlot::RightHand)];
	// A durability of 255 marks an item that does not wear. It is met in the left hand first, so
	// the right weapon keeps its 10.
	left = weapon(255);
	right = weapon(10);
	EXPECT_FALSE(DamageWeapon(hero, 1));
	EXPECT_EQ(right.durability, 10) << "an indestructible left weapon ends the wear";

	left = weapon(5);
	EXPECT_FALSE(DamageWeapon(hero, 1));
	EXPECT_EQ(left.durability, 4);
	EXPECT_EQ(right.durability, 9) << "both weapons wear on one strike";
	left.durability = 1;
	// Emptied so that the size check below counts just the command sent for this break.
	GetMultiplayerServices().queuedCommands.clear();
	// True reports that a weapon broke. The item is cleared locally and one removal command is
	// queued.
	EXPECT_TRUE(DamageWeapon(hero, 1));
	EXPECT_TRUE(left.isEmpty());
	ASSERT_EQ(GetMultiplayerServices().queuedCommands.size(), 1u);
	EXPECT_EQ(GetMultiplayerServices().queuedCommands[0].id, CmdRemoveEquipment);
	GetMultiplayerServices().queuedCommands.clear();

	// A shield wears only when the other hand is empty.
	right.clear();
	// The break above cleared this slot, so the fields the wear rules look at are written anew.
	left.type = ItemType::Shield;
	left.itemClass = item_class::Armor;
	left.durability = 3;
	EXPECT_FALSE(DamageWeapon(hero, 1));
	EXPECT_EQ(left.durability, 2);

	// Decay eats the damage bonus of a weapon first.
	left = weapon(20);
	left.damAcFlags = ItemSpecialEffectAm::Decay;
	// Starting from -96, one strike brings the bonus low enough to destroy the weapon, although 20
	// points of durability remain.
	left.PLDam = -96;
	EXPECT_TRUE(DamageWeapon(hero, 1000000));
	EXPECT_TRUE(left.isEmpty());

	// Only the machine that decides the player wears its weapons.
	SetLocalPlayer(nullptr);
	hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = weapon(5);
	EXPECT_FALSE(DamageWeapon(hero, 1));
	EXPECT_EQ(hero._pEquipment[static_cast<int>(BodySlot::LeftHand)].durability, 5);
}

} // namespace
} // namespace morvellian
