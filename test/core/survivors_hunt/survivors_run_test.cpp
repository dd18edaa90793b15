// A Survivors run on a small monster world: its end recorded once (victory, defeat, a failed profile
// write), the hit grace, the guardian's souls, the guardian's aim on a tie, the draft's cases as one table
// (soul pickup and the drafts it opens, gift eligibility, offers, refusals, evolutions, cooldowns and peer
// snapshots), and the HUD record.
#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "fixtures/datatree/text_files.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_combat.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_damage.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"

namespace morvellian {
namespace {

// Plays a solo Survivors run tick by tick with ProcessSurvivors and writes the run record's fields
// directly between ticks, so that late states such as a won fifth act are reached in a few lines.
// The first tick after the mode is switched on starts the run, which is why nearly every test
// begins with one. Tests share one run record and the hunter builds behind it; SetUp and TearDown
// switch the mode on and off around each test to begin afresh. Results are read from the record,
// from the player messages and from the profile file in a scratch folder.
class SurvivorsRunTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The profile state is process-wide, so what an earlier test loaded or counted has to go
		// before the run is installed. The golem type is added before the walker, which makes the
		// walker the second type, the index 1 that the spawns below pass.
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
		// The mode goes off while the services are still installed, because ending a run is their
		// work and may record the profile. The pointers are cleared next, and the profile state
		// last, since ending the run can have changed it.
		SetSurvivorsMode(false);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
		ResetSurvivorsProfileState();
	}
	static int CountMessages(const std::string &text)
	{
		// Compares the whole text, so a message that differs by one character counts as zero.
		// SetUp empties the list, which makes the count that of one test.
		return static_cast<int>(std::count_if(PlayerMessages.begin(), PlayerMessages.end(), [&](const PlayerMessageEntry &entry) { return entry.text == text; }));
	}
	// Has to name the very file the game writes, because the tests check for its existence, read
	// it, and block it with a folder of the same name.
	std::filesystem::path Profile() const { return prefPath.Folder() / "survivors-profile.dat"; }

	test::ScratchPrefPath prefPath;
	test::SampleMonsterWorld world;
	// Bound before SetUp installs the run and read again after the mode is switched off, so the
	// tests rely on the record staying at one address through both.
	SurvivorsRun &run = GetSurvivorsRun();
};

TEST_F(SurvivorsRunTest, ClearingActFiveWinsAndTheRunIsRecordedOnce)
{
	// A run that never ticked records nothing.
	SetSurvivorsMode(false);
	EXPECT_FALSE(std::filesystem::exists(Profile()));
	SetSurvivorsMode(true);

	// The first tick starts the run: it takes the tick rate from the game data (20 by default) and
	// enters the local hunter in slot 0.
	ProcessSurvivors();
	ASSERT_TRUE(run.started);
	EXPECT_EQ(run.tickRate, 20U);
	EXPECT_TRUE(run.hunters[0].inRun);
	// Acts count from zero, so 4 is the fifth and last. With a guardian both due and defeated, the
	// next tick treats the act as won: actsCleared goes from 4 to 5 while act stays at 4, because
	// no sixth act follows.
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
	// The whole file is kept, not just two counters, so a second recording that changed any value
	// in it would show in the last comparison.
	const std::string recorded = test::ReadText(Profile());
	EXPECT_EQ(GetSurvivorsProfile().victories, 1U);
	EXPECT_EQ(GetSurvivorsProfile().kills, 7U);
	// Ending it (twice) records nothing more.
	EXPECT_TRUE(SaveSurvivorsProgress());
	// The first call ends a run that is already recorded, the second finds the mode already off;
	// neither may add to the profile.
	SetSurvivorsMode(false);
	SetSurvivorsMode(false);
	EXPECT_EQ(test::ReadText(Profile()), recorded);
}

