// Typed companion orders: the phrases as rows with their replies and announcements, the addressee that
// carries over, enemies described by position, by name and as the back line, and the text's
// normalisation.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "companions/companion_chat.hpp"
#include "items/item_services.hpp"
#include "monsters/monster_data.hpp"
#include "party_fixture.hpp"

namespace morvellian {
namespace {

// Sets two companions beside the hero and marks a flag bit on the whole map. The flag map and the
// monster type table are global, so `TearDown` undoes both changes before other tests run.
class CompanionChatTest : public test::PartyTest {
protected:
	// With this argument the second companion is a Sorcerer. The rows rely on it: `warrior hold`
	// must find nobody.
	CompanionChatTest()
	    : PartyTest(2)
	{
	}
	void SetUp() override
	{
		PartyTest::SetUp();
		Place(Companion(1), At(-1, 0));
		Place(Companion(2), At(-1, -1));
		for (int x = 0; x < MapSize; ++x) {
			for (int y = 0; y < MapSize; ++y)
				DungeonFlagMap[x][y] |= 0x40;
		}
		// Kept because a test renames this type, and the name belongs to the shared table rather
		// than to one monster.
		savedName_ = MonsterTypeTable[test::SampleMonster::Skeleton].name;
	}
	void TearDown() override
	{
		MonsterTypeTable[test::SampleMonster::Skeleton].name = savedName_;
		for (int x = 0; x < MapSize; ++x) {
			for (int y = 0; y < MapSize; ++y)
				DungeonFlagMap[x][y] &= ~0x40;
		}
		PartyTest::TearDown();
	}
	static std::string Interpret(std::string_view typed)
	{
		std::string reply = InterpretPartyCommand("command " + std::string(typed));
		EXPECT_TRUE(nlohmann::json::accept(reply)) << reply;
		return reply;
	}
	// Puts the text in without escaping, so it suits only messages free of quotes and backslashes.
	static std::string Error(std::string_view error) { return R"({"ok":false,"error":")" + std::string(error) + R"("})"; }

	std::string savedName_;
};

TEST_F(CompanionChatTest, ThePhrasesAsRows)
{
	const std::string hint = "Try: Rogue, follow me. Orders: hold, guard me, get a clear shot, take the shot.";
	struct Row {
		const char *typed;
		int slot;                ///< the companion ordered, 0 none
		CompanionOrderKind kind; ///< its order afterwards
		std::string reply;       ///< the error, or the role and order words of a success
		std::string message;     ///< the last message afterwards
	};
	// The sequence matters, because a line without a name goes to the companion addressed last.
	// `guard me` reaches the Rogue named one row earlier, and `get a clear shot` reaches the
	// Sorcerer addressed as `SORC...`. The first row has nobody to fall back on.
	const Row rows[] = {
		{ "follow me", 0, {}, Error("name a companion first"), hint },
		{ "Rogue, follow me!", 1, CompanionOrderKind::FollowOrder, R"("role":"rogue","order":"follow"})", "Rogue: following you." },
		{ "guard me", 1, CompanionOrderKind::GuardOrder, R"("role":"rogue","order":"guard"})", "Rogue: guarding you." },
		{ "rogue", 0, {}, Error("unknown companion order"), hint },
		{ "warrior hold", 0, {}, Error("no such companion"), hint },
		{ "SORC... take the shot", 2, CompanionOrderKind::FireOrder, R"("role":"sorcerer","order":"fire"})", "Sorcerer: reassessing" },
		{ "get a clear shot", 2, CompanionOrderKind::AimOrder, R"("role":"sorcerer","order":"aim"})", "Sorcerer: reassessing" },
		{ "rogue hold", 1, CompanionOrderKind::HoldOrder, R"("role":"rogue","order":"hold"})", "Rogue: holding" },
		{ "rogue dance", 0, {}, Error("unknown companion order"), hint },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.typed);
		const int serial = row.slot != 0 ? Order(row.slot).serial : 0;
		const int addressee = CompanionAddressee;
		const std::string reply = Interpret(row.typed);
		// A refused line must leave the addressee alone. It is then typed again through
		// `HandleCompanionChat` with the messages cleared, so the hint found afterwards comes from
		// that call. A successful row reads the message left by `Interpret`.
		if (row.slot == 0) {
			EXPECT_EQ(reply, row.reply);
			EXPECT_EQ(CompanionAddressee, addressee);
			Messages().clear();
			HandleCompanionChat(row.typed);
		} else {
			EXPECT_TRUE(reply.starts_with(R"({"ok":true,"protocol":4,)")) << reply;
			EXPECT_TRUE(reply.ends_with(row.reply)) << reply;
			EXPECT_EQ(Order(row.slot).kind, row.kind);
			EXPECT_EQ(Order(row.slot).serial, serial + 1);
			EXPECT_EQ(CompanionAddressee, row.slot) << "the addressee carries over to the next line";
		}
		EXPECT_EQ(LastMessage(), row.message);
	}

