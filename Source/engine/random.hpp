#pragma once
// The core's two random generators.
//
// The game generator is a 32-bit LCG shared by every machine of a game: whatever is rebuilt from a seed
// (levels, monsters, items, rolls) draws from it, so its order of draws is part of the game's behaviour.
// A side computation that must not disturb it saves the state with GetGameRandomState and puts it back
// with SetGameRandomSeed.
//
// The local generator (`LocalRandom`) is an xoshiro128++ seeded from the clock and the system's random
// source at process start; it is never synchronised or saved. ReserveLocalSequence hands out 2^64 of its
// values as a generator of their own (network game seeds).
#include <cstdint>

namespace morvellian {

// Game generator.

/// One LCG step; the new state read as signed and folded to its absolute value (the state 0x80000000
/// stays -2147483648).
int32_t NextGameRandom();
/// A value in [0, n) (negative only after the fold's one negative value); 0 without a step when n < 1.
/// n up to 32767 uses the high half of the folded value.
int32_t GameRandomBelow(int32_t n);
/// Whether GameRandomBelow(n) would be 0; true without a step when n < 1.
bool GameRandomOneIn(int32_t n);
/// count LCG steps.
void DiscardGameRandom(uint32_t count);
/// The state as the last operation left it (0 before the first operation, though the state starts at 1).
uint32_t GetGameRandomState();
void SetGameRandomSeed(uint32_t seed);
/// Called after every step of the game generator with the new state (fight logs and tests follow the
/// draws with it); returns the previous observer.
using GameRandomObserver = void (*)(uint32_t state);
GameRandomObserver SetGameRandomObserver(GameRandomObserver observer);

// Local generator.

struct Xoshiro128 {
	uint32_t s0 = 0;
	uint32_t s1 = 0;
	uint32_t s2 = 0;
	uint32_t s3 = 0;
	bool operator==(const Xoshiro128 &) const = default;
};

/// One xoshiro128++ step of the generator.
uint32_t NextXoshiro128(Xoshiro128 &generator);
/// Advances the generator by 2^64 steps.
void JumpXoshiro128(Xoshiro128 &generator);
void CopyXoshiro128(Xoshiro128 &destination, const Xoshiro128 &source);
/// The generator seeded from a 64-bit clock value by two SplitMix64 outputs, each word then XORed with
/// the matching word of `entropy`.
Xoshiro128 SeedXoshiro128(uint64_t clockNanoseconds, const uint32_t (&entropy)[4]);

/// A state seeded from the system clock and the system's random source, as the process start seeds
/// LocalRandom with.
Xoshiro128 SeedLocalRandom();
/// The process-wide local generator.
extern Xoshiro128 LocalRandom;
/// One step of LocalRandom.
uint32_t NextLocalRandom();
/// A copy of LocalRandom as it stood; LocalRandom jumps past the 2^64 values the copy yields.
Xoshiro128 ReserveLocalSequence();

} // namespace morvellian