TEST_F(SurvivorsRunTest, AHunterWhoFellInAnActStandsAtTheNextOne)
{
	ProcessSurvivors();
	ASSERT_TRUE(run.started);
	Player &hero = *LocalPlayer();
	// The act is won while the hunter lies dead (in a co-op hunt the others fight on); the next act's level
	// is entered and its first tick starts the act.
	run.guardianDue = true;
	run.guardianDefeated = true;
	ProcessSurvivors();
	ASSERT_EQ(run.act, 1U);
	// Life, mode and the dead flag are set separately here, so the revival has to restore each of
	// them and not just the hit points.
	hero._pHitPoints = hero._pHPBase = 0;
	hero._pMode = PlayerModeDeath;
	LocalPlayerDeadFlag = true;
	// The level entry has to come before the tick: it is what makes that tick start act 2 and
	// stand the hunter up. The lone hunter is still dead when the tick begins, yet the run must
	// not end for it.
	OnSurvivorsLevelEntered();
	ProcessSurvivors();
	EXPECT_FALSE(run.runOver);
	EXPECT_EQ(hero._pHitPoints, hero._pMaxHP);
	EXPECT_EQ(hero._pMode, PlayerModeStand);
	EXPECT_FALSE(LocalPlayerDeadFlag);
}

TEST_F(SurvivorsRunTest, AFailedProfileWriteIsReportedOnceAndNotRetried)
{
	ProcessSurvivors();
	ASSERT_TRUE(run.started);
	// A folder where the profile file belongs: the profile cannot be written.
	std::filesystem::create_directory(Profile());
	const std::string message = "Survivors progress could not be saved. Check the Survivors Camp status.";
	// The failed write returns false but still sets progressSaved. The second call therefore
	// returns true without trying again, and ending the run adds no second message.
	EXPECT_FALSE(SaveSurvivorsProgress());
	EXPECT_TRUE(run.progressSaved);
	EXPECT_TRUE(SaveSurvivorsProgress());
	SetSurvivorsMode(false);
	EXPECT_EQ(CountMessages(message), 1);
	// The folder is empty, so a plain remove is enough, and it leaves the scratch folder without
	// the obstacle.
	std::filesystem::remove(Profile());
}

TEST_F(SurvivorsRunTest, AHitInTheGraceIsDropped)
{
	Player &hero = PlayerTable[0];
	EXPECT_TRUE(AllowSurvivorsHunterHit(hero)); // no run tick yet: every hit lands
	ProcessSurvivors();
	// This is not a mere question: a hit that is allowed opens the grace and marks the hero
	// invincible. Asking twice in one tick therefore gives true and then false.
	EXPECT_TRUE(AllowSurvivorsHunterHit(hero));
	EXPECT_TRUE(hero._pInvincible);
	const uint32_t hitAt = run.runTick;
	// With a grace of N ticks and a hit at tick T, hits are refused at T up to T + N - 1, and the
	// tick that reaches T + N clears the invincible mark. The loop ends only because
	// ProcessSurvivors advances runTick.
	while (run.runTick < hitAt + HitGraceTicks(20)) {
		EXPECT_FALSE(AllowSurvivorsHunterHit(hero)) << run.runTick;
		ProcessSurvivors();
	}
	EXPECT_FALSE(hero._pInvincible);
	EXPECT_TRUE(AllowSurvivorsHunterHit(hero));
}

