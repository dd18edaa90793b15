// A Survivors run on a small monster world: its end recorded once (victory, defeat, a failed profile
// write), the hit grace, the guardian's souls, the guardian's aim on a tie, soul pickup and the drafts it
// opens, and the HUD record.
#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "fixtures/datatree/text_files.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "players/player_damage.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"

namespace morvellian {
namespace {

class SurvivorsRunTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetSurvivorsProfileState();
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		ASSERT_TRUE(AddMonsterType(test::SampleMonster::Walker, PlacementScatter).has_value());
		CurrentGameData = GameData {};
		CurrentGameData.gameSeed = { 11, 22, 0, 0 };
		ClearPlayerMessages();
		InstallSurvivorsRun();
		SetSurvivorsMode(true);
	}
	void TearDown() override
	{
		SetSurvivorsMode(false);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
		ResetSurvivorsProfileState();
	}
	static int CountMessages(const std::string &text)
	{
		return static_cast<int>(std::count_if(PlayerMessages.begin(), PlayerMessages.end(), [&](const PlayerMessageEntry &entry) { return entry.text == text; }));
	}
	std::filesystem::path Profile() const { return prefPath.Folder() / "survivors-profile.dat"; }

	test::ScratchPrefPath prefPath;
	test::SampleMonsterWorld world;
	SurvivorsRun &run = GetSurvivorsRun();
};

TEST_F(SurvivorsRunTest, ClearingActFiveWinsAndTheRunIsRecordedOnce)
{
	// A run that never ticked records nothing.
	SetSurvivorsMode(false);
	EXPECT_FALSE(std::filesystem::exists(Profile()));
	SetSurvivorsMode(true);

	ProcessSurvivors();
	ASSERT_TRUE(run.started);
	EXPECT_EQ(run.tickRate, 20U);
	EXPECT_TRUE(run.hunters[0].inRun);
	run.act = 4;
	run.actsCleared = 4;
	run.guardianDue = true;
	run.guardianDefeated = true;
	run.kills = 7;
	ProcessSurvivors();
	EXPECT_TRUE(run.victory);
	EXPECT_TRUE(run.runOver);
	EXPECT_EQ(run.act, 4U);
	EXPECT_EQ(run.actsCleared, 5U);
	EXPECT_TRUE(IsSurvivorsPaused());
	ASSERT_TRUE(std::filesystem::exists(Profile()));
	const std::string recorded = test::ReadText(Profile());
	EXPECT_EQ(GetSurvivorsProfile().victories, 1U);
	EXPECT_EQ(GetSurvivorsProfile().kills, 7U);
	// Ending it (twice) records nothing more.
	EXPECT_TRUE(SaveSurvivorsProgress());
	SetSurvivorsMode(false);
	SetSurvivorsMode(false);
	EXPECT_EQ(test::ReadText(Profile()), recorded);
}

TEST_F(SurvivorsRunTest, AFailedProfileWriteIsReportedOnceAndNotRetried)
{
	ProcessSurvivors();
	ASSERT_TRUE(run.started);
	// A folder where the profile file belongs: the profile cannot be written.
	std::filesystem::create_directory(Profile());
	const std::string message = "Survivors progress could not be saved. Check the Survivors Camp status.";
	EXPECT_FALSE(SaveSurvivorsProgress());
	EXPECT_TRUE(run.progressSaved);
	EXPECT_TRUE(SaveSurvivorsProgress());
	SetSurvivorsMode(false);
	EXPECT_EQ(CountMessages(message), 1);
	std::filesystem::remove(Profile());
}

TEST_F(SurvivorsRunTest, AHitInTheGraceIsDropped)
{
	Player &hero = PlayerTable[0];
	EXPECT_TRUE(AllowSurvivorsHunterHit(hero)); // no run tick yet: every hit lands
	ProcessSurvivors();
	EXPECT_TRUE(AllowSurvivorsHunterHit(hero));
	EXPECT_TRUE(hero._pInvincible);
	const uint32_t hitAt = run.runTick;
	while (run.runTick < hitAt + HitGraceTicks(20)) {
		EXPECT_FALSE(AllowSurvivorsHunterHit(hero)) << run.runTick;
		ProcessSurvivors();
	}
	EXPECT_FALSE(hero._pInvincible);
	EXPECT_TRUE(AllowSurvivorsHunterHit(hero));
}

