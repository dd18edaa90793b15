/*
 * Pins the byte layout of sector context prefixes and gold splits, and what is read from or
 * refused in such inputs. Wrap builds prefixed inputs with a shared epoch and identity, and World
 * answers the monster and floor item lookups from two maps. The rebasing test sends wrapped
 * commands through RebaseSectorCommand against one current frame, where nullopt means the command
 * is refused. The other tests check target lookup, inventory classification and the gold split
 * round trip on literal bytes.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "multiplayer/authority_inputs.hpp"

namespace morvellian {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Epoch = 3;
// Eight different bytes, so a wrong byte order in the prefix shows up in the layout test.
constexpr uint64_t Identity = 0x1122334455667788ULL;
// Bit 32 marks a target as named, above the 32-bit seed in the low half. A target of 0 therefore
// means none, while Named | 0 would still be a named seed of 0.
constexpr uint64_t Named = uint64_t { 1 } << 32;

/// A small authority world: live monsters by slot and floor items by slot with seed and tile.
struct World {
	std::map<int, uint32_t> monsters;
	std::map<int, std::tuple<uint32_t, int, int>> items;

	// The lambdas capture this, so the World must outlive the lookup and stay where it is. They
	// read the maps at call time, so later changes to the maps are seen.
	SectorWorldLookup Lookup() const
	{
		SectorWorldLookup lookup;
		lookup.liveMonsterSeed = [this](int slot) -> std::optional<uint32_t> {
			const auto it = monsters.find(slot);
			// The explicit optional gives both branches a common type; nullopt and a plain
			// uint32_t have none.
			return it == monsters.end() ? std::nullopt : std::optional<uint32_t>(it->second);
		};
		lookup.floorItemAt = [this](uint32_t seed, int x, int y) -> std::optional<int> {
			// The map is keyed by slot, so a seed and tile need a scan. Slots come in ascending
			// order, so the lowest one wins if two items match.
			for (const auto &[slot, item] : items) {
				if (item == std::make_tuple(seed, x, y))
					return slot;
			}
			return std::nullopt;
		};
		lookup.floorItemSeed = [this](int slot) -> std::optional<uint32_t> {
			const auto it = items.find(slot);
			return it == items.end() ? std::nullopt : std::optional<uint32_t>(std::get<0>(it->second));
		};
		return lookup;
	}
};

Bytes Wrap(const Bytes &input, SectorFrame frame, uint64_t target = 0, uint64_t identity = Identity, uint32_t epoch = Epoch)
{
	return BuildSectorContextPrefix(input, { .enteredEpoch = epoch, .identity = identity, .frame = frame, .target = target });
}

TEST(AuthorityInputs, TheContextIsFortyFiveBytesBeforeTheInput)
{
	const Bytes wrapped = Wrap({ 1, 2, 3 }, { .generation = 0x0102, .x = -1, .y = 5 }, Named | 7);
	// Fatal on a mismatch, because the iterator ranges below reach up to offset 45 and would run
	// past a shorter buffer.
	ASSERT_EQ(wrapped.size(), 48U);
	EXPECT_EQ(wrapped[0], 245);
	EXPECT_EQ(Bytes(wrapped.begin() + 1, wrapped.begin() + 5), (Bytes { 3, 0, 0, 0 }));
	EXPECT_EQ(Bytes(wrapped.begin() + 5, wrapped.begin() + 13), (Bytes { 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11 }));
	// An x of -1 is eight 0xFF bytes, so offsets travel as signed 64-bit values.
	EXPECT_EQ(Bytes(wrapped.begin() + 21, wrapped.begin() + 29), Bytes(8, 0xFF));
	EXPECT_EQ(Bytes(wrapped.begin() + 37, wrapped.begin() + 45), (Bytes { 7, 0, 0, 0, 1, 0, 0, 0 }));
	EXPECT_EQ(Bytes(wrapped.begin() + 45, wrapped.end()), (Bytes { 1, 2, 3 }));
	const std::optional<SectorContext> context = ReadSectorContext(wrapped);
	ASSERT_TRUE(context.has_value());
	EXPECT_EQ(context->frame.x, -1);
	EXPECT_EQ(context->frame.generation, 0x0102U);
	EXPECT_EQ(context->target, Named | 7);
}

TEST(AuthorityInputs, RebasingShiftsTilesAndFindsTargetsAgain)
{
	World world;
	world.monsters = { { 5, 0xAAAA }, { 199, 0xBBBB } };
	// Both items share a seed, so only the tile tells them apart.
	world.items = { { 9, { 0xCAFE, 10, 20 } }, { 3, { 0xCAFE, 70, 20 } } };
	const SectorFrame current { .generation = 4, .x = 150, .y = 0 };
	const SectorFrame before { .generation = 3, .x = 100, .y = 0 }; // the sector moved +50 in x since
	struct Row {
		std::string name;
		Bytes bytes;
		std::optional<Bytes> result;
		// The identity the receiver expects, not the one in the prefix. The identity 0 row sets
		// both to 0, so it is refused even though they match.
		uint64_t identity = Identity;
	};
	// A tile moves by the sender's offset minus the current one: 100 - 150 = -50, so x 60 becomes
	// 10 and x 30 becomes -20, off the map. For a pickup, 120 becomes 70, where the seed is found
	// in slot 3, and that replaces the sent slot 9. In the row with a shift of 112, 111 + 112 =
	// 223 would still fit a byte, so the refusal can't rely on byte overflow.
	const std::vector<Row> rows {
		{ "walk after a +50 shift", Wrap({ 1, 60, 30 }, before), Bytes { 1, 10, 30 } },
		{ "walk shifted off the map", Wrap({ 1, 30, 30 }, before), std::nullopt },
		{ "walk in the current frame", Wrap({ 1, 60, 30 }, current), Bytes { 1, 60, 30 } },
		{ "current generation, other offsets", Wrap({ 1, 60, 30 }, { .generation = 4, .x = 149, .y = 0 }), std::nullopt },
		{ "a newer generation", Wrap({ 1, 60, 30 }, { .generation = 5, .x = 150, .y = 0 }), std::nullopt },
		{ "a shift of 112", Wrap({ 1, 111, 30 }, { .generation = 3, .x = 262, .y = 0 }), std::nullopt },
		{ "offsets that would overflow", Wrap({ 1, 1, 1 }, { .generation = 3, .x = INT64_MIN, .y = 0 }), std::nullopt },
		{ "identity 0", Wrap({ 1, 60, 30 }, current, 0, 0), std::nullopt, 0 },
		{ "another identity", Wrap({ 1, 60, 30 }, current, 0, Identity + 1), std::nullopt },
		{ "another epoch", Wrap({ 1, 60, 30 }, current, 0, Identity, Epoch + 1), std::nullopt },
		{ "context alone", Wrap({}, current), std::nullopt },
		{ "no context", Bytes { 1, 60, 30 }, std::nullopt },
		{ "a 243 prefix in 245", Wrap({ 243, 9, 0, 0, 0, 1, 60, 30 }, before), Bytes { 243, 9, 0, 0, 0, 1, 10, 30 } },
		{ "a 243 prefix with nothing behind", Wrap({ 243, 9, 0, 0, 0 }, before), std::nullopt },
		{ "a walk without its tile", Wrap({ 1, 60 }, before), std::nullopt },
		{ "monster target found again", Wrap({ 15, 5, 0 }, before, Named | 0xAAAA), Bytes { 15, 5, 0 } },
		{ "monster target of another seed", Wrap({ 15, 5, 0 }, before, Named | 0xBBBB), std::nullopt },
		{ "monster target not named", Wrap({ 15, 5, 0 }, before, 0xAAAA), std::nullopt },
		{ "monster slot 200", Wrap({ 15, 200, 0 }, before, Named | 0xAAAA), std::nullopt },
		{ "removed monster", Wrap({ 15, 6, 0 }, before, Named | 0xAAAA), std::nullopt },
		{ "pickup names the local slot at the shifted tile", Wrap({ 37, 120, 20, 9, 0 }, before, Named | 0xCAFE), Bytes { 37, 70, 20, 3, 0 } },
		{ "pickup of no item there", Wrap({ 37, 121, 20, 9, 0 }, before, Named | 0xCAFE), std::nullopt },
		{ "pickup not named", Wrap({ 38, 120, 20, 9, 0 }, before, 0xCAFE), std::nullopt },
		{ "a command of no set passes", Wrap({ 20, 1, 2, 3 }, before), Bytes { 20, 1, 2, 3 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(RebaseSectorCommand(row.bytes, Epoch, row.identity, current, world.Lookup()), row.result);
	}
}

TEST(AuthorityInputs, TargetsAndInventoryInputsAreRecognised)
{
	World world;
	world.monsters = { { 5, 0xAAAA } };
	world.items = { { 126, { 0xCAFE, 1, 1 } } };
	struct TargetRow {
		Bytes input;
		uint64_t target;
	};
	// The slot follows the command code directly for 15 and 23, but comes after the two tile bytes
	// for 37. A 243 prefix takes five bytes and is skipped first. A truncated input or an empty
	// slot gives 0, not an error.
	const TargetRow targets[] {
		{ { 15, 5, 0 }, Named | 0xAAAA },
		{ { 15, 6, 0 }, 0 },
		{ { 15, 5 }, 0 },
		{ { 243, 1, 0, 0, 0, 23, 5, 0 }, Named | 0xAAAA },
		{ { 37, 1, 1, 126, 0 }, Named | 0xCAFE },
		{ { 37, 1, 1, 127, 0 }, 0 },
		{ { 1, 1, 1 }, 0 },
		{ {}, 0 },
	};
	for (const TargetRow &row : targets)
		EXPECT_EQ(SectorTargetOf(row.input, world.Lookup()), row.target) << testing::PrintToString(row.input);

	struct InventoryRow {
		Bytes input;
		bool affecting;
	};
	// Behind a 243 or 245 prefix the inner command decides: 37 after 243 counts, 1 does not. A
	// context with nothing behind it, or a lone 245, is not affecting.
	const InventoryRow inventory[] {
		{ { 240, 7, 0, 0, 0, 1, 0, 0, 0 }, true },
		{ { 241 }, true },
		{ { 242 }, true },
		{ { 244 }, true },
		{ { 246 }, true },
		{ { 247 }, true },
		{ { 248 }, true },
		{ EncodeGoldSplitInput({ 9, 120 }), true },
		{ { 243, 0, 0, 0, 0, 37 }, true },
		{ { 243, 0, 0, 0, 0, 1 }, false },
		{ { 9, 1, 1 }, true },
		{ { 68 }, true },
		{ { 1, 1, 1 }, false },
		{ Wrap({ 20 }, {}), true },
		{ Wrap({}, {}), false },
		{ { 245 }, false },
		{ {}, false },
	};
	for (const InventoryRow &row : inventory)
		EXPECT_EQ(IsInventoryAffectingInput(row.input), row.affecting) << testing::PrintToString(row.input);
}

TEST(AuthorityInputs, AGoldSplitIsItsCodeTheLocationAndTheAmount)
{
	const Bytes split = EncodeGoldSplitInput({ 9, 120 });
	// Both numbers are four bytes, low byte first, which makes nine bytes with the code.
	EXPECT_EQ(split, (Bytes { 249, 9, 0, 0, 0, 120, 0, 0, 0 }));
	EXPECT_EQ(DecodeGoldSplitInput(split), (GoldSplitInput { 9, 120 }));
	Bytes longer = split;
	longer.push_back(0);
	// The length must match exactly: eight and ten bytes are both refused, as is a full-length
	// input with another code.
	for (const Bytes &refused : { Bytes(split.begin(), split.end() - 1), longer, Bytes { 248, 9, 0, 0, 0, 120, 0, 0, 0 } })
		EXPECT_FALSE(DecodeGoldSplitInput(refused)) << testing::PrintToString(refused);
}

} // namespace
} // namespace morvellian
