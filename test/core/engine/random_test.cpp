#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/random.hpp"

namespace morvellian {
namespace {

// One row: a seed, then a list of calls, each with the value it must return.
struct Call {
	std::string name;
	std::function<int64_t()> call;
	int64_t expected;
};

struct GameCase {
	std::string name;
	uint32_t seed;
	std::vector<Call> calls;
};

Call Next(int64_t expected)
{
	return { "NextGameRandom", [] { return NextGameRandom(); }, expected };
}
Call Below(int32_t n, int64_t expected)
{
	return { "GameRandomBelow(" + std::to_string(n) + ")", [n] { return GameRandomBelow(n); }, expected };
}
Call OneIn(int32_t n, bool expected)
{
	return { "GameRandomOneIn(" + std::to_string(n) + ")", [n] { return GameRandomOneIn(n) ? 1 : 0; }, expected ? 1 : 0 };
}
Call State(uint32_t expected)
{
	return { "GetGameRandomState", [] { return GetGameRandomState(); }, expected };
}

// Must run before any other draw in the process: the first test of this file, and ctest runs each test alone.
TEST(GameRandom, StartsAtOneWithAnEmptyMirror)
{
	EXPECT_EQ(GetGameRandomState(), 0U);
	EXPECT_EQ(NextGameRandom(), 22695478);
	EXPECT_EQ(GetGameRandomState(), 22695478U);
}

TEST(GameRandom, WorkedValues)
{
	const std::vector<GameCase> cases = {
		{ "sequence from 0", 0,
		    { Next(1), State(0x00000001), Next(22695478), State(0x015A4E36), Next(2138921681), State(0x8082A52F),
		        Next(1427733316), State(0xAAE684BC), Next(71484141), State(0x0442C2ED) } },
		{ "ranges from 0", 0, { Below(10, 0), Below(10, 6), Below(10, 7), Below(100000, 33316), Below(32767, 1090) } },
		// 0x56DAEBE3 steps to 0x80000000, the one state whose fold stays negative.
		{ "negative fold: next", 0x56DAEBE3, { Next(-2147483648LL), State(0x80000000) } },
		{ "negative fold: below 3", 0x56DAEBE3, { Below(3, -2) } },
		{ "negative fold: below 2", 0x56DAEBE3, { Below(2, 0) } },
		{ "negative fold: one in 2", 0x56DAEBE3, { OneIn(2, true) } },
		{ "negative fold: below 32767", 0x56DAEBE3, { Below(32767, -1) } },
		{ "negative fold: below 32768", 0x56DAEBE3, { Below(32768, 0) } },
		{ "negative fold: below 100000", 0x56DAEBE3, { Below(100000, -83648) } },
		// No draw for n < 1: the state stays the seed.
		{ "no draw below 1", 1234, { Below(0, 0), Below(-5, 0), OneIn(0, true), OneIn(-1, true), State(1234) } },
		{ "seed read back", 0xDEADBEEF, { State(0xDEADBEEF) } },
	};
	for (const GameCase &c : cases) {
		SetGameRandomSeed(c.seed);
		for (size_t i = 0; i < c.calls.size(); ++i) {
			EXPECT_EQ(c.calls[i].call(), c.calls[i].expected) << c.name << ", call " << i << ": " << c.calls[i].name;
		}
	}
}

TEST(GameRandom, DiscardMatchesSteps)
{
	SetGameRandomSeed(77);
	for (int i = 0; i < 3; ++i)
		NextGameRandom();
	const uint32_t afterThree = GetGameRandomState();
	SetGameRandomSeed(77);
	DiscardGameRandom(3);
	EXPECT_EQ(GetGameRandomState(), afterThree);
	DiscardGameRandom(0);
	EXPECT_EQ(GetGameRandomState(), afterThree);
}

TEST(LocalRandom, XoshiroVectors)
{
	Xoshiro128 g { 1, 2, 3, 4 };
	EXPECT_EQ(NextXoshiro128(g), 641U);
	EXPECT_EQ(g, (Xoshiro128 { 7, 0, 1026, 12288 }));
	EXPECT_EQ(NextXoshiro128(g), 1573767U);

	Xoshiro128 jumped { 1, 2, 3, 4 };
	JumpXoshiro128(jumped);
	EXPECT_EQ(jumped, (Xoshiro128 { 0xA9765206, 0x797AA168, 0x5B62E331, 0x02ABD971 }));

	Xoshiro128 copy;
	CopyXoshiro128(copy, jumped);
	EXPECT_EQ(copy, jumped);
	EXPECT_EQ(NextXoshiro128(copy), NextXoshiro128(jumped));
}

TEST(LocalRandom, ReservedSequenceIsTheNextValues)
{
	const Xoshiro128 before = LocalRandom;
	Xoshiro128 expected = before;
	Xoshiro128 reserved = ReserveLocalSequence();
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(NextXoshiro128(reserved), NextXoshiro128(expected)) << i;
	// LocalRandom continues 2^64 values later, where a jump of the old state lands.
	Xoshiro128 afterJump = before;
	JumpXoshiro128(afterJump);
	EXPECT_EQ(LocalRandom, afterJump);
	EXPECT_EQ(NextLocalRandom(), NextXoshiro128(afterJump));
}

TEST(LocalRandom, SeedingMixesClockAndEntropy)
{
	// The clock alone gives two SplitMix64 outputs split high word first; the entropy words XOR in.
	const uint32_t none[4] = { 0, 0, 0, 0 };
	const Xoshiro128 clockOnly = SeedXoshiro128(0, none);
	EXPECT_EQ(clockOnly, (Xoshiro128 { 0xE220A839, 0x7B1DCDAF, 0x6E789E6A, 0xA1B965F4 }));
	const uint32_t entropy[4] = { 1, 2, 4, 8 };
	EXPECT_EQ(SeedXoshiro128(0, entropy), (Xoshiro128 { clockOnly.s0 ^ 1, clockOnly.s1 ^ 2, clockOnly.s2 ^ 4, clockOnly.s3 ^ 8 }));
	EXPECT_NE(LocalRandom, Xoshiro128 {});
}

} // namespace
} // namespace morvellian
