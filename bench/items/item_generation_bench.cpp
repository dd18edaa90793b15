// Items generated per second over the sample item world: every kind of base, a spread of seeds and levels.
#include <vector>

#include <benchmark/benchmark.h>

#include "fixtures/items/item_fixtures.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_recreation.hpp"

namespace {

using namespace morvellian;
namespace Sample = test::SampleItem;

// Measures items made from a base, seed and level, useful items made from a seed, and items
// rebuilt from stored keys. Two of the benchmarks share this loop and differ only in the unique
// chance and the good-items flag. Each function sets up its own sample world first, and the seeds
// follow a fixed sequence from 1, so runs are repeatable.
void GenerateItems(benchmark::State &state, int uniqueChance, bool onlyGood)
{
	test::SampleItemWorld world;
	const int16_t bases[] = { Sample::Sabre, Sample::ShortBow, Sample::ShortStaff, Sample::Buckler, Sample::Rags, Sample::Ring, Sample::Amulet,
		Sample::Book, Sample::Gold, Sample::Cap };
	uint32_t seed = 1;
	std::size_t n = 0;
	for (auto _ : state) {
		Item item;
		// The level argument runs from 2 to 31. As the 10 bases divide its cycle of 30 evenly,
		// each base meets three levels: the sabre gets 2, 12 and 22.
		GenerateItem(world.player(), item, bases[n % std::size(bases)], seed, 2 + static_cast<int>(n % 30), uniqueChance, onlyGood, false);
		benchmark::DoNotOptimize(item);
		// Unsigned arithmetic wraps at 2^32 by definition; seed 1 is followed by 1015568748.
		seed = seed * 1664525U + 1013904223U;
		++n;
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_GenerateDroppedItems(benchmark::State &state)
{
	GenerateItems(state, 1, false);
}

void BM_GenerateItemsOfUniqueMonsters(benchmark::State &state)
{
	GenerateItems(state, 15, true);
}

void BM_GenerateUsefulItems(benchmark::State &state)
{
	test::SampleItemWorld world;
	uint32_t seed = 1;
	for (auto _ : state) {
		Item item;
		GenerateUsefulItem(item, seed, 5);
		benchmark::DoNotOptimize(item);
		seed = seed * 1664525U + 1013904223U;
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

/// Items rebuilt from their keys per second, against the generation above: keys of dropped items of
/// every kind of base.
void BM_RecreateDroppedItems(benchmark::State &state)
{
	test::SampleItemWorld world;
	const int16_t bases[] = { Sample::Sabre, Sample::ShortBow, Sample::ShortStaff, Sample::Buckler, Sample::Rags, Sample::Ring, Sample::Amulet,
		Sample::Book, Sample::Gold, Sample::Cap };
	struct Key {
		int16_t base;
		uint16_t createInfo;
		uint32_t seed;
		int32_t value;
		uint32_t buff;
	};
	// The keys are made before the timed loop, so generating them doesn't count towards the
	// rebuild time.
	std::vector<Key> keys;
	uint32_t seed = 1;
	for (int n = 0; n < 1024; ++n) {
		Item item;
		GenerateItem(world.player(), item, bases[n % std::size(bases)], seed, 2 + n % 30, 1, false, false);
		// Each value is read from the finished item, and together they are all that RecreateItem
		// gets besides the player.
		keys.push_back({ item.IDidx, item.createInfo, item.seed, item.value, item.buff });
		seed = seed * 1664525U + 1013904223U;
	}
	std::size_t n = 0;
	for (auto _ : state) {
		const Key &key = keys[n % keys.size()];
		Item item;
		RecreateItem(world.player(), item, key.base, key.createInfo, key.seed, key.value, key.buff);
		benchmark::DoNotOptimize(item);
		++n;
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_GenerateDroppedItems);
BENCHMARK(BM_RecreateDroppedItems);
BENCHMARK(BM_GenerateItemsOfUniqueMonsters);
BENCHMARK(BM_GenerateUsefulItems);

} // namespace

BENCHMARK_MAIN();
