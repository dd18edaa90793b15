// The authority's hireling upkeep in a host-authoritative room: one game tick of the arena with a table of
// eight hirelings (three seated Warriors, Rogues and Sorcerers beside the hero, thinking as companions, and
// five waiting at the tavern) and its upkeep, against the same tick without hirelings.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/hireling_upkeep.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/hireling_table.hpp"

namespace {

using namespace morvellian;

// Sets up global game state for one benchmark and puts back the slot query and companion hooks on
// destruction, so two instances must not overlap in time.
class Room {
public:
	// Both variants get the same mode, hooks and emptied table; false stops there, so the two rows
	// differ only by the hirelings. The early return still completes construction, so the
	// destructor runs.
	explicit Room(bool hirelings)
	{
		MultiplayerFlag = true;
		AsyncMode.enabled = true;
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		previous_ = SetLocalSlotQuery([] { return uint8_t { 0 }; });
		CompanionHooks hooks;
		hooks.gameRunning = [] { return true; };
		hooks.gameTick = [] { return uint32_t { 5000 }; };
		previousHooks_ = SetCompanionHooks(hooks);
		RegisterHirelingHooks();
		ResetHirelings();
		if (!hirelings)
			return;
		std::vector<HirelingSlot> table;
		for (uint32_t id = 1; id <= 8; ++id) {
			HirelingSlot record;
			record.id = id;
			record.owner = 0;
			// Must agree with the class given to the player below: both take the number modulo 3,
			// so id 3 and seat 3 both get class 0.
			record.hirelingClass = static_cast<uint8_t>(id % 3);
			record.playerIndex = id <= 3 ? static_cast<uint8_t>(id) : HirelingBenched;
			record.seatStamp = static_cast<int32_t>(id);
			table.push_back(record);
		}
		(void)Hirelings().Replace(table);
		for (uint8_t seat = 1; seat <= 3; ++seat) {
			Player &hireling = PlayerTable[seat];
			SetupCompanionHero(arena.Hero(), hireling, static_cast<uint8_t>(seat % 3));
			hireling._pActive = true;
			hireling.plrlevel = arena.Hero().plrlevel;
			// Distinct tiles on the hero's row: with the hero at x = 50, seats 1 to 3 get 51, 52
			// and 53.
			hireling.position.tile = hireling.position.future = { static_cast<uint8_t>(arena.Hero().position.tile.x + seat), arena.Hero().position.tile.y };
			InitPlayerOnLevelEntry(hireling, true);
			PlacePlayerOnLevelEntry(hireling);
		}
	}
	~Room()
	{
		ResetHirelings();
		MultiplayerFlag = false;
		AsyncMode.enabled = false;
		SetLocalSlotQuery(previous_);
		SetCompanionHooks(previousHooks_);
	}

	// The strike comes after the arena's tick, so it first bears on the following one.
	void Tick()
	{
		UpdateHirelings();
		arena.Tick();
		arena.HealHeroAndStrikeEast();
	}

	test::Arena arena { 0, 5, 4 };

private:
	LocalSlotQuery previous_ = nullptr;
	CompanionHooks previousHooks_;
};

void BM_TickWithEightHirelings(benchmark::State &state)
{
	Room room(true);
	for (auto _ : state)
		room.Tick();
}
BENCHMARK(BM_TickWithEightHirelings);

void BM_TickWithoutHirelings(benchmark::State &state)
{
	// Still calls the upkeep, on an empty table, so its fixed cost is in this baseline too.
	Room room(false);
	for (auto _ : state)
		room.Tick();
}
BENCHMARK(BM_TickWithoutHirelings);

} // namespace

BENCHMARK_MAIN();
