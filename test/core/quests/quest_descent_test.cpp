#include "quest_descent.hpp"

#include <gtest/gtest.h>

#include "world/quest_data.hpp"

namespace morvellian {
namespace {

using nlohmann::json;

const json *Step(const json &steps, const std::string &name)
{
	for (const json &step : steps) {
		if (step["step"] == name)
			return &step;
	}
	return nullptr;
}

int State(const json &step, int quest)
{
	return step["quests"][quest][0].get<int>();
}

TEST(QuestDescentTest, QuestStatesAndPortalsFollowTheDescent)
{
	const json steps = test::RunQuestDescent();
	ASSERT_FALSE(steps.empty());
	const json &start = steps[0];
	// The level-15 seed of the fixed table removed one quest of each pool.
	const std::vector<std::vector<int>> pools { { Q_SKELKING, Q_PWATER }, { Q_BUTCHER, Q_LTBANNER, Q_GARBUD }, { Q_BLIND, Q_ROCK, Q_BLOOD },
		{ Q_MUSHROOM, Q_DUVE, Q_ANVIL }, { Q_VEIL, Q_WARLORD } };
	for (const std::vector<int> &pool : pools) {
		int removed = 0;
		for (const int quest : pool)
			removed += State(start, quest) == QuestNotAvailable ? 1 : 0;
		EXPECT_EQ(removed, 1);
	}
	const auto present = [&](int quest) { return State(start, quest) != QuestNotAvailable; };

	// Entering a level activates the quests whose range it is in; a kill ends its quest.
	const struct {
		std::string step;
		int quest;
		int state; ///< when the quest is in the game
	} rows[] = {
		{ "enter 1", Q_BUTCHER, QuestActive },
		{ "enter 1", Q_SKELKING, QuestInit },
		{ "enter 2", Q_SKELKING, QuestActive },
		{ "leave 2", Q_BUTCHER, QuestDone },
		{ "leave 3", Q_SKELKING, QuestDone },
		{ "enter 4", Q_GARBUD, QuestInit },
		{ "leave 4", Q_GARBUD, QuestDone },
		{ "leave 8", Q_DUVE, QuestDone },
		{ "enter 13", Q_BETRAYER, QuestInit },
		{ "enter 14", Q_BETRAYER, QuestActive },
		{ "enter 16", Q_DARAZO, QuestInit },
		{ "leave 13", Q_WARLORD, QuestDone },
		{ "enter 16", Q_VHORAK, QuestInit },
	};
	for (const auto &row : rows) {
		const json *step = Step(steps, row.step);
		ASSERT_NE(step, nullptr) << row.step;
		EXPECT_EQ(State(*step, row.quest), present(row.quest) ? row.state : QuestNotAvailable) << row.step << " quest " << row.quest;
	}
	if (present(Q_SKELKING)) {
		const json *entrance = Step(steps, "on the entrance");
		ASSERT_NE(entrance, nullptr);
		const json *tomb = Step(steps, "in the tomb");
		ASSERT_NE(tomb, nullptr);
		EXPECT_EQ((*tomb)["level"], SL_SKELKING);
		EXPECT_TRUE((*tomb)["setLevel"].get<bool>());
	}

	// The portal home lands beside its town side; the way back closes it and lands on its tile.
	const json *home = Step(steps, "through the portal");
	ASSERT_NE(home, nullptr);
	EXPECT_EQ((*home)["level"], 0);
	EXPECT_EQ((*home)["view"], json::array({ 58, 41 }));
	EXPECT_TRUE((*home)["portals"][0]["open"].get<bool>());
	const json *back = Step(steps, "back through the portal");
	ASSERT_NE(back, nullptr);
	EXPECT_EQ((*back)["level"], 5);
	EXPECT_EQ((*back)["view"], json::array({ 50, 50 }));
	EXPECT_FALSE((*back)["portals"][0]["open"].get<bool>());
	EXPECT_EQ((*back)["portals"][0]["level"], 5);

	EXPECT_TRUE(test::RunQuestDescent() == steps) << "the same run twice";
}

} // namespace
} // namespace morvellian
