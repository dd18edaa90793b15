// Prints one generated item of the sample item world as JSON, with the game generator's state after it:
//   item_probe <base> <seed> <level> [unique chance] [only good 0/1]
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "items/item_data.hpp"

int main(int argc, char **argv)
{
	using namespace morvellian;
	if (argc < 4) {
		std::fprintf(stderr, "usage: %s <base> <seed> <level> [unique chance] [only good 0/1]\n", argv[0]);
		return 2;
	}
	const auto base = static_cast<int16_t>(std::strtol(argv[1], nullptr, 10));
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
	const int level = static_cast<int>(std::strtol(argv[3], nullptr, 10));
	const int chance = argc > 4 ? static_cast<int>(std::strtol(argv[4], nullptr, 10)) : 1;
	const bool onlyGood = argc > 5 && std::strtol(argv[5], nullptr, 10) != 0;

	test::SampleItemWorld world;
	if (base < 0 || static_cast<std::size_t>(base) >= ItemTable.size()) {
		std::fprintf(stderr, "no base item %d\n", base);
		return 2;
	}
	const Item item = test::GenerateSampleItem(base, seed, level, chance, onlyGood);
	nlohmann::ordered_json out;
	out["item"] = test::ItemToJson(item);
	out["generatorState"] = GetGameRandomState();
	std::cout << out.dump(2) << '\n';
	return 0;
}
