// The script events of play as the damage and experience code fires them: their arguments, the cases
// that fire nothing, and handlers that raise or return values without changing what the core applies.
#include <string>

#include <gtest/gtest.h>

#include "core/lua_fixture.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "players/player_damage.hpp"
#include "players/player_experience.hpp"

namespace morvellian {
namespace {

/// The arena with a started runtime whose handlers write what they receive to the global `got`.
class ScriptEventsTest : public ::testing::Test {
protected:
	// The runtime starts before the script runs, since the script registers its handlers in that
	// runtime. What it writes to `shared` is read back later as plain globals (`got`, `last`).
	void SetUp() override
	{
		LuaInitialize();
		// Each entry holds the event's name, the Lua type of its first argument and the remaining
		// arguments joined by spaces, such as "damage userdata 202 2". The first argument itself
		// is kept in `shared.last`.
		ASSERT_TRUE(test::LuaFolder::KeptSandbox(R"lua(
			local events = require("morvellianz.events")
			shared.got = {}
			local function record(name)
				return function(value, ...)
					shared.got[#shared.got + 1] = name .. " " .. type(value) .. " " .. table.concat({ ... }, " ")
					shared.last = value
				end
			end
			events.OnPlayerTakeDamage.add(record("damage"))
			events.OnPlayerGainExperience.add(record("experience"))
			events.OnMonsterTakeDamage.add(record("monster"))
		)lua"));
	}
	/// What the handlers received since the last call.
	std::string Got()
	{
		// Joining and emptying happen in one chunk, so a call reports just the events since the
		// previous one, and an empty string means that nothing fired.
		const auto result = test::LuaFolder::Global("seen = table.concat(got, '; ') got = {}");
		EXPECT_TRUE(result.has_value()) << result.error();
		lua_State *L = LuaState();
		// The guard restores the Lua stack on leaving, after the returned std::string has copied
		// the characters that lua_tostring points to.
		const luabind::stack_guard guard(L);
		lua_getglobal(L, "seen");
		return lua_tostring(L, -1);
	}

	// Declared before the arena, so it is built first and destroyed last.
	test::LuaFolder folder { "play-events" };
	test::Arena arena;
};

TEST_F(ScriptEventsTest, PlayerDamageArrivesInSixtyFourthsOnlyForTheLocalPlayerWhoCanTakeIt)
{
	Player &hero = arena.Hero();
	// Life is counted in sixty-fourths: 6400 is 100 points.
	hero._pHitPoints = hero._pHPBase = hero._pMaxHP = hero._pMaxHPBase = 6400;
	// 3 whole points and 10 sixty-fourths make 3 * 64 + 10 = 202. The handler gets that sum and
	// then the first argument, 2.
	ApplyPlayerDamage(2, hero, 3, 0, 10, DeathReason::MonsterOrTrap);
	EXPECT_EQ(Got(), "damage userdata 202 2");
	EXPECT_EQ(hero._pHitPoints, 6400 - 202);
	ApplyPlayerDamage(0, hero, 0, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(Got(), "damage userdata 0 0") << "a damage of 0 fires too";

	hero._pHitPoints = 0;
	ApplyPlayerDamage(0, hero, 5, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(Got(), "") << "dead in the dungeon: nothing";
	// Level 0 is the town. Life is still 0 here, so the level alone makes the difference from the
	// case before.
	hero.plrlevel = 0;
	ApplyPlayerDamage(0, hero, 0, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(Got(), "damage userdata 0 0") << "in the town even at zero life";

	// Without a local player the event is skipped but the damage still applies: 5 points take 320
	// off 6400.
	SetLocalPlayer(nullptr);
	hero._pHitPoints = 6400;
	ApplyPlayerDamage(0, hero, 5, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(Got(), "") << "a player that is not the local one: nothing";
	EXPECT_EQ(hero._pHitPoints, 6400 - 5 * 64);
	SetLocalPlayer(&hero);
}

TEST_F(ScriptEventsTest, ExperienceArrivesAsTheScaledGainAndHandlersChangeNothing)
{
	Player &hero = arena.Hero();
	hero._pExperience = 0;
	hero._pLevel = 1;
	// This handler runs beside the recording one and returns a hundred times the gain, which would
	// show in the hero's experience if results were used.
	ASSERT_TRUE(test::LuaFolder::KeptSandbox(
	    "require('morvellianz.events').OnPlayerGainExperience.add(function(player, gain) return gain * 100 end)"));
	// The last argument scales the gain: -10 brings 100 down to 0, while 0 leaves it whole.
	AddPlayerExperience(hero, 100, -10);
	EXPECT_EQ(Got(), "experience userdata 0") << "a gain scaled to 0 fires with 0";
	AddPlayerExperience(hero, 100, 0);
	EXPECT_EQ(Got(), "experience userdata 100");
	EXPECT_EQ(hero._pExperience, 100u) << "the handler's result is dropped";
	ASSERT_TRUE(test::LuaFolder::Global("assert(last == last and type(last) == 'userdata')"));
}

TEST_F(ScriptEventsTest, AMonsterLosesExactlyTheDamageWhateverItsHandlersDo)
{
	Monster *monster = arena.AddMonster({ 60, 60 });
	ASSERT_NE(monster, nullptr);
	monster->life = 64 * 100;
	// The recording handler was added first, then these two. The second can set `same` only if the
	// error raised by the first does not stop the remaining handlers.
	ASSERT_TRUE(test::LuaFolder::KeptSandbox(R"lua(
		local events = require("morvellianz.events")
		events.OnMonsterTakeDamage.add(function(monster, damage) shared.before = monster; error("handler broke") end)
		events.OnMonsterTakeDamage.add(function(monster) shared.same = (monster == shared.before) end)
	)lua"));
	// The log must exist before the damage is applied to catch the handler's error.
	test::ScriptLog log;
	// The 650 is already in sixty-fourths and is not scaled again: 6400 - 650 leaves 5750.
	ApplyMonsterDamage(1, *monster, 650);
	EXPECT_EQ(Got(), "monster userdata 650 1");
	EXPECT_EQ(monster->life, 64 * 100 - 650);
	ASSERT_EQ(log.Containing("handler broke").size(), 1u);
	// The 3 is the line within the script: the text starts with a line break, so the handler that
	// raises stands on its third line.
	EXPECT_TRUE(log.Containing("handler broke")[0].starts_with("Lua error: test:3: handler broke")) << log.Containing("handler broke")[0];
	ASSERT_TRUE(test::LuaFolder::Global("assert(same == true, 'the values of one monster are equal')"));
}

} // namespace
} // namespace morvellian
