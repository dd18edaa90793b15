// Prints the missile sweep's state hash after each tick, one per line in hexadecimal, so that the outputs of
// two builds (optimised and sanitized) can be compared. Usage: missile_sweep_probe <seed> <ticks>
#include <cstdio>
#include <cstdlib>

#include "missile_sweep.hpp"

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fputs("usage: missile_sweep_probe <seed> <ticks>\n", stderr);
		return 2;
	}
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
	const int ticks = static_cast<int>(std::strtol(argv[2], nullptr, 10));
	for (const uint64_t hash : morvellian::test::RunMissileSweep(seed, ticks))
		std::printf("%016llx\n", static_cast<unsigned long long>(hash));
	return 0;
}
