// Spell casting in the arena: what a spell costs, when it may be cast, what a cast creates and pays, and
// where the local player's request goes.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "game/input_services.hpp"
#include "game/mouse_commands.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "missiles/missile.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/spell_casting.hpp"
#include "players/player_spells.hpp"
#include "render/ui_canvas.hpp"
#include "world/spell_data.hpp"

namespace morvellian {
namespace {

/// The arena with a spell table of a few spells and the sample missile table; the hero has 40 mana and
/// knows every spell of the table at level 1.
class SpellCastingTest : public ::testing::Test {
protected:
	// Fills the global tables first and then sets the hero, the command queue and the cursor to a
	// state in which a plain cast succeeds.
	void SetUp() override
	{
		test::InstallSampleMissileTables();
		// Define writes by index without growing the table, so it gets its full size here. Spells
		// that are not defined below keep a default row.
		SpellDataTable.assign(static_cast<size_t>(SpellID::RuneOfStone) + 1, SpellData {});
		// Base cost 6, multiplier 2, minimum 3: the three numbers that the firebolt rows of the
		// mana cost test work with.
		Define(SpellID::Firebolt, 6, 2, 3, MissileID::Firebolt);
		Define(SpellID::Healing, 5, 1, 1, MissileID::Null, 0x08);
		Define(SpellID::ChargedBolt, 6, 1, 1, MissileID::ChargedBolt);
		// A missile id past the missile table: the blood star's missile can never be made.
		Define(SpellID::BloodStar, 5, 1, 1, static_cast<MissileID>(120));
		Define(SpellID::BoneSpirit, 10, 1, 1, MissileID::BoneSpirit);
		Define(SpellID::Golem, 255, 1, 1, MissileID::Null);
		Define(SpellID::Lightning, 10, 1, 1, MissileID::Lightning);
		Missiles.clear();
		Player &hero = arena.Hero();
		// Mana is counted in sixty-fourths, so 40 points are 2560. Current and maximum values are
		// equal, so a payment shows as a plain difference from 40 * 64.
		hero._pMaxMana = hero._pMana = hero._pMaxManaBase = hero._pManaBase = 40 * 64;
		for (const SpellID spell : { SpellID::Firebolt, SpellID::Healing, SpellID::ChargedBolt, SpellID::BloodStar, SpellID::BoneSpirit, SpellID::Golem,
		         SpellID::Lightning })
			hero._pSpellLevels[static_cast<int>(spell)] = 1;
		GetMultiplayerServices().queuedCommands.clear();
		// A command that repeats the last one sent in the same turn is dropped: each case starts a new turn.
		GetMultiplayerServices().ResetLastSentCommand();
		// A spell is refused with NotHandCursor under another cursor, so each test starts with the
		// hand.
		GetItemServices().ChangeCursor(CursorHand);
	}

	// These are globals that outlive the fixture, so whatever a test leaves in them would reach
	// the next one.
	void TearDown() override
	{
		Missiles.clear();
		SpellDataTable.clear();
		OpenPanels = {};
		AshmournActive = false;
	}

	// Fills the row of one spell. The id must lie inside the table that SetUp has sized.
	static void Define(SpellID id, uint8_t manaCost, uint8_t multiplier, uint8_t minMana, MissileID missile, uint8_t flags = 0)
	{
		SpellData &spell = SpellDataTable[static_cast<int>(id)];
		spell.name = "spell";
		spell.manaCost = manaCost;
		spell.manaMultiplier = multiplier;
		spell.minMana = minMana;
		spell.flags = flags;
		// The id is stored as a signed byte, which the 120 of the blood star still fits. Just the
		// first missile slot is set.
		spell.missiles[0] = static_cast<int8_t>(missile);
	}

	/// Casts the spell as the spell mode's action frame does.
	void Cast(SpellID spell, uint8_t type = SpellTypeSpell)
	{
		Player &hero = arena.Hero();
		// The executed spell is recorded before the cast because its type decides what pays: mana
		// for a spell, a charge for a staff. The 0 is the item source, which matters for scrolls.
		hero._pExecutedSpell = { spell, type, 0, GetSpellLevel(hero, spell) };
		CastSpell(hero, spell, { 30, 30 }, { 34, 30 }, GetSpellLevel(hero, spell));
	}

