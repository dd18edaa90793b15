// Heroes and monsters as scripts see them: the `Player` type's members and the player module on the arena's
// hero, the `Monster` type on the arena's monsters, and values kept past the game they belong to.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/lua_fixture.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/local_commands.hpp"
#include "game/script_modules.hpp"
#include "lua/lua_events.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player_experience.hpp"
#include "players/player_inventory.hpp"

namespace morvellian {
namespace {

using test::HeroItem::Potion;
using test::HeroItem::Ring;

/// The arena with a runtime that holds every game module, a game opened for scripts and the local hero in
/// the script global `P`.
class PlayerScriptTest : public ::testing::Test {
protected:
	// The order matters: modules are registered before the runtime starts, and any earlier game is
	// closed first so that player.self() is nil until LuaGameStart. Belongings and queued commands
	// are emptied last, so tests can count from zero.
	void SetUp() override
	{
		RegisterGameScriptModules();
		LuaGameClosed();
		LuaInitialize();
		Ok("player = require('morvellianz.player') assert(player.self() == nil, 'no game yet')");
		LuaGameStart();
		Ok("P = player.self() assert(P ~= nil)");
		test::ClearBelongings(arena.Hero());
		GetMultiplayerServices().queuedCommands.clear();
		GetMultiplayerServices().ResetLastSentCommand();
	}
	void TearDown() override
	{
		// Closed while the arena still exists, since the fixture's members are destroyed after
		// TearDown. Script values are thus invalid before the hero they refer to goes away.
		LuaGameClosed();
		GetMultiplayerServices().queuedCommands.clear();
		GetMultiplayerServices().ResetLastSentCommand();
	}

	// Runs code in a sandbox whose globals last from one call to the next, which is how `P`,
	// `kept` and `gains` carry over. A failed assertion leaves this helper but not the calling
	// test.
	static void Ok(const std::string &code)
	{
		const auto result = test::LuaFolder::KeptSandbox(code);
		ASSERT_TRUE(result.has_value()) << code << ": " << result.error();
	}
	// Returns the error text, or the marker "<no error>" when the code ran. A test that expects
	// any failure compares against that marker.
	static std::string Error(const std::string &code)
	{
		const auto result = test::LuaFolder::KeptSandbox(code);
		return result.has_value() ? std::string("<no error>") : result.error();
	}
	// Counts inventory entries below _pNumInv; items on the belt are not included.
	int CountOf(int16_t itemId)
	{
		const Player &hero = arena.Hero();
		int count = 0;
		for (int entry = 0; entry < hero._pNumInv; ++entry)
			count += hero._pInventory[entry].IDidx == itemId ? 1 : 0;
		return count;
	}

