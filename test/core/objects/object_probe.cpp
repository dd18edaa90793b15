// Prints the objects that a new level of every level type receives from a seed, as bytes: the object
// records, both slot lists, the object map, the pieces the doors changed and the random state after each
// level. Usage: object_probe <seed>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "engine/random.hpp"
#include "fixtures/objects/object_world.hpp"
#include "objects/object.hpp"
#include "objects/object_placement.hpp"

int main(int argc, char **argv)
{
	using namespace morvellian;
	if (argc != 2) {
		std::fputs("usage: object_probe <seed>\n", stderr);
		return 2;
	}
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
	// One level of each level type, and the story book and the lever levels' own branches.
	for (const uint8_t level : { 2, 4, 6, 9, 10, 14, 18, 22, 24 }) {
		test::SampleObjectLevel sample(level);
		SetGameRandomSeed(seed + level);
		InitLevelObjects();
		if (ActiveObjectCount < 10) {
			std::fprintf(stderr, "level %d received %d objects only\n", level, ActiveObjectCount);
			return 1;
		}
		std::cout << test::ObjectStateDump();
	}
	return 0;
}
