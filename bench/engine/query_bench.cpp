// Query iteration over 100,000 entities against a plain struct-of-arrays loop doing the same work:
// position += velocity * dt, with the query also stamping each written position as changed.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine.hpp"

namespace {

using engine::Vec3;
constexpr int kEntities = 100'000;
constexpr float kDt = 1.0f / 60.0f;

struct Position {
  Vec3 value;
};
struct Velocity {
  Vec3 value;
};

void plain_soa(benchmark::State& state) {
  std::vector<Vec3> pos(kEntities), vel(kEntities);
  for (int i = 0; i < kEntities; ++i) vel[i] = {float(i % 7), 1.0f, float(i % 3)};
  for (auto _ : state) {
    for (int i = 0; i < kEntities; ++i) pos[i] = pos[i] + vel[i] * kDt;
    benchmark::DoNotOptimize(pos.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

struct Fixture {
  ecs::World world;
  ecs::QueryState<ecs::Mut<Position>, const Velocity&> state{world};
  Fixture() {
    for (int i = 0; i < kEntities; ++i)
      world.spawn(Position{}, Velocity{{float(i % 7), 1.0f, float(i % 3)}});
  }
  ecs::Query<ecs::Mut<Position>, const Velocity&> query() {
    const auto tick = world.increment_change_tick();
    return {world, state, tick - 1, tick};
  }
};

void query_range_for(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (auto [p, v] : f.query()) {
      auto& value = p.get_mut().value;
      value = value + v.value * kDt;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void query_for_each(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.query().for_each([](ecs::Mut<Position> p, const Velocity& v) {
      auto& value = p.get_mut().value;
      value = value + v.value * kDt;
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

BENCHMARK(plain_soa);
BENCHMARK(query_range_for);
BENCHMARK(query_for_each);

}  // namespace

BENCHMARK_MAIN();
