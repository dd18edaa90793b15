// The autonomous playtest on the sample monster world with a clock of its own: the switch's values, the
// exact start line, a record every 10 seconds with its fields in order, damage and gift lines, one
// "abandoned" line for a run left early, one "finished" and no "abandoned" for a won run, the pause option
// restored, and the gift scores.
#include "survivors_hunt/survivors_playtest.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_population.hpp"
#include "multiplayer/game_data.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {
namespace {

// Shared by all tests in this file. It moves only in Play, and SetUp sets it back to 5000.
uint64_t Now = 0;

uint64_t FakeClock()
{
	return Now;
}

std::vector<std::string> ReadLines(const std::filesystem::path &path)
{
	std::vector<std::string> lines;
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// An ordered_json keeps its keys in the order they stand in the line, so comparing this list
// checks the field order too. A plain json would sort them.
std::vector<std::string> Keys(const nlohmann::ordered_json &object)
{
	std::vector<std::string> keys;
	for (const auto &item : object.items())
		keys.push_back(item.key());
	return keys;
}

const std::vector<std::string> RecordKeys { "kind", "wall_ms", "sim_seconds", "tick_rate", "class_id", "act", "act_seconds", "hp", "max_hp",
	"level", "kills", "monsters", "souls", "x", "y", "boss", "victory" };
constexpr const char *StartLine = R"({"kind":"native_production_playtest","clock":"real_time","cheats":false})";

class SurvivorsPlaytestTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetSurvivorsProfileState();
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		ASSERT_TRUE(AddMonsterType(test::SampleMonster::Walker, PlacementScatter).has_value());
		ReserveGolemRecords();
		CurrentGameData = GameData {};
		CurrentGameData.gameSeed = { 11, 22, 0, 0 };
		// The former clock is kept so that TearDown can put it back.
		previousClock_ = SetSurvivorsPlaytestClock(FakeClock);
		// A start other than 0 shows that wall_ms counts from the beginning of the playtest: the
		// first record has to say 0, not 5000.
		Now = 5000;
		log = prefPath.Folder() / "playtest.jsonl";
		setenv("SKARVENDEL_SURVIVORS_PLAYTEST", "1", 1);
		setenv("SKARVENDEL_SURVIVORS_PLAYTEST_LOG", log.c_str(), 1);
		// Set to true first, so that the playtest switching it off and restoring it can both be
		// seen.
		OptionsInstance().Gameplay.pauseOnFocusLoss.SetValue(true);
		InstallSurvivorsRun();
		// The mode goes on last, after the clock, the variables and the services are in place.
		SetSurvivorsMode(true);
	}
	void TearDown() override
	{
		SetSurvivorsMode(false);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
		SetSurvivorsPlaytestClock(previousClock_);
		unsetenv("SKARVENDEL_SURVIVORS_PLAYTEST");
		unsetenv("SKARVENDEL_SURVIVORS_PLAYTEST_LOG");
		ResetSurvivorsProfileState();
	}

	/// One game loop pass and, every 50 ms of the clock, one run tick.
	void Play(uint64_t milliseconds)
	{
		// The clock moves after each pass, so Play(60'000) makes 1200 passes and the last one sees
		// 59,950 ms. A length that is no multiple of 50 is rounded up to a whole pass.
		for (uint64_t t = 0; t < milliseconds; t += 50) {
			GetSurvivorsServices().SurvivorsFrameUpdate();
			ProcessSurvivors();
			Now += 50;
		}
	}

	test::ScratchPrefPath prefPath;
	test::HeroTables tables; // the class limits a level-up's attribute points keep to
	test::SampleMonsterWorld world;
	// A reference to the run itself, so what a test writes here is what the next pass works on.
	SurvivorsRun &run = GetSurvivorsRun();
	std::filesystem::path log;
	PlaytestClock previousClock_ = nullptr;
};