TEST_F(SurvivorsRunTest, ThePlayerDamageRulesAskTheRunsGrace)
{
	// Checks the same grace through the real damage path, so it fails if ApplyPlayerDamage stops
	// asking the run. Life is held in 64ths of a point: a hit of 3 takes 192, and two hits that
	// land take 384.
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
	// The two souls hold 5 + 7 = 12. Slot 0 ends with 72, so the guardian itself is worth 60, and
	// slot 1 with 3 + 72 = 75: each hunter in the run gets the full sum, not a share of it.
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
	// An index of -1 means that there is no guardian, so its monster record can be used again
	// without being taken for one.
	EXPECT_EQ(run.actBoss, -1);
	EXPECT_TRUE(run.guardianDefeated);

	// Two hunters four tiles from the guardian's tile: slot 0 is aimed at.
	ResetPlayerTable(2);
	// The table was just rebuilt for two players, so the local player has to be set again before
	// anything asks for it.
	SetLocalPlayer(&PlayerTable[0]);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = CurrentLevel;
		player._pHitPoints = player._pMaxHP = 64 * 50;
	}
	PlayerTable[0].position.tile = { 34, 30 };
	PlayerTable[1].position.tile = { 26, 30 };
	EXPECT_EQ(NearestLivingHunterSlot({ 30, 30 }), 0);
	// Slot 0 is now five tiles away against four, so the nearer slot 1 wins. Without this step a
	// function that returned slot 0 for every input would pass.
	PlayerTable[0].position.tile = { 35, 30 };
	EXPECT_EQ(NearestLivingHunterSlot({ 30, 30 }), 1);
}

TEST_F(SurvivorsRunTest, AScaledMonsterHitsWithTheHuntsChanceAndStartsItsGoalAfresh)
{
	// Wave 6 of act 2 on Nightmare: both hit chances are the hunt's, (1 + 2 + 3) x 2 = 12, whatever its type's.
	ProcessSurvivors();
	Monster *monster = SpawnMonster({ 40, 40 }, 0, 1, true);
	ASSERT_NE(monster, nullptr);
	// A value other than zero, so that the reset to 0 by the scaling can be seen.
	monster->goalData1 = 77;
	run.act = 1;
	run.wave = 6;
	run.difficulty = 1;
	ScaleSurvivorsMonster(*monster, false, false, 1);
	const HuntMonsterScale scale = ScaleHuntMonster(false, false, 6, 1, 1, 1);
	EXPECT_EQ(scale.hitChance, 12);
	// The run is on difficulty 1, but 0 and 2 are asked for: a scaled monster's chance must not be
	// adjusted again for the difficulty that the caller passes.
	for (const int difficulty : { 0, 2 }) {
		EXPECT_EQ(GetMonsterHitChance(*monster, difficulty), 12) << difficulty;
		EXPECT_EQ(MonsterSpecialHitChance(*monster, difficulty), 12) << difficulty;
	}
	EXPECT_EQ(monster->minDamage, scale.damage);
	EXPECT_EQ(monster->goalData1, 0);
	// A monster of the same type that the hunt did not scale keeps its type's.
	Monster *plain = SpawnMonster({ 44, 40 }, 0, 1, true);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(GetMonsterHitChance(*plain, 0), MonsterHitChanceFrom(*plain, plain->data().toHit, 0));
	// Guards the checks above: if the type's own chance happened to be 12, they would pass without
	// any scaling.
	EXPECT_NE(GetMonsterHitChance(*plain, 0), 12) << "the type's chance is another";
}

