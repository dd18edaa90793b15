// The info text of a hovered identified unique, composed every frame as the hover update does: its name
// and every detail line, and the power texts of the unique item box. Reports the allocations per frame.
#include <benchmark/benchmark.h>

#include "fixtures/allocations/allocation_counter.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "item_generation/item_info.hpp"
#include "items/item_data.hpp"
#include "panels/panel_state.hpp"

namespace {

using namespace morvellian;
namespace Sample = test::SampleItem;

void BM_HoveredUniqueInfoText(benchmark::State &state)
{
	test::SampleItemWorld world;
	Item unique;
	for (uint32_t seed = 0; unique.magical != item_quality::Unique && seed < 10000; ++seed)
		unique = test::GenerateSampleItem(Sample::Ring, seed, 30, 100, true);
	if (unique.magical != item_quality::Unique) {
		state.SkipWithError("no unique ring in the sample tables");
		return;
	}
	unique.identified = true;
	const std::uint64_t before = fixtures::allocation_count();
	for (auto _ : state) {
		HoverInfoText.text.clear();
		HoverInfoText.floating.clear();
		SetItemInfoText(unique);
		AddIdentifiedItemInfo(unique);
		for (const ItemPower &power : UniqueItemTable[unique.uid].powers) {
			if (power.type == item_effect_type::Invalid)
				break;
			const StringOrView text = ItemPowerText(power.type, UniqueInfoItem);
			benchmark::DoNotOptimize(text.str().data());
		}
		benchmark::DoNotOptimize(HoverInfoText.text.data());
	}
	state.counters["allocations/frame"]
	    = benchmark::Counter(static_cast<double>(fixtures::allocation_count() - before) / static_cast<double>(state.iterations()));
	state.counters["bytes of text"] = static_cast<double>(HoverInfoText.text.size());
}
BENCHMARK(BM_HoveredUniqueInfoText);

} // namespace

BENCHMARK_MAIN();