	test::LuaFolder folder { "player-script" };
	test::Arena arena;
};

TEST_F(PlayerScriptTest, ItemsAreGivenTakenAndFoundInTheInventoryAndBeltOnly)
{
	Player &hero = arena.Hero();
	Ok("assert(P:addItem(6, 0) == true)");
	EXPECT_EQ(hero._pNumInv, 0) << "a count of 0 places nothing";
	// 38 rings leave room for two more one-cell items in an inventory of 40.
	Ok("for i = 1, 38 do assert(P:addItem(8) == true) end");
	ASSERT_EQ(CountOf(Ring), 38);
	// A call that cannot place everything returns false but keeps what it did place: two of the
	// three potions stay.
	Ok("assert(P:addItem(6, 3) == false, 'room for two of three')");
	EXPECT_EQ(CountOf(Potion), 2);
	EXPECT_EQ(hero._pNumInv, 40);

	test::ClearBelongings(hero);
	Ok("assert(P:addItem(6, 2) == true)");
	ASSERT_EQ(CountOf(Potion), 2);
	// The two potions share an item id, so the seed is what tells which of them was removed.
	const uint32_t firstSeed = hero._pInventory[0].seed;
	Ok("assert(P:removeItem(6) == 1)");
	ASSERT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(hero._pInventory[0].seed, firstSeed) << "the later of the two went";
	Ok("assert(P:addItem(6) == true)");
	hero._pBelt[3] = hero._pInventory[0];
	// A count of 0 removes nothing. A count of 10 is more than there is, so the call takes the two
	// in the inventory and the one on the belt and returns 3.
	Ok("assert(P:removeItem(6, 0) == 0) assert(P:removeItem(6, 10) == 3)");
	EXPECT_EQ(hero._pNumInv, 0);
	EXPECT_TRUE(hero._pBelt[3].isEmpty());

	Ok("assert(P:addItem(6) == true)");
	// A copy, because ClearBelongings empties the entry it came from.
	const Item potion = hero._pInventory[0];
	test::ClearBelongings(hero);
	hero._pEquipment[0] = potion;
	hero._pHeldItem = potion;
	Ok("assert(P:hasItem(6) == false, 'equipped and held items are not searched')");
	hero._pBelt[0] = potion;
	Ok("assert(P:hasItem(6) == true)");
	EXPECT_FALSE(HasInventoryItemWithId(hero, 6)) << "the belt is not the inventory";
	hero._pBelt[0].clear();
	Ok("assert(P:addItem(6) == true)");
	EXPECT_TRUE(HasInventoryItemWithId(hero, 6));

	// Lua itself would accept 6.0 where an integer is wanted; these calls refuse a float even when
	// its value is whole.
	EXPECT_NE(Error("P:addItem(6.0)"), "<no error>");

	// Ids outside the base item table are refused by every item call, not cut to another item's id.
	test::ClearBelongings(hero);
	Ok("assert(P:addItem(6, 2) == true)");
	// Shares its low 16 bits with the potion's id. Cut to int16_t it would name the potions just
	// added, and the calls would wrongly succeed.
	const std::string wrapped = std::to_string(65536 + Potion);
	struct Case {
		std::string written;
		std::string value;
	};
	// `written` is the expression put into the script, `value` the number the error message must
	// show in full.
	const Case cases[] = { { "9999", "9999" }, { "-1", "-1" }, { wrapped, wrapped }, { "1 << 32", std::to_string(int64_t { 1 } << 32) },
		{ "math.maxinteger", "9223372036854775807" }, { "math.mininteger", "-9223372036854775808" } };
	for (const Case &c : cases) {
		const std::string refusal = "no base item has the id " + c.value;
		for (const std::string &call : { "P:addItem(" + c.written + ")", "P:hasItem(" + c.written + ")", "P:removeItem(" + c.written + ", 2)" })
			EXPECT_NE(Error(call).find(refusal), std::string::npos) << call << ": " << Error(call);
	}
	EXPECT_EQ(CountOf(Potion), 2) << "nothing was removed";
	Ok("assert(P:hasItem(" + std::to_string(Potion) + ") == true)");
}

TEST_F(PlayerScriptTest, LevelExperienceManaLifeAndTheReadOnlyMembers)
{
	Player &hero = arena.Hero();
	const int maximum = GetMaximumCharacterLevel();
	// The case below that writes 300 expects level 44, which must not be capped by the maximum.
	ASSERT_GE(maximum, 44);
	struct Case {
		const char *written;
		int level;
	};
	// The written number is cut to its low byte and then held between 1 and the maximum: 300 - 256
	// = 44, -1 becomes 255 and so the maximum, and 0 becomes 1.
	for (const Case &c : { Case { "0", 1 }, Case { "300", 44 }, Case { "-1", maximum }, Case { "7", 7 } }) {
		Ok(std::string("P.characterLevel = ") + c.written);
		EXPECT_EQ(hero._pLevel, c.level) << c.written;
		Ok("assert(P.characterLevel == " + std::to_string(c.level) + ")");
	}
	EXPECT_NE(Error("P.characterLevel = 2.0"), "<no error>");
	EXPECT_EQ(hero._pLevel, 7);

	hero._pLevel = 20;
	// Places the experience in step with level 20, so that the gains below start from a consistent
	// hero.
	hero._pExperience = test::HeroExperienceThreshold(19);
	Ok("gains = {} require('morvellianz.events').OnPlayerGainExperience.add(function(p, gain) gains[#gains + 1] = gain end)");
	// At level 20, a monster ten levels lower yields nothing and one five levels higher yields
	// half as much again, 150. Without a monster level the 100 is added unscaled. The event fires
	// for the gain of 0 too.
	Ok("P:addExperience(100, 10) P:addExperience(100, 25) P:addExperience(100)");
	Ok("assert(table.concat(gains, ' ') == '0 150 100', table.concat(gains, ' '))");
	// -1 is taken as an unsigned 32-bit amount, 4294967295, which lifts the hero to the highest
	// level. The handler looks up the global `gains` on each call, so it fills the new table.
	Ok("gains = {} P:addExperience(-1) assert(gains[1] == 4294967295, tostring(gains[1]))");
	EXPECT_EQ(hero._pLevel, maximum);
	EXPECT_NE(Error("P:addExperience(1.0)"), "<no error>");

	// Scripts see whole points, rounded down: -1/64 reads as -1, where a division that cuts toward
	// zero would give 0. The maximum of 30 and 63/64 reads as 30.
	hero._pMana = -1;
	hero._pMaxMana = 64 * 30 + 63;
	Ok("assert(P.mana == -1 and P.maxMana == 30)");
	hero._pMaxHP = hero._pMaxHPBase = 64 * 50;
	hero._pHitPoints = hero._pHPBase = 64;
	hero._pMaxManaBase = 64 * 30;
	Ok("P:restoreFullLife() P:restoreFullMana()");
	EXPECT_EQ(hero._pHitPoints, 64 * 50);
	EXPECT_EQ(hero._pHPBase, 64 * 50);
	// The current value is filled from its own maximum with the fraction, 1983, and the base value
	// from the base maximum, 1920.
	EXPECT_EQ(hero._pMana, 64 * 30 + 63);
	EXPECT_EQ(hero._pManaBase, 64 * 30);

	const auto tile = hero.position.tile;
	Ok("assert(P.name == 'Arena' and P.id == 0) kept = P.position");
	Ok("assert(kept.x == " + std::to_string(tile.x) + " and kept.y == " + std::to_string(tile.y) + ")");
	// Each member is assigned its own value, so the error comes from the write itself and not from
	// an unsuitable value.
	for (const char *member : { "name", "id", "position", "mana", "maxMana" })
		EXPECT_NE(Error(std::string("P.") + member + " = P." + member).find("cannot be written"), std::string::npos) << member;
	// Two separately fetched values of the same player compare equal.
	Ok("assert(P == player.self())");
}

TEST_F(PlayerScriptTest, WalkCommandsAreSentOncePerTickWithTheTilesLowBytes)
{
	auto &queued = GetMultiplayerServices().queuedCommands;
	Ok("player.walk_to(30, 31) player.walk_to(30, 31)");
	ASSERT_EQ(queued.size(), 1u) << "one command per tile in a tick";
	EXPECT_EQ(queued[0].id, CmdWalk);
	EXPECT_TRUE(queued[0].highPriority);
	EXPECT_EQ(queued[0].x, 30);
	EXPECT_EQ(queued[0].y, 31);
	// Forgets the last command sent, as a new tick would; without it the same tile is dropped as a
	// repeat.
	GetMultiplayerServices().ResetLastSentCommand();
	Ok("player.walk_to(30, 31)");
	EXPECT_EQ(queued.size(), 2u) << "again in the next tick";
	Ok("player.walk_to(300, 20)");
	ASSERT_EQ(queued.size(), 3u);
	// Coordinates travel as single bytes: 300 - 256 = 44.
	EXPECT_EQ(queued[2].x, 44);
	EXPECT_NE(Error("player.walk_to(5.0, 3)"), "<no error>");
	EXPECT_EQ(queued.size(), 3u);

	// Carried out for the hero: a tile off the level does not move it, one on it does.
	Player &hero = arena.Hero();
	// From here on commands act on the hero. The earlier handler is kept and put back at the end,
	// because the setting outlives this test.
	const LocalCommandHandler previous = SetLocalCommandHandler(ApplyLocalPlayerCommand);
	const auto tile = hero.position.tile;
	for (const char *target : { "112, 20", "20, 112", "-1, 20" }) {
		// With the path cleared first, a -1 in the first step proves that the command started no
		// walk.
		ClearPlayerWalkPath(hero);
		Ok(std::string("player.walk_to(") + target + ")");
		EXPECT_EQ(hero._pWalkPath[0], -1) << target;
	}
	// The -1 was sent as its low byte, 255, which lies off the level and not on some other valid
	// tile.
	EXPECT_EQ(queued.back().x, 255);
	Ok("player.walk_to(" + std::to_string(tile.x + 2) + ", " + std::to_string(tile.y) + ")");
	EXPECT_NE(hero._pWalkPath[0], -1) << "a reachable tile starts a walk";
	SetLocalCommandHandler(previous);
}

TEST_F(PlayerScriptTest, AValueKeptPastItsGameRaisesAndNoGameMeansNoPlayer)
{
	Ok("kept = P");
	LuaGameClosed();
	// Taken after the game is closed, so the comparison covers just the walk call that follows.
	const size_t sent = GetMultiplayerServices().queuedCommands.size();
	Ok("assert(player.self() == nil) player.walk_to(30, 31)");
	EXPECT_EQ(GetMultiplayerServices().queuedCommands.size(), sent) << "no game: nothing sent";
	EXPECT_NE(Error("return kept.name").find("Player is no longer available"), std::string::npos) << Error("return kept.name");

	// The arena's hero is the same object as before, yet the old value stays refused. Validity
	// depends on the game a value was made in, not on whether its player still exists.
	LuaGameStart();
	for (const char *access : { "return kept.name", "return kept.position", "kept.characterLevel = 3", "kept:addItem(6)", "return kept.id" })
		EXPECT_NE(Error(access).find("no longer available"), std::string::npos) << access << ": " << Error(access);
	// Comparing an outdated value does not raise; it is simply unequal to the new one.
	Ok("assert(player.self().name == 'Arena' and kept ~= player.self())");
	EXPECT_EQ(arena.Hero()._pNumInv, 0);
}

TEST_F(PlayerScriptTest, MonstersShowTheirTileAndIndexReadOnly)
{
	Monster *first = arena.AddMonster({ 60, 60 });
	Monster *second = arena.AddMonster({ 62, 60 });
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	// Enough life that the three small hits below do not kill either monster.
	first->life = second->life = 64 * 100;
	// The handler keeps the monster values it is given, so they can be examined after the event is
	// over.
	Ok("seen = {} require('morvellianz.events').OnMonsterTakeDamage.add(function(monster) seen[#seen + 1] = monster end)");
	ApplyMonsterDamage(1, *first, 64);
	ApplyMonsterDamage(1, *first, 64);
	ApplyMonsterDamage(1, *second, 64);
	const std::string firstTile = std::to_string(first->position.tile.x) + " " + std::to_string(first->position.tile.y);
	Ok("assert(#seen == 3) m = seen[1] kept = m.position");
	// Each event hands over a value of its own, and equality goes by the monster it stands for.
	Ok("assert(seen[1] == seen[2] and seen[1] ~= seen[3])");
	Ok("assert(seen[1].id == seen[2].id and seen[1].id ~= seen[3].id)");
	Ok("assert(m.id == " + std::to_string(MonsterIndexOf(*first)) + " and seen[3].id == " + std::to_string(MonsterIndexOf(*second)) + ")");
	Ok("assert(kept.x .. ' ' .. kept.y == '" + firstTile + "')");

	// Moves the monster behind the script's back: the position read earlier must stay as it was,
	// while reading m.position again must show the new tile.
	first->position.tile.x += 1;
	Ok("assert(kept.x .. ' ' .. kept.y == '" + firstTile + "', 'a copy')");
	Ok("assert(m.position.x == " + std::to_string(first->position.tile.x) + ")");
	for (const char *write : { "m.position = kept", "m.id = 5" })
		EXPECT_NE(Error(write).find("cannot be written"), std::string::npos) << write;
	Ok("assert(m.id == " + std::to_string(MonsterIndexOf(*first)) + ")");

	// The documentation entries of both types.
	Ok(R"lua(
		assert(m.__sig_position == "Point" and m.__doc_position == "Monster's current position (readonly)" and m.__udt_position == 0)
		assert(m.__sig_id == "integer" and m.__doc_id == "Monster's unique ID (readonly)" and m.__udt_id == 0)
		local entries = {
			{ "name", "string", "Player's name (readonly)", 0 },
			{ "id", "integer", "Player's unique ID (readonly)", 0 },
			{ "position", "Point", "Player's current position (readonly)", 0 },
			{ "addExperience", "(experience: integer, monsterLevel: integer = nil)", "Adds experience to this player based on the current game mode", 2 },
			{ "characterLevel", "number", "Character level (writeable)", 1 },
			{ "addItem", "(itemId: integer, count: integer = 1)", "Add an item to the player's inventory", 2 },
			{ "hasItem", "(itemId: integer)", "Check if the player has an item with the given ID", 2 },
			{ "removeItem", "(itemId: integer, count: integer = 1)", "Remove an item from the player's inventory", 2 },
			{ "restoreFullLife", "()", "Restore player's HP to maximum", 2 },
			{ "restoreFullMana", "()", "Restore player's mana to maximum", 2 },
			{ "mana", "number", "Current mana (readonly)", 0 },
			{ "maxMana", "number", "Maximum mana (readonly)", 0 },
		}
		for _, e in ipairs(entries) do
			assert(P["__sig_" .. e[1]] == e[2], e[1])
			assert(P["__doc_" .. e[1]] == e[3], e[1])
			assert(P["__udt_" .. e[1]] == e[4], e[1])
		end
		assert(player.__sig_self == "()" and player.__doc_self == "The current player")
		assert(player.__sig_walk_to == "(x: integer, y: integer)" and player.__doc_walk_to == "Walk to the given coordinates")
	)lua");

	// Monster values are tied to the game just as player values are, although the monster itself
	// still stands in the arena.
	LuaGameClosed();
	EXPECT_NE(Error("return m.id").find("Monster is no longer available"), std::string::npos) << Error("return m.id");
}

} // namespace
} // namespace morvellian