	test::Arena arena;
};

TEST_F(SpellCastingTest, TheManaCostByLevelAndClass)
{
	struct Row {
		const char *name;
		SpellID spell;
		uint8_t heroClass;
		bool expansion;
		int level;
		int cost;
	};
	// Firebolt at level 3 loses (3 - 1) * 2 / 2 = 2 of its 6 points and costs 4. At level 12 it
	// would lose 11, so the minimum of 3 holds. Lightning costs 640 sixty-fourths in full, 480 at
	// three quarters and 320 at half.
	const Row rows[] = {
		{ "a level-1 firebolt costs its base", SpellID::Firebolt, 0, false, 1, 6 * 64 },
		{ "each further level takes off half the multiplier, the halved total whole", SpellID::Firebolt, 0, false, 3, 4 * 64 },
		{ "never below the minimum", SpellID::Firebolt, 0, false, 12, 3 * 64 },
		{ "a class-1 10-point spell costs three quarters", SpellID::Lightning, 1, false, 1, 480 },
		{ "class 2 pays half with the expansion's rules", SpellID::Lightning, 2, true, 1, 320 },
		{ "class 2 pays in full without them", SpellID::Lightning, 2, false, 1, 640 },
		{ "healing costs its base plus twice the character level", SpellID::Healing, 0, false, 1, (5 + 2 * 7) * 64 },
		{ "a cost of 255 is the whole base maximum", SpellID::Golem, 0, false, 1, 40 * 64 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Player &hero = arena.Hero();
		hero._pClass = row.heroClass;
		// Level 7 enters the healing row: 5 + 2 * 7 = 19 points.
		hero._pLevel = 7;
		// Set anew for each row, so the expansion's rules do not carry over from one row to the
		// next.
		AshmournActive = row.expansion;
		hero._pSpellLevels[static_cast<int>(row.spell)] = static_cast<uint8_t>(row.level);
		EXPECT_EQ(GetManaCost(hero, row.spell), row.cost);
		hero._pSpellLevels[static_cast<int>(row.spell)] = 1;
	}
}

TEST_F(SpellCastingTest, WhatMayBeCastAndTheTablesAnswerForUnknownSpells)
{
	Player &hero = arena.Hero();
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Firebolt, SpellTypeSpell, false), SpellCheckResult::Castable);
	// The pool still holds all 40 points, so the refusal can come from the item effect alone.
	hero._pIFlags = ItemSpecialEffect::NoMana;
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Firebolt, SpellTypeSpell, false), SpellCheckResult::NotEnoughMana) << "a full pool does not help";
	hero._pIFlags = ItemSpecialEffect::None;
	// One point short of the 6 that a level-1 firebolt costs.
	hero._pMana = 5 * 64;
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Firebolt, SpellTypeSpell, false), SpellCheckResult::NotEnoughMana);
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Fireball, SpellTypeSpell, false), SpellCheckResult::InvalidSpell) << "level 0";
	// Mana is still 5 points, too little for the spell form, so this shows that a skill skips the
	// mana check.
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Firebolt, SpellTypeSkill, false), SpellCheckResult::Castable) << "skills cost nothing";
	// Mana is too low here as well, yet the answer is NotHandCursor: the cursor is judged before
	// the mana.
	GetItemServices().ChangeCursor(CursorIdentify);
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Firebolt, SpellTypeSpell, false), SpellCheckResult::NotHandCursor);
	// With the skill type and true as the last argument, the same cursor no longer refuses the
	// cast.
	EXPECT_EQ(CheckSpellCastable(hero, SpellID::Firebolt, SpellTypeSkill, true), SpellCheckResult::Castable);

	// One id below the range and two above it. The level lookups answer -1 for them.
	for (const int id : { -1, 60, 100 }) {
		SCOPED_TRACE(id);
		EXPECT_FALSE(IsValidSpell(id));
		EXPECT_EQ(GetSpellBookLevel(id), -1);
		EXPECT_EQ(GetSpellStaffLevel(id), -1);
	}
	// A source numbers the item that supplied a cast. The scroll test uses 50 for belt slot 3,
	// which makes 54 belt slot 7.
	EXPECT_TRUE(IsValidSpellSource(0));
	EXPECT_FALSE(IsValidSpellSource(6));
	EXPECT_TRUE(IsValidSpellSource(54));
	EXPECT_FALSE(IsValidSpellSource(55));
}

