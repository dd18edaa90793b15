// The missile tick with 300 live projectiles on the sample level: each flies at 16 pixels a tick through
// the first room, tests every tile it crosses against the monsters standing there and the walls, and is
// replaced by a new one from a random tile when it ends, so every tick walks about 300 missiles. Beside it,
// the tick of 50 fire walls and 50 novas with the game's handlers.
#include <benchmark/benchmark.h>

#include "engine/random.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"

namespace {

using namespace morvellian;

constexpr int LiveMissiles = 300;
constexpr int Speed = 16;

/// A random floor tile of the first room.
Point RoomTile()
{
	return { 17 + GameRandomBelow(test::SampleWallX - 17), 17 + GameRandomBelow(78) };
}

void Launch()
{
	const Point from = RoomTile();
	Point to = RoomTile();
	if (to == from)
		to.x = from.x == 17 ? 18 : 17;
	SpawnMissile(from, to, 0, MissileID::Firebolt, TargetKind::Monsters, 0, 0, 1);
}

void AddProjectile(Missile &missile, AddMissileParameter &parameter)
{
	SetMissileVelocity(missile, ToPoint(parameter.destination), Speed);
	missile.range = 255;
}

void FlyProjectile(Missile &missile)
{
	missile.range--;
	missile.distance++;
	MoveMissileAndCheckCollision(missile, DamageType::Fire, 1, 3, true, false);
	if (missile.range <= 0) {
		missile.deleteFlag = true;
		Launch();
	}
	PutMissile(missile);
}

void BM_ProcessMissiles(benchmark::State &state)
{
	test::SampleMissileWorld world;
	MissileData &firebolt = MissileDataTable[static_cast<size_t>(MissileID::Firebolt)];
	firebolt.castSound = -1;
	firebolt.hitSound = -1;
	firebolt.addFn = MissileAddFn::AddFirebolt;
	firebolt.processFn = MissileProcessFn::ProcessGenericProjectile;
	MissileAddHandlers[static_cast<size_t>(MissileAddFn::AddFirebolt)] = AddProjectile;
	MissileProcessHandlers[static_cast<size_t>(MissileProcessFn::ProcessGenericProjectile)] = FlyProjectile;
	// Monsters that never die stand in a grid across the room.
	for (int x = 20; x < test::SampleWallX; x += 6) {
		for (int y = 20; y < 94; y += 8)
			world.AddMonster({ x, y }).life = 1 << 30;
	}
	SetGameRandomSeed(77);
	for (int i = 0; i < LiveMissiles; ++i)
		Launch();
	for (auto _ : state) {
		ProcessMissiles();
		world.monsters.calls.clear();
	}
	state.counters["missiles"] = static_cast<double>(Missiles.size());
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_ProcessMissiles)->Unit(benchmark::kMicrosecond);

/// The tick in which 50 fire walls and 50 novas are live, with the game's own handlers: each nova sends
/// out its ring of 36 balls, which fly in the same tick, and the walls burn their tiles. The list is
/// set up again, untimed, before each tick.
void BM_FireWallsAndNovas(benchmark::State &state)
{
	test::SampleMissileWorld world;
	test::InstallGameMissileTables();
	for (MissileData &row : MissileDataTable)
		row.castSound = row.hitSound = -1;
	for (int x = 20; x < test::SampleWallX; x += 6) {
		for (int y = 20; y < 94; y += 8)
			world.AddMonster({ x, y }).life = 1 << 30;
	}
	SetGameRandomSeed(77);
	std::size_t live = 0;
	for (auto _ : state) {
		state.PauseTiming();
		ClearMissiles();
		for (int i = 0; i < 50; ++i) {
			const Point wall { 20 + (i % 10) * 5, 20 + (i / 10) * 14 };
			SpawnMissile(wall, wall, 0, MissileID::FireWall, TargetKind::Monsters, 0, 0, 5);
			const Point nova { 22 + (i % 10) * 5, 26 + (i / 10) * 14 };
			SpawnMissile(nova, nova, 0, MissileID::Nova, TargetKind::Monsters, 0, 0, 3);
		}
		state.ResumeTiming();
		ProcessMissiles();
		live = Missiles.size();
		world.monsters.calls.clear();
	}
	state.counters["missiles"] = static_cast<double>(live);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_FireWallsAndNovas)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
