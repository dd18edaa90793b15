#pragma once
// The 32-bit FNV-1a hash the host's revision counters and the Survivors offer token use: one step per
// value, each value XORed in whole and then multiplied by the prime.
#include <cstdint>

namespace morvellian {

struct Fnv1aHash {
	uint32_t value = 0x811C9DC5U;

	void Add(uint32_t step)
	{
		value ^= step;
		value *= 16777619U;
	}
};

} // namespace morvellian