TEST_F(SpellCastingTest, ACastCreatesItsMissilesAndPaysOnlyWhenAllWereCreated)
{
	Player &hero = arena.Hero();
	Cast(SpellID::Firebolt);
	EXPECT_EQ(Missiles.size(), 1u);
	// 40 points less the cost of 6 leave 34, taken from the current and the base mana alike.
	EXPECT_EQ(hero._pMana, 34 * 64);
	EXPECT_EQ(hero._pManaBase, 34 * 64);

	Missiles.clear();
	// An odd level shows the whole-number division: 5 / 2 is 2, so 2 + 3 = 5 missiles join the
	// spell's own.
	hero._pSpellLevels[static_cast<int>(SpellID::ChargedBolt)] = 5;
	Cast(SpellID::ChargedBolt);
	EXPECT_EQ(Missiles.size(), 1u + 5u) << "its own missile and 5 / 2 + 3 more";

	// The blood star's missile cannot be made: neither mana nor life is paid.
	const int32_t mana = hero._pMana;
	// Both values also serve the bone spirit checks below, which hold only because the failed
	// blood star took nothing.
	const int32_t life = hero._pHitPoints;
	Missiles.clear();
	Cast(SpellID::BloodStar);
	EXPECT_TRUE(Missiles.empty());
	EXPECT_EQ(hero._pMana, mana);
	EXPECT_EQ(hero._pHitPoints, life);

	// The same hero pays at once when the missile can be made: 10 points of mana, and 6 of life on
	// top.
	Cast(SpellID::BoneSpirit);
	EXPECT_EQ(Missiles.size(), 1u);
	EXPECT_EQ(hero._pMana, mana - 10 * 64);
	EXPECT_EQ(hero._pHitPoints, life - 6 * 64) << "bone spirit also costs 6 life";
}

TEST_F(SpellCastingTest, ScrollsAndStaffChargesPayWithTheirItems)
{
	Player &hero = arena.Hero();
	Item &staff = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	// The base attributes go in first, so the staff fields set after them are the ones that stand.
	SetItemBaseAttributes(staff, test::HeroItem::Staff);
	staff.miscId = item_misc_id::Staff;
	staff.spell = SpellID::Firebolt;
	staff.charges = 2;
	EXPECT_TRUE(HasStaffCharges(hero, SpellID::Firebolt));
	// The charges type makes the staff pay: one of its two charges goes and the mana stays at 40
	// points.
	Cast(SpellID::Firebolt, SpellTypeCharges);
	EXPECT_EQ(staff.charges, 1);
	EXPECT_EQ(hero._pMana, 40 * 64) << "charges cost no mana";
	// The staff stays equipped with its spell, so the count of charges alone turns the answer to
	// false.
	staff.charges = 0;
	EXPECT_FALSE(HasStaffCharges(hero, SpellID::Firebolt));

	// The staff is empty by now, so the answers below rest on this scroll. The hero's own level in
	// firebolt does not count, as the last check shows once the scroll is gone.
	Item scroll;
	SetItemBaseAttributes(scroll, test::HeroItem::Potion);
	scroll.miscId = item_misc_id::Scroll;
	scroll.spell = SpellID::Firebolt;
	hero._pBelt[3] = scroll;
	EXPECT_TRUE(CanCastSpellHere(hero, SpellID::Firebolt));
	hero.plrlevel = 0;
	EXPECT_FALSE(CanCastSpellHere(hero, SpellID::Firebolt)) << "not allowed in the town";
	// Back in the dungeon, since the scroll may not be cast in the town.
	hero.plrlevel = 5;
	// Written by hand because Cast records source 0. Source 50 names belt slot 3, and that is the
	// item the cast uses up.
	hero._pExecutedSpell = { SpellID::Firebolt, SpellTypeScroll, 50, 1 };
	CastSpell(hero, SpellID::Firebolt, { 30, 30 }, { 34, 30 }, 1);
	EXPECT_TRUE(hero._pBelt[3].isEmpty()) << "the scroll that supplied the cast is used";
	EXPECT_FALSE(CanCastSpellHere(hero, SpellID::Firebolt));
}

