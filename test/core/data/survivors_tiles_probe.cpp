// Prints the tiles of a window and the features of its sectors for a seed, one line per row and sector,
// so that two processes can be compared byte for byte.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "data/survivors_tiles.hpp"

using namespace morvellian;

int main(int argc, char **argv)
{
	if (argc != 4)
		return 2;
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
	const int64_t ox = std::strtoll(argv[2], nullptr, 10);
	const int64_t oy = std::strtoll(argv[3], nullptr, 10);
	std::vector<SurvivorsTilePattern> samples;
	for (uint16_t i = 1; i <= 12; ++i) {
		for (uint16_t n = 0; n < (i * 7) % 11 + 1; ++n)
			samples.push_back({ static_cast<uint16_t>(10 * i), static_cast<uint16_t>(10 * i + 1), static_cast<uint16_t>(10 * i + 2),
			    static_cast<uint16_t>(10 * i + 3) });
	}
	SurvivorsTilePalette palette;
	if (!BuildSurvivorsTilePalette(palette, seed, samples) || !SetSurvivorsTileOrigin(palette, ox, oy))
		return 1;
	auto grid = std::make_unique<SurvivorsTileGrid>();
	FillSurvivorsTiles(palette, *grid);
	for (int y = 0; y < SurvivorsGridSize; ++y) {
		for (int x = 0; x < SurvivorsGridSize; ++x)
			std::printf("%u ", (*grid)[x][y]);
		std::printf("\n");
	}
	for (int64_t sx = 0; sx < 7; ++sx) {
		for (int64_t sy = 0; sy < 7; ++sy) {
			const SurvivorsSectorFeatures list = GenerateSurvivorsSectorFeatures(seed, ox + 16 * sx, oy + 16 * sy);
			std::printf("sector %lld %lld:", static_cast<long long>(sx), static_cast<long long>(sy));
			for (const SurvivorsSectorFeature &f : list.View())
				std::printf(" %lld,%lld k%u v%u", static_cast<long long>(f.x), static_cast<long long>(f.y), f.kind, f.variant);
			std::printf("\n");
		}
	}
	return 0;
}