TEST_F(SurvivorsPlaytestTest, OnlyTheValueOneAndANonEmptyPathTurnItOn)
{
	struct Case {
		const char *on;
		const char *path;
		bool enabled;
	};
	// The cases keep bare pointers into this string, so it has to outlive the loop.
	const std::string path = log.string();
	for (const Case &c : { Case { "true", path.c_str(), false }, Case { "01", path.c_str(), false }, Case { "1", "", false },
	         Case { "1", nullptr, false }, Case { "1", path.c_str(), true } }) {
		// Every case starts with the mode off and no log file, then sets the variables and
		// switches the mode on again. A log found afterwards therefore comes from this case and
		// not from the one before.
		SetSurvivorsMode(false);
		std::filesystem::remove(log);
		setenv("SKARVENDEL_SURVIVORS_PLAYTEST", c.on, 1);
		// A null path means the variable is missing, which is a different case from an empty
		// value, and setenv can't express it.
		if (c.path == nullptr)
			unsetenv("SKARVENDEL_SURVIVORS_PLAYTEST_LOG");
		else
			setenv("SKARVENDEL_SURVIVORS_PLAYTEST_LOG", c.path, 1);
		SetSurvivorsMode(true);
		Play(100);
		EXPECT_EQ(InitSurvivorsPlaytest(), c.enabled) << c.on << " " << (c.path == nullptr ? "(unset)" : c.path);
		EXPECT_EQ(std::filesystem::exists(log), c.enabled) << c.on;
		EXPECT_EQ(*OptionsInstance().Gameplay.pauseOnFocusLoss, !c.enabled);
	}
}

