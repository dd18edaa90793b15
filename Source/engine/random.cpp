/*
 * Produces random numbers from two separate sources. The game generator keeps its state in this
 * file: StepGame is the one place that advances it, and the public draws shape its output through
 * Fold and Below. Equal seeds give equal results only if the same draws follow in the same order.
 * The local generator is an xoshiro128++ state seeded from clock and system entropy, and drawing
 * from it leaves the game sequence alone.
 */
#include "engine/random.hpp"

#include <chrono>
#include <random>

namespace morvellian {

namespace {

uint32_t GameState = 1;
uint32_t GameMirror = 0;
GameRandomObserver gameObserver = nullptr;

uint32_t StepGame()
{
	// Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus. From state 1 the
	// next state is 22695478.
	GameState = GameState * 22695477U + 1U;
	GameMirror = GameState;
	// Runs after both variables are written, so an observer that reads the state gets the new
	// value.
	if (gameObserver != nullptr)
		gameObserver(GameState);
	return GameState;
}

// The state read as signed, made non-negative; 0x80000000 has no positive counterpart and stays negative.
int32_t Fold(uint32_t state)
{
	// Negating INT32_MIN would overflow a signed integer, so this state is returned before the
	// negation.
	if (state == 0x80000000U)
		return INT32_MIN;
	const auto v = static_cast<int32_t>(state);
	return v < 0 ? -v : v;
}

int32_t Below(int32_t n)
{
	const int32_t v = Fold(StepGame());
	// The low bits of such a generator repeat quickly (the lowest merely alternates), so small
	// ranges use the high half: 22695478 >> 16 is 346, and n = 100 gives 46. The half reaches
	// 32767 at most, hence the limit on n.
	if (n <= 32767)
		return (v >> 16) % n;
	return v % n;
}

uint32_t Rotl(uint32_t x, int k)
{
	return (x << k) | (x >> (32 - k));
}

uint64_t SplitMix64(uint64_t &x)
{
	// Advances the caller's x, so a second call yields a different output.
	x += 0x9E3779B97F4A7C15ULL;
	uint64_t z = x;
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
	return z ^ (z >> 31);
}

} // namespace

Xoshiro128 SeedLocalRandom()
{
	const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
	const auto nanoseconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
	std::random_device device;
	const uint32_t entropy[4] = { device(), device(), device(), device() };
	return SeedXoshiro128(nanoseconds, entropy);
}

GameRandomObserver SetGameRandomObserver(GameRandomObserver observer)
{
	const GameRandomObserver previous = gameObserver;
	gameObserver = observer;
	return previous;
}

int32_t NextGameRandom()
{
	return Fold(StepGame());
}

int32_t GameRandomBelow(int32_t n)
{
	if (n < 1)
		return 0;
	return Below(n);
}

bool GameRandomOneIn(int32_t n)
{
	if (n < 1)
		return true;
	return Below(n) == 0;
}

void DiscardGameRandom(uint32_t count)
{
	for (uint32_t i = 0; i < count; ++i)
		StepGame();
}

uint32_t GetGameRandomState()
{
	return GameMirror;
}

void SetGameRandomSeed(uint32_t seed)
{
	GameState = seed;
	GameMirror = seed;
}

uint32_t NextXoshiro128(Xoshiro128 &g)
{
	const uint32_t result = Rotl(g.s0 + g.s3, 7) + g.s0;
	// Taken before s1 changes below; the order of these updates is part of the algorithm.
	const uint32_t t = g.s1 << 9;
	g.s2 ^= g.s0;
	g.s3 ^= g.s1;
	g.s1 ^= g.s2;
	g.s0 ^= g.s3;
	g.s2 ^= t;
	g.s3 = Rotl(g.s3, 11);
	return result;
}

void JumpXoshiro128(Xoshiro128 &g)
{
	static constexpr uint32_t Jump[] = { 0x8764000bU, 0xf542d2d3U, 0x6fa035c3U, 0x77f2db5bU };
	// Starts at zero and gathers by XOR the states met at the set bits of Jump while g takes 128
	// steps.
	Xoshiro128 acc;
	for (const uint32_t word : Jump) {
		for (int bit = 0; bit < 32; ++bit) {
			if ((word & (1U << bit)) != 0) {
				acc.s0 ^= g.s0;
				acc.s1 ^= g.s1;
				acc.s2 ^= g.s2;
				acc.s3 ^= g.s3;
			}
			NextXoshiro128(g);
		}
	}
	g = acc;
}

void CopyXoshiro128(Xoshiro128 &destination, const Xoshiro128 &source)
{
	destination = source;
}

Xoshiro128 SeedXoshiro128(uint64_t clockNanoseconds, const uint32_t (&entropy)[4])
{
	uint64_t x = clockNanoseconds;
	const uint64_t z1 = SplitMix64(x);
	const uint64_t z2 = SplitMix64(x);
	Xoshiro128 g;
	g.s0 = static_cast<uint32_t>(z1 >> 32) ^ entropy[0];
	g.s1 = static_cast<uint32_t>(z1) ^ entropy[1];
	g.s2 = static_cast<uint32_t>(z2 >> 32) ^ entropy[2];
	g.s3 = static_cast<uint32_t>(z2) ^ entropy[3];
	return g;
}

// Seeded during static initialisation: the core's code that draws from it runs later.
Xoshiro128 LocalRandom = SeedLocalRandom();

uint32_t NextLocalRandom()
{
	return NextXoshiro128(LocalRandom);
}

Xoshiro128 ReserveLocalSequence()
{
	Xoshiro128 reserved = LocalRandom;
	JumpXoshiro128(LocalRandom);
	return reserved;
}

} // namespace morvellian
