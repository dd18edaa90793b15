// Query iteration over 100,000 entities against a plain struct-of-arrays loop doing the same work:
// position += velocity * dt, with the typed query also stamping each written position as changed (per
// row through Mut<T>, or per chunk in the row loop over columns).
// The archetype runs spread the entities over 256 tables, in the untyped world with is-a relations
// (velocity shared from two prefabs), and report the allocations of 100 iterations after the first
// ("allocations", counted by the fixture's replaced operator new; the goal is zero). The plain rows
// below plain_soa are the floors of the forms that do more work than it (see their comment). The changed_
// rows time passes filtered by Changed<T> (see changed_pass).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/raw/world.hpp"
#include "engine/engine.hpp"
#include "fixtures/allocations/allocation_counter.hpp"

namespace {

using engine::Vec3;
constexpr int kEntities = 100'000;
constexpr int kArchetypes = 256;
constexpr float kDt = 1.0f / 60.0f;

struct Position {
  Vec3 value;
};
struct Velocity {
  Vec3 value;
};
template <int N>
struct Tag {};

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

// The floors of the query forms that do more than the plain loop, each the same work written by hand:
// a change tick stored per row (what Mut<T> does for each row it writes), with and without the
// vectoriser (the range-for's row loop is one the -O2 vectoriser does not take), and the rows spread
// over 256 pairs of arrays that grew as tables do, one row at a time in turn.
using Ticks = std::vector<std::uint32_t>;

void tick_rows(Vec3* __restrict pos, const Vec3* __restrict vel, std::uint32_t* __restrict ticks, std::size_t n,
               std::uint32_t tick) {
  for (std::size_t i = 0; i < n; ++i) {
    pos[i] = pos[i] + vel[i] * kDt;
    ticks[i] = tick;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-vectorize")]]
#endif
[[gnu::noinline]] void
tick_rows_scalar(Vec3* __restrict pos, const Vec3* __restrict vel, std::uint32_t* __restrict ticks, std::size_t n,
                 std::uint32_t tick) {
  for (std::size_t i = 0; i < n; ++i) {
    pos[i] = pos[i] + vel[i] * kDt;
    ticks[i] = tick;
  }
}

template <bool Vectorised>
void plain_soa_with_change_ticks(benchmark::State& state) {
  std::vector<Vec3> pos(kEntities), vel(kEntities);
  Ticks ticks(kEntities);
  for (int i = 0; i < kEntities; ++i) vel[i] = {float(i % 7), 1.0f, float(i % 3)};
  std::uint32_t tick = 0;
  for (auto _ : state) {
    ++tick;
    if constexpr (Vectorised)
      tick_rows(pos.data(), vel.data(), ticks.data(), pos.size(), tick);
    else
      tick_rows_scalar(pos.data(), vel.data(), ticks.data(), pos.size(), tick);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

struct PlainTable {
  std::vector<Vec3> pos, vel;
  Ticks ticks;
};

template <bool WithTicks>
void plain_soa_256_tables(benchmark::State& state) {
  std::vector<PlainTable> tables(kArchetypes);
  for (int i = 0; i < kEntities; ++i) {
    PlainTable& t = tables[i % kArchetypes];
    t.pos.push_back({});
    t.vel.push_back({float(i % 7), 1.0f, float(i % 3)});
    if (WithTicks) t.ticks.push_back(0);
  }
  std::uint32_t tick = 0;
  for (auto _ : state) {
    ++tick;
    for (PlainTable& t : tables) {
      if constexpr (WithTicks) {
        tick_rows(t.pos.data(), t.vel.data(), t.ticks.data(), t.pos.size(), tick);
      } else {
        Vec3* __restrict pos = t.pos.data();
        const Vec3* __restrict vel = t.vel.data();
        for (std::size_t r = 0, n = t.pos.size(); r < n; ++r) pos[r] = pos[r] + vel[r] * kDt;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

// Counts the allocations of the timed loop, which runs after one warm-up iteration.
template <class F>
void run_counted(benchmark::State& state, F&& iterate) {
  iterate();
  const std::uint64_t before = fixtures::allocation_count();
  for (auto _ : state) {
    iterate();
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(fixtures::allocation_count() - before);
  state.SetItemsProcessed(state.iterations() * kEntities);
}

struct Fixture {
  ecs::World world;
  ecs::QueryState<ecs::Mut<Position>, const Velocity&> state{world};
  explicit Fixture(bool archetypes = false) {
    for (int i = 0; i < kEntities; ++i) {
      const ecs::Entity e = world.spawn(Position{}, Velocity{{float(i % 7), 1.0f, float(i % 3)}});
      if (archetypes) add_tags(e, i % kArchetypes, std::make_integer_sequence<int, 8>{});
    }
  }
  template <int... N>
  void add_tags(ecs::Entity e, int bits, std::integer_sequence<int, N...>) {
    ((bits & (1 << N) ? world.insert(e, Tag<N>{}) : void()), ...);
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

void query_for_each_256_archetypes(benchmark::State& state) {
  Fixture f(true);
  run_counted(state, [&] {
    f.query().for_each([](ecs::Mut<Position> p, const Velocity& v) {
      auto& value = p.get_mut().value;
      value = value + v.value * kDt;
    });
  });
}

// The row loop over each table's columns (change stamps written once per chunk).
void query_for_each_row(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.query().for_each_row([](Position& p, const Velocity& v) { p.value = p.value + v.value * kDt; });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void query_for_each_row_256_archetypes(benchmark::State& state) {
  Fixture f(true);
  run_counted(state, [&] {
    f.query().for_each_row([](Position& p, const Velocity& v) { p.value = p.value + v.value * kDt; });
  });
}

// The untyped world: 7 tags give 128 type combinations, each under one of two prefabs that hold the
// shared (inherited) velocity, so 256 tables with an is-a relation.
struct RawIsAFixture {
  ecs::raw::World w;
  ecs::raw::EntityId pos = w.component_init({"Pos", sizeof(Vec3), alignof(Vec3), {}});
  ecs::raw::EntityId vel = w.component_init({"Vel", sizeof(Vec3), alignof(Vec3), {}});
  ecs::raw::Query query = ecs::raw::Query::from_terms({{pos, ecs::raw::TermOper::And}, {vel, ecs::raw::TermOper::And}});
  RawIsAFixture() {
    using namespace ecs::raw;
    w.add(vel, make_pair(kOnInstantiate, kInherit));
    EntityId bases[2];
    for (int b = 0; b < 2; ++b) {
      bases[b] = w.create();
      w.add(bases[b], kPrefab);
      *static_cast<Vec3*>(w.ensure(bases[b], vel)) = {float(b + 1), 1.0f, 0.5f};
    }
    constexpr std::string_view kTagNames[7] = {"T0", "T1", "T2", "T3", "T4", "T5", "T6"};
    EntityId tags[7];
    for (int t = 0; t < 7; ++t) tags[t] = w.entity_init({kTagNames[t], {}});
    for (int i = 0; i < kEntities; ++i) {
      const EntityId e = w.create();
      const int archetype = i % kArchetypes;
      for (int t = 0; t < 7; ++t)
        if (archetype & (1 << t)) w.add(e, tags[t]);
      w.add(e, pos);
      w.add(e, make_pair(kIsA, bases[archetype >> 7]));
    }
  }
};

void raw_is_a_query_256_archetypes(benchmark::State& state) {
  RawIsAFixture f;
  run_counted(state, [&] {
    ecs::raw::QueryIter it = f.query.iter(f.w);
    while (it.next()) {
      auto* p = static_cast<Vec3*>(it.field(0));
      const Vec3 v = *static_cast<const Vec3*>(it.field(1));
      for (std::size_t r = 0, n = it.count(); r < n; ++r) p[r] = p[r] + v * kDt;
    }
  });
}

// Change detection over 100,000 entities in one table: a Changed<Position> pass reading the positions
// of the rows it finds, with nothing changed since the reader's last run and with 1,000 rows in one run
// changed, against the same pass under Or<Changed<Position>> (a filter that tests every row's change tick:
// what every Changed<T> pass cost before passes skipped blocks of rows) and against reading those 1,000
// rows of the same column by hand. The reader's ticks stay the same from iteration to iteration, so each
// iteration is the same pass.
constexpr std::size_t kChangedFirst = 40'000;
constexpr std::size_t kChangedRows = 1'000;

struct ChangedFixture {
  ecs::World world;
  std::vector<ecs::Entity> entities;
  ecs::Tick before = 0, after = 0, now = 0;  // the reader's runs: before the writes, after them, and now
  explicit ChangedFixture(bool changes) {
    for (int i = 0; i < kEntities; ++i)
      entities.push_back(world.spawn(Position{{float(i), 0.0f, 1.0f}}, Velocity{{1.0f, 0.0f, 0.0f}}));
    before = world.increment_change_tick();
    if (changes) {
      ecs::QueryState<ecs::Entity, ecs::Mut<Position>> writer(world);
      const ecs::Tick t = world.increment_change_tick();
      ecs::Query<ecs::Entity, ecs::Mut<Position>>(world, writer, t - 1, t)
          .for_each([&](ecs::Entity e, ecs::Mut<Position> p) {
            const std::size_t i = e.index() - entities.front().index();
            if (i >= kChangedFirst && i < kChangedFirst + kChangedRows) p.get_mut().value.y += 1.0f;
          });
    }
    after = world.increment_change_tick();
    now = world.increment_change_tick();
  }
};

// What the pass does with each row it finds: writes a value worked out from the position to the entity's
// slot of an output array (no work carried from row to row).
using ChangedOut = std::vector<float>;
inline void changed_row(ChangedOut& out, ecs::Entity e, const Position& p) {
  out[e.index()] = p.value.x + p.value.y + p.value.z;
}

// `Filter` is Changed<Position> or Or<Changed<Position>>; `Changes`: 1,000 rows changed since `before`.
template <class Filter, bool Changes>
void changed_pass(benchmark::State& state) {
  ChangedFixture f(Changes);
  using Reader = ecs::Query<ecs::Entity, const Position&, Filter>;
  ecs::QueryState<ecs::Entity, const Position&, Filter> reader(f.world);
  const ecs::Tick since = Changes ? f.before : f.after;
  const std::size_t rows = Reader(f.world, reader, since, f.now).count();
  if (rows != (Changes ? kChangedRows : 0)) state.SkipWithError("the pass finds the wrong rows");
  ChangedOut out(f.entities.back().index() + 1);
  for (auto _ : state) {
    Reader(f.world, reader, since, f.now).for_each([&](ecs::Entity e, const Position& p) { changed_row(out, e, p); });
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * kEntities);
}

// The 1,000 changed rows of the same entity and position columns, by hand, and (`TestTicks`) with each
// row's change tick tested as the pass tests it, from the same tick column.
template <bool TestTicks>
void changed_rows_by_hand(benchmark::State& state) {
  ChangedFixture f(true);
  ecs::detail::TableRef table;
  std::size_t row = 0;
  if (!f.world.raw().locate(f.entities[kChangedFirst], table, row)) state.SkipWithError("no table");
  const auto& ids = f.world.component_ids<Position>();
  const std::uint64_t* entities = table.entities();
  const auto* positions = static_cast<const Position*>(table.column(ids.value));
  const auto* ticks = static_cast<const ecs::Tick*>(table.column(ids.changed));
  ChangedOut out(f.entities.back().index() + 1);
  for (auto _ : state) {
    for (std::size_t r = row; r < row + kChangedRows; ++r)
      if (!TestTicks || ecs::tick_is_newer(ticks[r], f.before, f.now))
        changed_row(out, ecs::Entity{entities[r]}, positions[r]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

BENCHMARK(plain_soa);
BENCHMARK(plain_soa_with_change_ticks<true>);
BENCHMARK(plain_soa_with_change_ticks<false>);
BENCHMARK(plain_soa_256_tables<false>);
BENCHMARK(plain_soa_256_tables<true>);
BENCHMARK(query_range_for);
BENCHMARK(query_for_each);
BENCHMARK(query_for_each_256_archetypes)->Iterations(100);
BENCHMARK(query_for_each_row);
BENCHMARK(query_for_each_row_256_archetypes)->Iterations(100);
BENCHMARK(raw_is_a_query_256_archetypes)->Iterations(100);
BENCHMARK(changed_pass<ecs::Or<ecs::Changed<Position>>, false>)->Name("changed_every_row_scan/nothing_changed");
BENCHMARK(changed_pass<ecs::Changed<Position>, false>)->Name("changed_pass/nothing_changed");
BENCHMARK(changed_pass<ecs::Or<ecs::Changed<Position>>, true>)->Name("changed_every_row_scan/1000_changed");
BENCHMARK(changed_pass<ecs::Changed<Position>, true>)->Name("changed_pass/1000_changed");
BENCHMARK(changed_rows_by_hand<false>)->Name("changed_rows_by_hand/1000_rows");
BENCHMARK(changed_rows_by_hand<true>)->Name("changed_rows_by_hand/1000_rows_ticks_tested");

}  // namespace

BENCHMARK_MAIN();
