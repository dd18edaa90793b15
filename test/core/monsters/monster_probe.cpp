// Prints the monsters of the sample level as JSON: populated from a seed, then ticked a number of times
// with the wandering routine. Usage: monster_probe <seed> <ticks>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "fixtures/monsters/monster_world.hpp"
#include "monsters/monster_tick.hpp"

int main(int argc, char **argv)
{
	using namespace morvellian;
	if (argc != 3) {
		std::fputs("usage: monster_probe <seed> <ticks>\n", stderr);
		return 2;
	}
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
	const long ticks = std::strtol(argv[2], nullptr, 10);
	test::SampleMonsterWorld world;
	test::SampleMonsterWorld::InstallWanderAi();
	if (!world.Populate(seed)) {
		std::fputs("the sample level could not be populated\n", stderr);
		return 1;
	}
	world.MarkSight();
	for (long t = 0; t < ticks; ++t)
		ProcessMonsters();
	nlohmann::json state = test::MonsterStateJson();
	state["seed"] = seed;
	state["ticks"] = ticks;
	std::cout << state.dump(1) << '\n';
	return 0;
}
