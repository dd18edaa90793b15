// Conversion of CEL and CL2 files to CLX, in bytes of source per second: a sheet of 64 frames of
// 96 x 96 framed blocks each, as item and monster sheets are.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixtures/gamedata/classic_art.hpp"
#include "render/classic_sprites.hpp"

namespace morvellian {
namespace {

void Convert(benchmark::State &state, const std::string &file, bool cl2)
{
	const auto *data = reinterpret_cast<const uint8_t *>(file.data());
	std::vector<uint8_t> out;
	for (auto _ : state) {
		out.clear();
		auto lists = cl2 ? ConvertCl2ToClx(data, file.size(), 96, out) : ConvertCelToClx(data, file.size(), 96, out);
		benchmark::DoNotOptimize(lists);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

void BM_ConvertCel(benchmark::State &state)
{
	static const std::string file = test::gamedata::CelSprite(96, 96, 64, 40);
	Convert(state, file, false);
}
BENCHMARK(BM_ConvertCel);

void BM_ConvertCl2(benchmark::State &state)
{
	static const std::string file = test::gamedata::Cl2Sheet(96, 96, 1, 64, 40);
	Convert(state, file, true);
}
BENCHMARK(BM_ConvertCl2);

} // namespace
} // namespace morvellian

BENCHMARK_MAIN();