TEST_F(SurvivorsRunTest, TheDraftsCases)
{
	// The cases run in order on one run and are not independent. The early ones use the build that
	// this tick began and the levels left by the case before; from the six-weapon case on, those
	// that need a known build call freshBuild first.
	ProcessSurvivors();
	// Null until freshBuild sets it, so a case that reads it, also through leaveOnlyFortitude or
	// has, must call freshBuild before.
	HunterBuildSnapshot *shared = nullptr;
	// A fresh build of a warrior (who starts with Sanctified Edge) in slot 0.
	auto freshBuild = [&] {
		Player &hero = PlayerTable[0];
		hero._pClass = 0;
		hero._pMaxHPBase = hero._pMaxHP = hero._pHPBase = hero._pHitPoints = 64 * 40;
		// Old builds are cleared before the new one begins, and the fixed seed 12345 makes its
		// draws repeat from run to run. The pointer is taken last, from the build that is then
		// selected.
		ResetAllHunterBuilds(0);
		BeginHunterBuild(hero, {}, 12345);
		shared = &SelectedHunterBuild().shared;
	};
	// Every gift ineligible but Fortitude: six weapons evolved, the other passives full.
	auto leaveOnlyFortitude = [&] {
		// Rank 6 is an evolved weapon, and six owned ones fill the slots, which shuts out the
		// other four. Passives end at 5; Fortitude is gift 13, entry 13 - 10 = 3 of the passives,
		// and is left one rank short.
		shared->weaponRanks = { 6, 6, 6, 6, 6, 6, 0, 0, 0, 0 };
		shared->passiveRanks.fill(5);
		shared->passiveRanks[13 - GiftFirstPassive] = 4;
	};
	auto has = [&](uint32_t id) { return std::find(shared->offers.begin(), shared->offers.end(), id) != shared->offers.end(); };
	struct Case {
		const char *what;
		std::function<void()> check;
	};
	const Case cases[] = {
		{ "pickup at range + 2, not + 3",
		    [&] {
		        const Point hero = { PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y };
		        // The pickup range is read from the selected build, so the slot is chosen before
		        // asking.
		        SelectHunterBuild(0);
		        const int range = static_cast<int>(GetSoulPickupRange());
		        // The larger of the two axis distances counts. With a range of 4, the first soul
		        // lies 7 tiles away and stays; the second lies 6 across and 1 down, counts as 6,
		        // and is taken.
		        run.souls = { { hero.x + range + 3, hero.y, 50 }, { hero.x - range - 2, hero.y + 1, 4 } };
		        CollectSouls();
		        ASSERT_EQ(run.souls.size(), 1U);
		        EXPECT_EQ(run.souls[0].value, 50);
		        EXPECT_EQ(run.hunters[0].soulExperience, 4U);
		        // Four souls are below the 8 that the first level needs, so no draft opens.
		        EXPECT_FALSE(IsSurvivorsDraftPending());
		    } },
		{ "a level-up's five attribute points stay within what the attributes can still take",
		    [&] {
		        const test::HeroTables tables; // the class limits
		        Player &hero = PlayerTable[0];
		        SelectHunterBuild(0);
		        const auto limit = [&](CharacterAttribute attribute) { return GetMaximumAttributeValue(hero, attribute); };
		        // Three points of room left to the class limits: three points, however many the level gives.
		        hero._pBaseStr = limit(CharacterAttribute::Strength) - 1;
		        hero._pBaseMag = limit(CharacterAttribute::Magic);
		        hero._pBaseDex = limit(CharacterAttribute::Dexterity) - 2;
		        hero._pBaseVit = limit(CharacterAttribute::Vitality);
		        hero._pStatPts = 0;
		        run.hunters[0].soulExperience = SoulLevelNeed(run.hunters[0].level);
		        CompleteLevelUp();
		        // The room is 1 + 0 + 2 + 0 = 3, which is less than the level's five points.
		        EXPECT_EQ(hero._pStatPts, 3);
		        // With room to spare the level gives five, up to 255.
		        hero._pBaseStr = hero._pBaseMag = hero._pBaseDex = hero._pBaseVit = 0;
		        CompleteLevelUp();
		        // The 3 unspent points count too: 3 + 5 = 8, unless the class limits leave less
		        // room.
		        EXPECT_EQ(hero._pStatPts, std::min(8, GezOzudadingAttributeRoom(hero)));
		        hero._pStatPts = 253;
		        CompleteLevelUp();
		        // 253 + 5 would be 258, so the points stop at 255.
		        EXPECT_EQ(hero._pStatPts, std::min(255, GezOzudadingAttributeRoom(hero)));
		    } },
		{ "souls for two levels give two drafts",
		    [&] {
		        // 8 + 13 souls: two levels; the second draft opens as soon as the first is taken.
		        run.hunters[0].level = 0;
		        run.hunters[0].soulExperience = 21;
		        // CollectSouls also opens drafts, even when nothing is picked up. The soul of 50
		        // left by the first case is still one tile out of reach, so the sum stays 21.
		        CollectSouls();
		        ASSERT_TRUE(IsSurvivorsDraftPending());
		        EXPECT_TRUE(IsSurvivorsPaused());
		        const uint32_t beforeTick = run.runTick;
		        ProcessSurvivors();
		        EXPECT_EQ(run.runTick, beforeTick); // a solo draft freezes the hunt
		        EXPECT_TRUE(SurvivorsDraftPick(0));
		        // The level rises when its draft is closed, by a pick or by a skip, and not when
		        // it opens. draftCount is already 2 here because the second draft has opened.
		        EXPECT_EQ(run.hunters[0].level, 1U);
		        EXPECT_TRUE(IsSurvivorsDraftPending());
		        EXPECT_EQ(run.hunters[0].draftCount, 2U);
		        EXPECT_TRUE(SurvivorsDraftSkip());
		        EXPECT_EQ(run.hunters[0].level, 2U);
		        EXPECT_EQ(run.hunters[0].soulExperience, 0U);
		        EXPECT_FALSE(IsSurvivorsDraftPending());
		        // With no draft open there is nothing to reroll, so the call is refused.
		        EXPECT_FALSE(SurvivorsDraftReroll());
		    } },
		{ "needs 8, 13, 64",
		    [] {
		        EXPECT_EQ(SoulLevelNeed(0), 8U);
		        EXPECT_EQ(SoulLevelNeed(1), 13U);
		        EXPECT_EQ(SoulLevelNeed(4), 29U);
		        EXPECT_EQ(SoulLevelNeed(10), 64U);
		        // The largest 32-bit level asks for the same need as level 1000: the need has
		        // stopped growing by then and does not wrap around.
		        EXPECT_EQ(SoulLevelNeed(UINT32_MAX), SoulLevelNeed(1000));
		    } },
		{ "six weapons, never a seventh",
		    [&] {
		        freshBuild();
		        // The owned ones below 5 and the passives still are eligible.
		        shared->weaponRanks = { 1, 2, 3, 4, 5, 6, 0, 0, 0, 0 };
		        // Ids 0 to 3 are owned below rank 5. Id 4 is at 5 but lacks its partner, id 5 is
		        // evolved, and ids 6 to 9 would be a seventh weapon. Ids 10 to 15 are the
		        // passives.
		        EXPECT_EQ(CollectEligibleGifts(), (std::vector<uint32_t> { 0, 1, 2, 3, 10, 11, 12, 13, 14, 15 }));
		        // One draw could miss a wrong offer by luck, so fifty are checked. Rites lie above
		        // the passives and pass the test as well.
		        for (int draw = 0; draw < 50; ++draw) {
			        DrawDraftOffers();
			        for (uint32_t offer : shared->offers)
				        EXPECT_TRUE(offer < 6 || offer >= GiftFirstPassive) << offer;
		        }
		    } },
		{ "evolution at rank 5 with the partner at 2",
		    [&] {
		        freshBuild();
		        shared->weaponRanks = { 1, 2, 3, 4, 5, 6, 0, 0, 0, 0 };
		        // Storm Ring's partner is Soul Reach.
		        shared->passiveRanks[PassiveSoulReach] = 1;
		        EXPECT_FALSE(IsGiftEligible(4));
		        shared->passiveRanks[PassiveSoulReach] = 2;
		        EXPECT_TRUE(IsGiftEligible(4));
		        // Written by hand to show three kinds of detail text at once: weapon 4 ready to
		        // evolve, the passive 12 that it depends on, and the rite 16.
		        shared->offers = { 4, 12, 16 };
		        const std::array<DraftCard, 3> cards = BuildDraftCards();
		        EXPECT_EQ(cards[0].name, "EYE OF THE STORM");
		        EXPECT_EQ(cards[0].description, "EVOLVE EYE OF THE STORM - adds 8 charged bolts");
		        EXPECT_EQ(cards[0].detail, "Evolution ready: Soul Reach II");
		        EXPECT_EQ(cards[1].detail, "Rank II evolves: Storm Ring");
		        EXPECT_EQ(cards[2].detail, "Repeatable rite. No weapon slot required.");
		        // The offers were not drawn, so the draft is marked open by hand before one is
		        // taken.
		        shared->draftOpen = 1;
		        EXPECT_TRUE(TakeDraftOffer(0));
		        EXPECT_EQ(shared->weaponRanks[4], 6U);
		        EXPECT_FALSE(IsGiftEligible(4));
		    } },
		{ "one eligible gift with Blood Rite and Life Rite",
		    [&] {
		        freshBuild();
		        leaveOnlyFortitude();
		        DrawDraftOffers();
		        // The order of the offers is random, so only the set is compared: gift 13 and two
		        // rites that fill the places left over.
		        std::array<uint32_t, 3> sorted = shared->offers;
		        std::sort(sorted.begin(), sorted.end());
		        EXPECT_EQ(sorted, (std::array<uint32_t, 3> { 13, 16, 17 }));
		    } },
		{ "a repeated reroll replaces offer 0",
		    [&] {
		        freshBuild();
		        leaveOnlyFortitude();
		        // A reroll that draws the same offers in the same order replaces offer 0 with one not among them
		        // (with Fortitude and two rites eligible, the third rite).
		        uint32_t seed = 1;
		        // The same three gifts come up in each draw, so two draws can differ only in their
		        // order, and a seed whose first two draws agree is soon found. That seed is then
		        // replayed, with RerollDraft making the second draw.
		        for (; seed < 10000; ++seed) {
			        SelectedHunterBuild().generator = seed;
			        DrawDraftOffers();
			        const std::array<uint32_t, 3> first = shared->offers;
			        DrawDraftOffers();
			        if (shared->offers == first)
				        break;
		        }
		        ASSERT_LT(seed, 10000U);
		        SelectedHunterBuild().generator = seed;
		        DrawDraftOffers();
		        const std::array<uint32_t, 3> before = shared->offers;
		        EXPECT_TRUE(RerollDraft());
		        EXPECT_EQ(shared->offers[0], GiftSoulRite);
		        EXPECT_EQ(shared->offers[1], before[1]);
		        EXPECT_EQ(shared->rerolls, 2U);
		    } },
		{ "refused banish, skip and reroll leave the draft open",
		    [&] {
		        freshBuild();
		        DrawDraftOffers();
		        // A rite comes first and two passives after it, so index 0 is an offer that can't
		        // be banished while index 1 is one that can.
		        shared->offers = { 16, 10, 11 };
		        const HunterBuildSnapshot before = *shared;
		        struct Refusal {
			        const char *what;
			        std::function<void()> arrange;
			        std::function<bool()> act;
		        };
		        const Refusal refusals[] = {
			        { "banish a rite", [] {}, [] { return BanishDraftOffer(0); } },
			        { "banish index 3", [] {}, [] { return BanishDraftOffer(3); } },
			        { "banish none left", [&] { shared->banishes = 0; }, [] { return BanishDraftOffer(1); } },
			        { "skip none left", [&] { shared->skips = 0; }, [] {
					     // SkipDraft's own result is not used; CanSkipDraft stands in for it and
					     // is false with no skips left.
					     SkipDraft();
					     return CanSkipDraft(); } },
			        { "reroll none left", [&] { shared->rerolls = 0; }, [] { return RerollDraft(); } },
			        { "take index 3", [] {}, [] { return TakeDraftOffer(3); } },
		        };
		        for (const Refusal &r : refusals) {
			        SCOPED_TRACE(r.what);
			        *shared = before;
			        r.arrange();
			        // Taken after the arrangement, so that a counter the case itself set to 0 is
			        // not mistaken for a change made by the refused action.
			        const HunterBuildSnapshot arranged = *shared;
			        EXPECT_FALSE(r.act());
			        EXPECT_EQ(shared->draftOpen, 1);
			        EXPECT_EQ(std::memcmp(shared, &arranged, sizeof(arranged)), 0);
		        }
		        *shared = before;
		        // The accepted counterpart: offer 1 is gift 10, which is marked as banished and
		        // replaced while the draft stays open.
		        EXPECT_TRUE(BanishDraftOffer(1));
		        EXPECT_EQ(shared->banished[10], 1);
		        EXPECT_FALSE(IsGiftEligible(10));
		        EXPECT_FALSE(has(10));
		        EXPECT_EQ(shared->draftOpen, 1);
		    } },
		{ "13 ticks for Ember, the 65 % cap, the 200 ms floor",
		    [] {
		        // Ember at rank 1 without Quickening: 630 ms, 13 ticks.
		        EXPECT_EQ(WeaponCooldownTicks(650, 1, 0, 20), 13U);
		        // 13 cooldown points alone reach the 65 % cap: 650 x 35 / 100 = 227 ms.
		        EXPECT_EQ(WeaponCooldownTicks(650, 0, 13, 20), WeaponCooldownTicks(650, 6, 20, 20));
		        // 1000 x 35 / 100 = 350 ms. A rate of 1000 is held at 120 ticks a second, so the
		        // result is 350 x 120 / 1000 = 42 ticks and not 350.
		        EXPECT_EQ(WeaponCooldownTicks(1000, 0, 13, 1000), 42U);
		        // The 200 ms floor: 4 ticks at 20 a second.
		        EXPECT_EQ(WeaponCooldownTicks(400, 6, 20, 20), 4U);
		        // A tick rate of zero still gives one tick, not a cooldown of none or a division
		        // by zero.
		        EXPECT_EQ(WeaponCooldownTicks(650, 1, 0, 0), 1U);
		        EXPECT_EQ(WeaponCooldownTicks(650, 1, 0, 500), WeaponCooldownTicks(650, 1, 0, 120));
		    } },
		{ "a snapshot with seven weapons refused",
		    [&] {
		        freshBuild();
		        HunterBuildSnapshot good = SnapshotHunterBuild();
		        // A valid build at its limit: six weapons, the last one evolved. Its rank 6 also
		        // serves as the sign, further down, of whether a snapshot was applied.
		        good.weaponRanks = { 1, 1, 1, 1, 1, 6, 0, 0, 0, 0 };
		        struct Spoil {
			        const char *what;
			        std::function<void(HunterBuildSnapshot &)> spoil;
		        };
		        const Spoil spoils[] = {
			        { "seven weapons", [](HunterBuildSnapshot &s) { s.weaponRanks[6] = 1; } },
			        { "rank 7", [](HunterBuildSnapshot &s) { s.weaponRanks[0] = 7; } },
			        { "rerolls 14", [](HunterBuildSnapshot &s) { s.rerolls = 14; } },
			        { "offer 20", [](HunterBuildSnapshot &s) { s.offers[2] = 20; } },
			        { "passive 6", [](HunterBuildSnapshot &s) { s.passiveRanks[1] = 6; } },
			        { "skips 3", [](HunterBuildSnapshot &s) { s.skips = 3; } },
		        };
		        for (const Spoil &c : spoils) {
			        SCOPED_TRACE(c.what);
			        // Each round spoils a new copy in one field, so a refusal has just one
			        // possible cause.
			        HunterBuildSnapshot bad = good;
			        c.spoil(bad);
			        EXPECT_FALSE(ApplyHunterBuild(1, bad));
			        // The refused snapshot holds rank 6 here; a zero in slot 1 shows that it was
			        // checked before being copied.
			        EXPECT_EQ(HunterBuildOf(1).shared.weaponRanks[5], 0U);
		        }
		        EXPECT_FALSE(ApplyHunterBuild(4, good));
		        // The unspoiled snapshot is accepted, so the refusals above came from the spoiled
		        // fields and, for slot 4, from the slot.
		        EXPECT_TRUE(ApplyHunterBuild(0, good));
		        EXPECT_EQ(HunterBuildOf(0).shared.weaponRanks[5], 6U);
		    } },
		{ "the weapon summary reads the local hunter's build",
		    [&] {
		        freshBuild();
		        SelectHunterBuild(LocalHunterSlot());
		        HunterBuildSnapshot &local = SelectedHunterBuild().shared;
		        local.weaponRanks = { 0, 2, 0, 0, 0, 0, 0, 0, 0, 6 };
		        // Weapons are listed by id and those of rank 0 left out. An evolved one is shown
		        // as VI with a star instead of a digit.
		        EXPECT_EQ(FormatSurvivorsWeaponSummary(), "Warbow 2 | Edge VI*");
		        local.weaponRanks[0] = 5;
		        EXPECT_EQ(FormatSurvivorsWeaponSummary(), "Ember 5 | Warbow 2 | Edge VI*");
		    } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A failed ASSERT inside a case leaves only that case's lambda, so the cases after it
		// still run.
		c.check();
	}
}

TEST_F(SurvivorsRunTest, ATickRateByteOfZeroIsOneAndAWaveChangeArmsASoulReaper)
{
	CurrentGameData.tickRate = 0;
	ProcessSurvivors();
	EXPECT_EQ(run.tickRate, 1U);
	// The rate is read when a run starts, so the mode is switched off and on to begin another run
	// with a rate of 20.
	SetSurvivorsMode(false);
	SetSurvivorsMode(true);
	CurrentGameData.tickRate = 20;
	ProcessSurvivors();
	EXPECT_EQ(run.tickRate, 20U);
	// One tick short of a minute: 1199 becomes 1200, which is 60 seconds at 20 ticks each, and
	// wave 2 begins.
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
	// The act clock stands at 1200 / 20 = 60 seconds, so a ring planned for second 50 is overdue.
	// Refused for lack of room, it is planned anew from the present second: 60 + 8 = 68.
	run.nextRingSecond = 50;
	run.actTick = 60 * 20;
	// The row wraps after 70, so the monsters share the tiles 20 to 89 of a single column.
	for (int y = 0; ActiveMonsterCount < HuntRingMonsterLimit; ++y)
		ASSERT_NE(SpawnMonster({ 90, 20 + y % 70 }, 0, 1, false), nullptr);
	ProcessEncircle();
	EXPECT_EQ(ActiveMonsterCount, HuntRingMonsterLimit);
	EXPECT_EQ(run.ringsThisAct, 0U);
	EXPECT_EQ(run.nextRingSecond, 68U) << "tried again 8 seconds later";
	// With room the ring forms around the hunter.
	DeleteMonsterList();
	// Monsters leave the active list through DeleteMonsterList once they are marked as finished,
	// so the last one is marked and removed until 100 are left.
	while (ActiveMonsterCount > 100) {
		Monsters[ActiveMonsters[ActiveMonsterCount - 1]].finished = 1;
		DeleteMonsterList();
	}
	// Second 60 is also the current second: a ring is due as soon as its second is reached.
	run.nextRingSecond = 60;
	ProcessEncircle();
	EXPECT_EQ(run.ringsThisAct, 1U);
	EXPECT_GT(ActiveMonsterCount, 100U);
	EXPECT_GE(run.nextRingSecond, 60U + 45U);
}

TEST_F(SurvivorsRunTest, TheHudGivesTheRunsActSecondsKillsAndLevel)
{
	ProcessSurvivors();
	// The record counts acts from zero and the HUD from one, so 2 is shown as 3. The times are
	// ticks divided by the rate of 20: 1500 gives 75 and 12000 gives 600.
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
