/*
 * Runs tables of sample inputs through the rules an authority applies to client commands and
 * compares each answer with the expected one. The cases cover which commands are accepted, how
 * stat points and gold amounts are bounded, how a world's key is formed and which slots a message
 * goes to. No state passes from one test to another, so a new case is just another row. An empty
 * optional in a row means the request is refused or has no answer.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "multiplayer/authority_rules.hpp"

namespace morvellian {
namespace {

TEST(AuthorityRules, AcceptedCommandsAndInteractionKinds)
{
	const std::vector<uint8_t> accepted { 0, 1, 3, 4, 5, 6, 9, 11, 18, 26, 35, 38, 43, 48, 52, 60, 62, 67, 68 };
	const std::vector<uint8_t> refused { 2, 7, 8, 10, 27, 34, 39, 42, 49, 51, 53, 54, 55, 59, 61, 63, 66, 69, 255 };
	// The cast to int makes a failure print the id as a number; a uint8_t would print as a
	// character.
	for (const uint8_t id : accepted)
		EXPECT_TRUE(IsCommandAllowedForAuthority(id, false)) << int(id);
	for (const uint8_t id : refused)
		EXPECT_FALSE(IsCommandAllowedForAuthority(id, false)) << int(id);
	// 54 is also in the refused list, so here the second argument alone decides.
	EXPECT_TRUE(IsCommandAllowedForAuthority(54, true));

	struct Row {
		uint8_t id;
		std::optional<uint8_t> kind;
		bool needsPrefix;
	};
	// The kind alone does not settle the prefix: 23 and 35 share kind 33, yet only 23 needs one.
	const Row rows[] {
		{ 14, 28, true },
		{ 21, 32, true },
		{ 22, 33, true },
		{ 23, 33, true },
		{ 35, 33, false }, // a plain pickup without the prefix
		{ 36, 33, false },
		{ 60, 34, true },
		{ 1, std::nullopt, false },
	};
	for (const Row &row : rows) {
		EXPECT_EQ(RequiredInteractionKind(row.id), row.kind) << int(row.id);
		EXPECT_EQ(NeedsInteractionPrefix(row.id), row.needsPrefix) << int(row.id);
	}
}

TEST(AuthorityRules, StatPointsAreBoundedByThePlayersPoints)
{
	struct Row {
		std::vector<uint8_t> command;
		int32_t statPoints;
		std::optional<int32_t> taken;
	};
	// A command is exactly three bytes: an id from 3 to 6, then the amount with its low byte
	// first, so { 5, 0, 1 } asks for 256.
	const Row rows[] {
		{ { 3, 5, 0 }, 5, 5 },
		{ { 6, 1, 0 }, 5, 1 },
		{ { 4, 6, 0 }, 5, std::nullopt }, // more points than the player has
		{ { 5, 0, 1 }, 255, std::nullopt },
		{ { 5, 0, 1 }, 256, 256 },
		{ { 3, 0, 0 }, 5, std::nullopt },
		{ { 3, 1, 0 }, -1, std::nullopt },
		{ { 3, 1 }, 5, std::nullopt },
		{ { 3, 1, 0, 0 }, 5, std::nullopt },
		{ { 7, 1, 0 }, 5, std::nullopt },
	};
	for (const Row &row : rows)
		EXPECT_EQ(RequestedStatPoints(row.command, row.statPoints), row.taken) << testing::PrintToString(row.command) << " of " << row.statPoints;
}

TEST(AuthorityRules, GoldPilesAreSplitAndMerged)
{
	constexpr int32_t Limit = 5000;
	struct Row {
		int32_t source;
		int32_t value;
		std::optional<int32_t> hand;
		std::optional<GoldMove> result;
	};
	// A move keeps the total: 400 in the pile and 300 in the hand, set to 600, leaves 100 in the
	// hand.
	const Row rows[] {
		{ 1000, 600, 0, GoldMove { 600, 400 } },   // split into an empty hand
		{ 1000, 600, 50, std::nullopt },           // the hand holds gold already
		{ 1000, 600, std::nullopt, std::nullopt }, // the hand holds another item
		{ 400, 600, 300, GoldMove { 600, 100 } },  // merged from the hand
		{ 400, 600, 200, GoldMove { 600, 0 } },    // the hand is emptied
		{ 400, 600, 199, std::nullopt },
		{ 400, 600, 0, std::nullopt },
		{ 1000, 0, 0, std::nullopt },
		{ 1000, 5001, 0, std::nullopt },
		{ 6000, 5000, 0, GoldMove { 5000, 1000 } },
	};
	for (const Row &row : rows) {
		const std::optional<GoldMove> move = PlanGoldMove(row.source, row.value, row.hand, Limit);
		// ASSERT stops the test on a mismatch, as reading an empty expected result below would be
		// undefined.
		ASSERT_EQ(move.has_value(), row.result.has_value()) << row.source << " " << row.value;
		if (move) {
			EXPECT_EQ(move->source, row.result->source);
			EXPECT_EQ(move->hand, row.result->hand);
		}
	}
}

TEST(AuthorityRules, WorldKeysAndSendTargets)
{
	struct Row {
		bool onSetLevel;
		int8_t setLevel;
		uint8_t level;
		uint32_t epoch;
		uint32_t key;
	};
	// 0x30105 is set level 3 in the upper half, 1 for being on it, then level 5. Epoch 0 leaves
	// the key unchanged.
	const Row rows[] {
		{ false, 0, 5, 0, 5 },
		{ true, 3, 5, 0, 0x30105 },
		{ true, 3, 5, 2, 0x30105U ^ (2U * 0x9E3779B9U) },
		{ false, -1, 0, 0, 0xFFFF0000U }, // the set-level number is sign-extended
		{ false, 0, 0, 0, 0 },
	};
	for (const Row &row : rows)
		EXPECT_EQ(WorldKey(row.onSetLevel, row.setLevel, row.level, row.epoch), row.key) << row.key;

	const std::array<bool, 4> active { true, true, false, true };
	const std::array<bool, 4> hireling { false, false, false, true };
	// 255 addresses every active slot but the sender's own; the last argument drops hireling slot
	// 3.
	EXPECT_EQ(AsyncSendTargets(255, 0, active, hireling, true), (std::vector<uint8_t> { 1 }));
	EXPECT_EQ(AsyncSendTargets(255, 0, active, hireling, false), (std::vector<uint8_t> { 1, 3 }));
	EXPECT_EQ(AsyncSendTargets(255, 1, active, {}, true), (std::vector<uint8_t> { 0, 3 }));
	// A directly named slot is kept even when inactive.
	EXPECT_EQ(AsyncSendTargets(2, 0, active, hireling, true), (std::vector<uint8_t> { 2 }));
	EXPECT_TRUE(AsyncSendTargets(0, 0, active, hireling, true).empty());
	EXPECT_TRUE(AsyncSendTargets(4, 0, active, hireling, true).empty());
}

} // namespace
} // namespace morvellian