TEST_F(SurvivorsPlaytestTest, ASixtySecondRunLogsRecordsEveryTenSecondsAndIsAbandonedOnce)
{
	Play(60'000);
	ASSERT_TRUE(run.started);
	Player &hero = *LocalPlayer();
	// A hit between two passes, then a draft for the playtest to choose from.
	hero._pHitPoints -= 3 * 64;
	// This pass is the first to see the clock 60,000 ms after the start, so it writes the seventh
	// record as well as the damage line.
	Play(50);
	// More than 67508, the highest need the overlay's tests show, so a draft is due at any level.
	// One pass follows, which is why one gift line is expected.
	run.hunters[LocalHunterSlot()].soulExperience = 100000;
	OpenDraftIfDue();
	ASSERT_TRUE(run.hunters[LocalHunterSlot()].draftOpen);
	Play(50);
	EXPECT_FALSE(*OptionsInstance().Gameplay.pauseOnFocusLoss) << "switched off during the playtest";
	// Leaving the mode writes the "abandoned" line, so the log is read only after this.
	SetSurvivorsMode(false);
	EXPECT_TRUE(*OptionsInstance().Gameplay.pauseOnFocusLoss) << "restored after the run";

	const std::vector<std::string> lines = ReadLines(log);
	ASSERT_GE(lines.size(), 3U);
	EXPECT_EQ(lines.front(), StartLine);
	std::vector<int64_t> wall;
	int damage = 0;
	int gifts = 0;
	int abandoned = 0;
	for (const std::string &line : lines) {
		const nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
		const std::string kind = object["kind"];
		if (kind == "tick") {
			EXPECT_EQ(Keys(object), RecordKeys);
			wall.push_back(object["wall_ms"]);
			EXPECT_EQ(object["tick_rate"], 20);
			EXPECT_EQ(object["act"], 1);
		} else if (kind == "damage") {
			EXPECT_EQ(Keys(object), (std::vector<std::string> { "kind", "sim_seconds", "before_fp", "after_fp", "missiles" }));
			// Life is logged in the same units as _pHitPoints, so the hit of 3 * 64 appears as a
			// difference of 192.
			EXPECT_EQ(object["before_fp"].get<int>() - object["after_fp"].get<int>(), 3 * 64);
			++damage;
		} else if (kind == "gift") {
			EXPECT_EQ(Keys(object), (std::vector<std::string> { "kind", "sim_seconds", "choice", "item", "level" }));
			++gifts;
		} else if (kind == "abandoned") {
			EXPECT_EQ(Keys(object), (std::vector<std::string> { "kind", "sim_seconds" }));
			// 1200 + 1 + 1 passes at 20 ticks a second are 60.1 seconds, logged as 60.
			EXPECT_EQ(object["sim_seconds"], 60);
			// Comparing addresses shows that this is the last line itself and not an equal one
			// earlier. It works because the loop takes each line by reference.
			EXPECT_EQ(&line, &lines.back());
			++abandoned;
		} else {
			EXPECT_EQ(kind, "native_production_playtest");
		}
	}
	EXPECT_EQ(wall, (std::vector<int64_t> { 0, 10'000, 20'000, 30'000, 40'000, 50'000, 60'000 }));
	EXPECT_EQ(damage, 1);
	EXPECT_EQ(gifts, 1);
	EXPECT_EQ(abandoned, 1);
}

TEST_F(SurvivorsPlaytestTest, AWonRunLogsFinishedOnceAndNeverAbandoned)
{
	Play(1000);
	// The fourth act is set up as cleared with its guardian beaten, so the passes that follow turn
	// the run into a victory.
	run.act = 4;
	run.actsCleared = 4;
	run.guardianDue = true;
	run.guardianDefeated = true;
	// 25 seconds would bring records at 10 and 20 seconds if the run still counted, so the single
	// "tick" below shows that logging ends with the win.
	Play(25'000);
	ASSERT_TRUE(run.victory);
	SetSurvivorsMode(false);
	const std::vector<std::string> lines = ReadLines(log);
	std::vector<std::string> kinds;
	for (const std::string &line : lines)
		kinds.push_back(nlohmann::json::parse(line)["kind"]);
	// The end panel stands for 25 s without anyone leaving it: one "finished" line, at once.
	EXPECT_EQ(kinds, (std::vector<std::string> { "native_production_playtest", "tick", "finished" }));
	EXPECT_EQ(nlohmann::json::parse(lines[2])["victory"], 1);
}

TEST(SurvivorsPlaytestGifts, ScoresFavourHighRanksAndLifeWhenLow)
{
	struct Case {
		int32_t id, rank, life, maxLife;
		uint32_t act;
		int score;
	};
	// Gift 13 shows how life and act count: 65 at 4000 of 5000 life, 65 + 90 = 155 with the same
	// life in act 1, and 215 at 40 of 100. Ids 16 and -1 both score 30, so an id below the range
	// still gets a score.
	for (const Case &c : { Case { 0, 0, 100, 100, 0, 70 }, Case { 2, 1, 100, 100, 0, 104 }, Case { 1, 5, 100, 100, 0, 195 }, Case { 10, 2, 100, 100, 0, 50 },
	         Case { 13, 0, 40, 100, 0, 215 }, Case { 13, 0, 4000, 5000, 0, 65 }, Case { 13, 0, 4000, 5000, 1, 155 }, Case { 14, 1, 40, 100, 0, 155 }, Case { 16, 0, 1, 1, 0, 30 },
	         Case { -1, 0, 1, 1, 0, 30 } }) {
		EXPECT_EQ(ScorePlaytestGift(c.id, c.rank, c.life, c.maxLife, c.act), c.score) << c.id << " rank " << c.rank;
	}
	// The result is an index into the list, not a score: 104 stands at 1 and 2, and 1 is returned.
	EXPECT_EQ(ChoosePlaytestOffer({ 70, 104, 104 }), 1) << "a tie goes to the earlier offer";
	EXPECT_EQ(ChoosePlaytestOffer({ 30, 30, 30 }), 0);
	EXPECT_EQ(ChoosePlaytestOffer({ 1, 2, 3 }), 2);
}

} // namespace
} // namespace morvellian