TEST_F(SurvivorsRunTest, ThePlayerDamageRulesAskTheRunsGrace)
{
	Player &hero = PlayerTable[0];
	ProcessSurvivors();
	const int32_t life = hero._pHitPoints;
	ApplyPlayerDamage(0, hero, 3, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(hero._pHitPoints, life - 64 * 3);
	ApplyPlayerDamage(0, hero, 3, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(hero._pHitPoints, life - 64 * 3) << "the second hit falls in the grace";
	for (uint32_t tick = 0; tick < HitGraceTicks(20); ++tick)
		ProcessSurvivors();
	ApplyPlayerDamage(0, hero, 3, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(hero._pHitPoints, life - 64 * 6);
}

TEST_F(SurvivorsRunTest, TheGuardianPaysEverySoulAtOnceAndAimsAtTheLowerSlotOnATie)
{
	ProcessSurvivors();
	run.souls = { { 80, 80, 5 }, { 81, 80, 7 } };
	Monster *guardian = SpawnMonster({ 40, 40 }, 0, 1, true);
	ASSERT_NE(guardian, nullptr);
	run.actBoss = static_cast<int32_t>(MonsterIndexOf(*guardian));
	run.hunters[1].inRun = true;
	run.hunters[1].soulExperience = 3;
	guardian->life = 0;
	ProcessSurvivorsDeaths();
	EXPECT_TRUE(run.souls.empty());
	EXPECT_EQ(run.hunters[0].soulExperience, 72U);
	EXPECT_EQ(run.hunters[1].soulExperience, 75U);
	EXPECT_EQ(run.bossesDefeated, 1U);
	EXPECT_EQ(run.actBoss, -1);
	EXPECT_TRUE(run.guardianDefeated);

	// Two hunters four tiles from the guardian's tile: slot 0 is aimed at.
	ResetPlayerTable(2);
	SetLocalPlayer(&PlayerTable[0]);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = CurrentLevel;
		player._pHitPoints = player._pMaxHP = 64 * 50;
	}
	PlayerTable[0].position.tile = { 34, 30 };
	PlayerTable[1].position.tile = { 26, 30 };
	EXPECT_EQ(NearestLivingHunterSlot({ 30, 30 }), 0);
	PlayerTable[0].position.tile = { 35, 30 };
	EXPECT_EQ(NearestLivingHunterSlot({ 30, 30 }), 1);
}

TEST_F(SurvivorsRunTest, SoulsAtRangePlusTwoAreTakenAndTwoLevelsOpenTwoDrafts)
{
	ProcessSurvivors();
	const Point hero = { PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y };
	SelectHunterBuild(0);
	const int range = static_cast<int>(GetSoulPickupRange());
	run.souls = { { hero.x + range + 3, hero.y, 50 }, { hero.x - range - 2, hero.y + 1, 4 } };
	CollectSouls();
	ASSERT_EQ(run.souls.size(), 1U);
	EXPECT_EQ(run.souls[0].value, 50);
	EXPECT_EQ(run.hunters[0].soulExperience, 4U);
	EXPECT_FALSE(IsSurvivorsDraftPending());

	// 8 + 13 souls: two levels; the second draft opens as soon as the first is taken.
	run.hunters[0].level = 0;
	run.hunters[0].soulExperience = 21;
	CollectSouls();
	ASSERT_TRUE(IsSurvivorsDraftPending());
	EXPECT_TRUE(IsSurvivorsPaused());
	const uint32_t beforeTick = run.runTick;
	ProcessSurvivors();
	EXPECT_EQ(run.runTick, beforeTick); // a solo draft freezes the hunt
	EXPECT_TRUE(SurvivorsDraftPick(0));
	EXPECT_EQ(run.hunters[0].level, 1U);
	EXPECT_TRUE(IsSurvivorsDraftPending());
	EXPECT_EQ(run.hunters[0].draftCount, 2U);
	EXPECT_TRUE(SurvivorsDraftSkip());
	EXPECT_EQ(run.hunters[0].level, 2U);
	EXPECT_EQ(run.hunters[0].soulExperience, 0U);
	EXPECT_FALSE(IsSurvivorsDraftPending());
	EXPECT_FALSE(SurvivorsDraftReroll());
}

TEST_F(SurvivorsRunTest, ATickRateByteOfZeroIsOneAndAWaveChangeArmsASoulReaper)
{
	CurrentGameData.tickRate = 0;
	ProcessSurvivors();
	EXPECT_EQ(run.tickRate, 1U);
	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	CurrentGameData.tickRate = 20;
	ProcessSurvivors();
	EXPECT_EQ(run.tickRate, 20U);
	run.actTick = 60 * 20 - 1;
	run.soulReaperPending = false;
	run.monsterCounted.fill(true);
	ProcessSurvivors();
	EXPECT_EQ(run.wave, 2U);
	// Armed at the wave change; the tick's own spawns may already have used it.
	EXPECT_TRUE(run.soulReaperPending || run.soulReaper >= 0);
}

TEST_F(SurvivorsRunTest, NoRingFormsWith176ActiveMonsters)
{
	ProcessSurvivors();
	run.ringAct = 0;
	run.nextRingSecond = 50;
	run.actTick = 60 * 20;
	for (int y = 0; ActiveMonsterCount < HuntRingMonsterLimit; ++y)
		ASSERT_NE(SpawnMonster({ 90, 20 + y % 70 }, 0, 1, false), nullptr);
	ProcessEncircle();
	EXPECT_EQ(ActiveMonsterCount, HuntRingMonsterLimit);
	EXPECT_EQ(run.ringsThisAct, 0U);
	EXPECT_EQ(run.nextRingSecond, 68U) << "tried again 8 seconds later";
	// With room the ring forms around the hunter.
	DeleteMonsterList();
	while (ActiveMonsterCount > 100) {
		Monsters[ActiveMonsters[ActiveMonsterCount - 1]].finished = 1;
		DeleteMonsterList();
	}
	run.nextRingSecond = 60;
	ProcessEncircle();
	EXPECT_EQ(run.ringsThisAct, 1U);
	EXPECT_GT(ActiveMonsterCount, 100U);
	EXPECT_GE(run.nextRingSecond, 60U + 45U);
}

TEST_F(SurvivorsRunTest, TheHudGivesTheRunsActSecondsKillsAndLevel)
{
	ProcessSurvivors();
	run.act = 2;
	run.actTick = 20 * 75;
	run.runTick = 20 * 600;
	run.kills = 42;
	run.hunters[0].level = 6;
	const SurvivorsHud hud = FillSurvivorsHud();
	EXPECT_EQ(hud.act, 3);
	EXPECT_EQ(hud.actSeconds, 75);
	EXPECT_EQ(hud.runSeconds, 600);
	EXPECT_EQ(hud.kills, 42);
	EXPECT_EQ(hud.hunterLevel, 6);
}

} // namespace
} // namespace morvellian
