// The companion bridge's full state reply with the party (a Rogue and a Sorcerer beside the hero) among
// 190 monsters near it: the reply as the bridge writes it (menus with their target picks and path tests
// included), the same with both companions holding (menus of "stand" alone: mostly writing), and a general
// JSON library writing the same document (built once from the reply; the bytes are checked equal).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "companions/companion_bridge.hpp"
#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "engine/random.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "players/companion_party.hpp"

namespace {

using namespace morvellian;

/// The arena with the party hired and placed and 190 monsters within 20 tiles of the hero.
class PartyAmongMonsters {
public:
	PartyAmongMonsters()
	{
		CompanionHooks hooks;
		hooks.gameRunning = [] { return true; };
		hooks.gameTick = [] { return uint32_t { 5000 }; };
		previous_ = SetCompanionHooks(hooks);
		ClearCompanionSlots();
		for (const auto &[slot, heroClass] : { std::pair { 1, uint8_t { 1 } }, std::pair { 2, uint8_t { 2 } } }) {
			SetupCompanionHero(arena.Hero(), PlayerTable[static_cast<size_t>(slot)], heroClass);
			SetCompanionSlotHired(slot, true);
			CompanionOrders[static_cast<size_t>(slot)] = InitialCompanionOrder();
			PlaceCompanionNearLeader(slot);
		}
		const Point hero { arena.Hero().position.tile.x, arena.Hero().position.tile.y };
		int added = 0;
		for (int dx = -20; dx <= 20 && added < 190; ++dx) {
			for (int dy = -20; dy <= 20 && added < 190; ++dy) {
				const Point tile { hero.x + dx, hero.y + dy };
				if (std::max(std::abs(dx), std::abs(dy)) >= 3 && (dx + dy) % 2 == 0 && tile.x >= 16 && tile.y >= 16
				    && IsTileAvailableForMonster(Monsters[ActiveMonsters[0]], tile) && arena.AddMonster(tile, 1 + static_cast<size_t>(dx & 1)) != nullptr)
					++added;
			}
		}
		SetGameRandomObserver(nullptr);
	}
	~PartyAmongMonsters()
	{
		ClearCompanionSlots();
		SetCompanionHooks(previous_);
	}

	test::Arena arena { 0, 5, 3 };

private:
	CompanionHooks previous_;
};

void BM_StateReply(benchmark::State &state)
{
	PartyAmongMonsters party;
	size_t bytes = 0;
	for (auto _ : state) {
		std::string reply = WriteCompanionStateJson();
		bytes = reply.size();
		benchmark::DoNotOptimize(reply);
	}
	state.counters["monsters"] = static_cast<double>(nlohmann::json::parse(WriteCompanionStateJson())["monsters"].size());
	state.counters["bytes"] = static_cast<double>(bytes);
}

/// The same reply with both companions holding: their menus offer only "stand", so this is mostly the
/// writing of the document.
void BM_StateReplyWithHoldingCompanions(benchmark::State &state)
{
	PartyAmongMonsters party;
	for (const int slot : { 1, 2 })
		CompanionOrders[static_cast<size_t>(slot)].kind = CompanionOrderKind::HoldOrder;
	size_t bytes = 0;
	for (auto _ : state) {
		std::string reply = WriteCompanionStateJson();
		bytes = reply.size();
		benchmark::DoNotOptimize(reply);
	}
	state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_JsonLibraryWritesTheSameDocument(benchmark::State &state)
{
	PartyAmongMonsters party;
	const std::string reply = WriteCompanionStateJson();
	const nlohmann::ordered_json document = nlohmann::ordered_json::parse(reply);
	if (document.dump() != reply) {
		state.SkipWithError("the library's document differs from the reply");
		return;
	}
	for (auto _ : state) {
		std::string written = document.dump();
		benchmark::DoNotOptimize(written);
	}
	state.counters["bytes"] = static_cast<double>(reply.size());
}

BENCHMARK(BM_StateReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateReplyWithHoldingCompanions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonLibraryWritesTheSameDocument)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
