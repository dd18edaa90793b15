// The per-frame hover target with a full floor (127 items) and 190 monsters in view: the mouse sweeps the
// view, one target update per frame.
#include <benchmark/benchmark.h>

#include "engine/random.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/cursor.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "panels/panel_layout.hpp"
#include "render/ui_canvas.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace {

using namespace morvellian;
namespace HeroItem = test::HeroItem;

// Crowds the tiles around the hero with monsters and floor items, marks the whole map visible and
// lit, then times one hover target update per mouse position. Monsters go on tiles with an even
// coordinate sum and items on odd ones, so the two don't compete for space. The viewport geometry
// is computed only after the view position and screen size are set.
void BM_UpdateCursorTargetFullView(benchmark::State &state)
{
	test::Arena arena(0);
	const Point hero { arena.Hero().position.tile.x, arena.Hero().position.tile.y };
	// The active count includes 4 entries besides the monsters wanted here, so the limit is 194,
	// and the reported counter takes the 4 off again.
	for (int x = hero.x - 12; x <= hero.x + 12 && ActiveMonsterCount < 190 + 4; ++x) {
		for (int y = hero.y - 12; y <= hero.y + 12 && ActiveMonsterCount < 190 + 4; ++y) {
			if ((x + y) % 2 == 0 && Point { x, y } != hero && IsTileAvailableForMonster(Monsters[ActiveMonsters[0]], { x, y }))
				arena.AddMonster({ x, y }, 1 + static_cast<size_t>(x % 2));
		}
	}
	for (int x = hero.x - 12; x <= hero.x + 12 && FloorItems.ActiveFloorItemCount < MaxFloorItems; ++x) {
		for (int y = hero.y - 12; y <= hero.y + 12 && FloorItems.ActiveFloorItemCount < MaxFloorItems; ++y) {
			if ((x + y) % 2 != 0 && CanPutItemAt({ x, y })) {
				Item item;
				// An odd sum leaves 1 or 3 when divided by 4: 21 gives a sword, 23 a potion.
				SetItemBaseAttributes(item, (x + y) % 4 == 1 ? HeroItem::Sword : HeroItem::Potion);
				PlaceItemOnGround(item, { x, y });
			}
		}
	}
	for (auto &column : DungeonFlagMap) {
		for (uint8_t &flags : column)
			flags |= TileVisible | TileLit;
	}
	SetGameRandomObserver(nullptr);
	ViewPosition = hero;
	constexpr int width = 640;
	constexpr int height = 480;
	SetScreenSize(width, height);
	ComputeViewportGeometry();
	int frame = 0;
	for (auto _ : state) {
		// Stays above the bottom 144 rows: frame 20 gives x = 740 % 640 = 100 and y = 460 % 336 =
		// 124.
		MousePosition = { (frame * 37) % width, (frame * 23) % (height - 144) };
		UpdateCursorTarget();
		benchmark::DoNotOptimize(GetItemServices().targets);
		++frame;
	}
	state.counters["monsters"] = static_cast<double>(ActiveMonsterCount - 4);
	state.counters["floorItems"] = static_cast<double>(FloorItems.ActiveFloorItemCount);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_UpdateCursorTargetFullView)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