TEST_F(SpellCastingTest, TheRequestOverOpenPanelsAndItsTargets)
{
	Player &hero = arena.Hero();
	// A reference to the live queue, so each request shows up here at once.
	std::vector<NetCommand> &commands = GetMultiplayerServices().queuedCommands;
	OpenPanels.InventoryOpen = true;
	const Rectangle inventory = RightPanelRect();
	// A point inside the right panel, where the inventory is open. The assertion below makes sure
	// that the main panel does not cover it too, so the inventory alone decides the outcome.
	MousePosition = { inventory.x + 40, inventory.y + 200 };
	const Rectangle &main = MainPanelRect();
	ASSERT_FALSE(MousePosition.x >= main.x && MousePosition.x < main.x + main.width && MousePosition.y >= main.y && MousePosition.y < main.y + main.height);
	CursorTargets &targets = GetItemServices().targets;
	// Clears the hovered player and monster, so only the tile is left as a target.
	targets = {};
	targets.tileX = 33;
	targets.tileY = 31;

	// The empty optional means that the request did nothing, unlike MouseAction::None further
	// down.
	EXPECT_EQ(TryCastSpell(false, SpellID::Firebolt, SpellTypeSpell), std::nullopt) << "firebolt does nothing over the inventory";
	EXPECT_TRUE(commands.empty());
	EXPECT_EQ(TryCastSpell(false, SpellID::Healing, SpellTypeSpell), MouseAction::SpellAtTile);
	ASSERT_EQ(commands.size(), 1u);
	EXPECT_EQ(commands[0].id, CmdSpellAtTile);
	EXPECT_EQ(commands[0].x, 33);
	OpenPanels = {};
	commands.clear();

	// A hovered dead player in the dungeon is no target: the cast goes to the tile.
	targets.player = 0;
	hero._pFriendlyMode = false;
	const int32_t life = hero._pHitPoints;
	// 10 sixty-fourths are less than one whole point, so the hero counts as dead although the
	// value is not 0.
	hero._pHitPoints = 10;
	EXPECT_EQ(TryCastSpell(false, SpellID::Firebolt, SpellTypeSpell), MouseAction::SpellAtTile);
	hero._pHitPoints = life;
	EXPECT_EQ(TryCastSpell(false, SpellID::Firebolt, SpellTypeSpell), MouseAction::SpellAtPlayer);
	// The player target is cleared before the monster is set, so just one of the two is hovered.
	targets.player = -1;
	targets.monster = 4;
	EXPECT_EQ(TryCastSpell(false, SpellID::Firebolt, SpellTypeSpell), MouseAction::SpellAtMonster);
	// Monster 4 is still hovered, so shift alone moves the cast to the tile.
	EXPECT_EQ(TryCastSpell(true, SpellID::Firebolt, SpellTypeSpell), MouseAction::SpellAtTile) << "shift casts at the tile";
	// The four requests since the clear went to the tile, the player, the monster and the tile. No
	// two neighbours are alike, so none is dropped as a repeat.
	ASSERT_EQ(commands.size(), 4u);
	EXPECT_EQ(commands[1].id, CmdSpellAtPlayer);
	EXPECT_EQ(commands[2].id, CmdSpellAtMonster);

	commands.clear();
	hero._pMana = 0;
	EXPECT_EQ(TryCastSpell(false, SpellID::Firebolt, SpellTypeSpell), MouseAction::None) << "not enough mana resets the mouse action";
	// Mana is still 0, yet the answer is the empty optional and not None: an unknown id is turned
	// away before the mana matters.
	EXPECT_EQ(TryCastSpell(false, static_cast<SpellID>(60), SpellTypeSpell), std::nullopt);
	EXPECT_TRUE(commands.empty());
}

// The game's input layer casts through the same request: nothing is sent for a spell the hero cannot pay
// for, and the mouse action it starts is recorded.
TEST_F(SpellCastingTest, TheInputLayersCastChecksTheSpellBeforeSending)
{
	Player &hero = arena.Hero();
	std::vector<NetCommand> &commands = GetMultiplayerServices().queuedCommands;
	commands.clear();
	OpenPanels = {};
	const Rectangle inventory = RightPanelRect();
	// The same point as in the panel test, but with the panels closed it lies over the playing
	// field.
	MousePosition = { inventory.x + 40, inventory.y + 200 };
	CursorTargets &targets = GetItemServices().targets;
	targets = {};
	targets.tileX = 33;
	targets.tileY = 31;
	const int32_t mana = hero._pMana;

	hero._pMana = 0;
	// Starts at a value other than 0, so the reset by the refused cast can be seen.
	LastMouseCommand = 7;
	GetInputServices().TryCastSpell(false, static_cast<int>(SpellID::Firebolt), SpellTypeSpell);
	EXPECT_TRUE(commands.empty()) << "no mana, no cast";
	EXPECT_EQ(LastMouseCommand, 0);

	// Only the mana has changed since the refused cast, so it alone accounts for the command sent
	// now.
	hero._pMana = mana;
	GetInputServices().TryCastSpell(false, static_cast<int>(SpellID::Firebolt), SpellTypeSpell);
	ASSERT_EQ(commands.size(), 1u);
	EXPECT_EQ(commands[0].id, CmdSpellAtTile);
	EXPECT_EQ(LastMouseCommand, static_cast<int32_t>(MouseAction::SpellAtTile));
	// TearDown does not reset the last mouse command, so the test does so itself.
	commands.clear();
	LastMouseCommand = 0;
}

} // namespace
} // namespace morvellian