	ClearCompanionSlots();
	EXPECT_EQ(Interpret("rogue hold"), Error("single-player party is inactive"));
}

TEST_F(CompanionChatTest, EnemiesByPositionNameAndBackLine)
{
	// "sorcerer target at X Y": within 2 tiles of the tile, the nearest to it first, then to the hero.
	const Point aim = At(0, 6);
	// Measured from the aimed tile, `far` and `chosen` are both 1 away, `nearHero` is 2 and
	// `outside` is 3, beyond the limit. The tie goes to `chosen`, which is 6 from the hero where
	// `far` is 7.
	const int far = AddMonster(At(0, 7));
	const int nearHero = AddMonster(At(0, 4));
	const int chosen = AddMonster(At(1, 6));
	const int outside = AddMonster(At(3, 6));
	ASSERT_TRUE(far >= 0 && nearHero >= 0 && chosen >= 0 && outside >= 0);
	const std::string reply = Interpret("sorcerer target at " + std::to_string(aim.x) + " " + std::to_string(aim.y));
	EXPECT_TRUE(reply.ends_with(R"("role":"sorcerer","order":"target"})")) << reply;
	EXPECT_EQ(Order(2).kind, CompanionOrderKind::AimOrder);
	EXPECT_EQ(Order(2).focus, chosen);
	EXPECT_EQ(LastMessage(), "Sorcerer: targeting Skeleton.");

	EXPECT_EQ(FindEnemyByDescription("at " + std::to_string(At(3, 6).x) + "   " + std::to_string(At(3, 6).y)), outside);
	// Column 112 lies just past the map, whose last one is 111, and `at 4` lacks its second
	// number. Both give -1 instead of a guess.
	EXPECT_EQ(FindEnemyByDescription("at 112 5"), -1);
	EXPECT_EQ(FindEnemyByDescription("at 4"), -1);
	EXPECT_EQ(FindEnemyByDescription("the back line"), far) << "the farthest monster with another in front of it";

	// By name: two words, the nearest to the hero.
	MonsterTypeTable[test::SampleMonster::Skeleton].name = "Bone Archer";
	EXPECT_EQ(FindEnemyByDescription("the bone archer"), nearHero);
	EXPECT_TRUE(Interpret("attack the Bone Archer").ends_with(R"("role":"sorcerer","order":"focus"})")) << "the last addressed companion";
	EXPECT_EQ(Order(2).kind, CompanionOrderKind::AttackOrder);
	EXPECT_EQ(Order(2).focus, nearHero);
	// One matching word is not enough: `bone` fits the name but `thrower` does not.
	EXPECT_EQ(Interpret("attack the bone thrower"), Error("no visible enemy matches"));
	EXPECT_EQ(LastMessage(), "No visible enemy matches that order.");

	// A single visible enemy has no back line.
	for (const int monster : { far, chosen, outside })
		Monsters[static_cast<size_t>(monster)].life = 0;
	EXPECT_EQ(Interpret("attack backline"), Error("no visible enemy matches"));
}

TEST_F(CompanionChatTest, MoveHereGoesToTheDefaultCompanion)
{
	// `move here` carries no coordinates; its tile comes from the cursor targets.
	GetItemServices().targets.tileX = At(3, 3).x;
	GetItemServices().targets.tileY = At(3, 3).y;
	EXPECT_TRUE(Interpret("move here").ends_with(R"("role":"rogue","order":"move"})"));
	EXPECT_EQ(Order(1).kind, CompanionOrderKind::MoveOrder);
	EXPECT_EQ(Order(1).tileX, At(3, 3).x);
	EXPECT_EQ(Order(1).tileY, At(3, 3).y);
	EXPECT_EQ(LastMessage(), "Rogue: moving there and holding.");
	// With slot 1 inactive, the default passes on to slot 2.
	Companion(1)._pActive = false;
	EXPECT_EQ(DefaultAddressee(), 2);
}

TEST(CompanionChatText, Normalisation)
{
	struct Row {
		const char *typed;
		const char *normalised;
	};
	// Punctuation becomes a separator instead of vanishing: `40,50` has to stay two numbers and
	// not turn into 4050. A text of nothing but punctuation ends up empty.
	for (const Row &row : { Row { "Rogue, follow me!", "rogue follow me" }, Row { "  ROGUE,,  Follow   ME  ", "rogue follow me" }, Row { "!!!", "" },
	         Row { "at 40,50", "at 40 50" }, Row { "Sorcerer\ttarget", "sorcerer target" } })
		EXPECT_EQ(NormalizeOrderText(row.typed), row.normalised) << row.typed;
}

} // namespace
} // namespace morvellian
