// Prints the monster arena's run as JSON: the draws and the monsters' state hash of every tick and the end
// state. Usage: monster_arena_probe <seed> <ticks>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "monster_arena.hpp"

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fputs("usage: monster_arena_probe <seed> <ticks>\n", stderr);
		return 2;
	}
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
	const int ticks = static_cast<int>(std::strtol(argv[2], nullptr, 10));
	std::cout << morvellian::test::RunMonsterArena(seed, ticks).dump(1) << '\n';
	return 0;
}
