// Runtime costs per 100,000 entities: creation, field writes through checked handles, and query
// iteration; and the world's column iteration beside a plain struct-of-arrays loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "ecs/raw/world.hpp"
#include "nerith_host/components.hpp"
#include "nerith_host/entities.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_host;

// Every benchmark here handles this many entities per iteration and reports iterations * kEntities
// items, so their items-per-second figures can be compared directly.
constexpr int kEntities = 100000;

RuntimeContext make_runtime() {
  auto r = runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

// Registers a two-field struct and returns its component id. The name matters too: the query
// benchmarks find these components through the text "Pos, Vel". A failed registration aborts, as
// no timing would mean anything after it.
std::uint64_t vec2(const char* name) {
  auto c = register_flecs_struct({name, {"x", "y"}, {8, 8}});
  if (!c) std::abort();
  return *c;
}

void BM_EntityCreation(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration starts from a new runtime, made with the clock stopped, so entities from
    // earlier iterations don't pile up. Registering Pos falls inside the timed part, but happens
    // once per 100,000 creations.
    state.PauseTiming();
    RuntimeContext rt = make_runtime();
    state.ResumeTiming();
    (void)rt.run([] {
      const std::uint64_t pos = vec2("Pos");
      EntityDescription d;
      d.components = std::vector<std::uint64_t>{pos};
      for (int i = 0; i < kEntities; ++i) benchmark::DoNotOptimize(entity_named(d, false, 0));
    });
    state.PauseTiming();
    // The explicit state drop also runs with the clock stopped, which keeps its cost out of the
    // creation figure.
    runtime_state_drop(rt);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_EntityCreation)->Unit(benchmark::kMillisecond);

void BM_FieldSet(benchmark::State& state) {
  RuntimeContext rt = make_runtime();
  // The handles are made once in an untimed run and used again by every timed run, so the loop
  // measures writes and not handle creation.
  std::vector<ComponentHandle> handles;
  (void)rt.run([&] {
    const std::uint64_t pos = vec2("Pos");
    for (int i = 0; i < kEntities; ++i) {
      const RuntimeEntity e = entity_named({}, false, 0);
      handles.push_back(component_handle_new(entity_ensure_component(e, pos), e.entity, pos));
    }
  });
  for (auto _ : state) {
    (void)rt.run([&] {
      float v = 0;
      // The value rises with each write, from 1 to 100000 within a pass, so no two handles receive
      // the same number.
      for (const ComponentHandle& h : handles) component_set_f32(h, 4, v += 1.0f);
    });
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_FieldSet)->Unit(benchmark::kMillisecond);

void BM_QueryIteration(benchmark::State& state) {
  RuntimeContext rt = make_runtime();
  // q is declared outside the lambda because it is built in one run and iterated in later ones;
  // building it is not timed.
  RuntimeQuery q;
  (void)rt.run([&] {
    const std::uint64_t pos = vec2("Pos"), vel = vec2("Vel");
    EntityDescription d;
    d.components = std::vector<std::uint64_t>{pos, vel};
    for (int i = 0; i < kEntities; ++i) entity_named(d, false, 0);
    q = query_new(std::nullopt, "Pos, Vel");
    if (!query_build(q)) std::abort();
  });
  for (auto _ : state) {
    (void)rt.run([&] {
      float sum = 0;
      // Restarts the built query for this pass; query_next then advances it batch by batch until
      // none is left.
      query_iter_begin(q);
      while (query_next(q)) {
        // The sum doesn't need the entity list. Fetching it and passing it to DoNotOptimize keeps
        // that lookup in the measured cost.
        const auto entities = query_entities(q);
        const auto rows = query_field_rows(q, 0);
        // Reads x through one pointer per row, where BM_QueryColumns indexes a whole column.
        for (void* row : rows) sum += *static_cast<const float*>(row);
        benchmark::DoNotOptimize(entities.data());
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_QueryIteration)->Unit(benchmark::kMillisecond);

// Two floats, 8 bytes. The column loops cast raw component storage to this type, so its layout has
// to match the registered components.
struct Vec2 {
  float x, y;
};

// The runtime's column spans: pos += vel over each batch, as the world's own column loop does.
void BM_QueryColumns(benchmark::State& state) {
  RuntimeContext rt = make_runtime();
  RuntimeQuery q;
  (void)rt.run([&] {
    const std::uint64_t pos = vec2("Pos"), vel = vec2("Vel");
    EntityDescription d;
    d.components = std::vector<std::uint64_t>{pos, vel};
    for (int i = 0; i < kEntities; ++i) entity_named(d, false, 0);
    q = query_new(std::nullopt, "Pos, Vel");
    if (!query_build(q)) std::abort();
  });
  for (auto _ : state) {
    (void)rt.run([&] {
      query_iter_begin(q);
      while (query_next(q)) {
        // Field indices follow the order of the query text: 0 is Pos, 1 is Vel.
        const QueryColumn p = query_field_column(q, 0), v = query_field_column(q, 1);
        // The inner loop steps through both columns by row as Vec2, so each element must be 8
        // bytes and neither column may be shared. Aborting is better than timing a loop over wrong
        // memory.
        if (p.size != sizeof(Vec2) || v.size != sizeof(Vec2) || p.shared || v.shared) std::abort();
        // __restrict promises that the two columns don't overlap, so the compiler can vectorize
        // without checking for aliasing.
        Vec2* __restrict out = static_cast<Vec2*>(p.data);
        const Vec2* __restrict in = static_cast<const Vec2*>(v.data);
        for (std::size_t i = 0; i < p.count; ++i) {
          out[i].x += in[i].x;
          out[i].y += in[i].y;
        }
      }
    });
    // Makes the stores count as observable, so the compiler can't drop or merge them across
    // iterations.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_QueryColumns)->Unit(benchmark::kMicrosecond);

// The world's own chunk iteration: the loop a typed layer runs over each table's columns.
void BM_WorldColumnLoop(benchmark::State& state) {
  ecs::raw::World w;
  const ecs::raw::EntityId pos = w.component_init({"Pos", sizeof(Vec2), alignof(Vec2), {}});
  const ecs::raw::EntityId vel = w.component_init({"Vel", sizeof(Vec2), alignof(Vec2), {}});
  for (int i = 0; i < kEntities; ++i) {
    const ecs::raw::EntityId e = w.create();
    // Each pointer from ensure is used at once and not kept, since the next ensure adds another
    // component to the same entity.
    static_cast<Vec2*>(w.ensure(e, pos))->x = static_cast<float>(i);
    static_cast<Vec2*>(w.ensure(e, vel))->x = 1.0f;
  }
  // Both terms are required, and their order fixes the indices passed to it.field: pos is 0, vel
  // is 1.
  const ecs::raw::Query q =
      ecs::raw::Query::from_terms({{pos, ecs::raw::TermOper::And}, {vel, ecs::raw::TermOper::And}});
  for (auto _ : state) {
    // The query is built once, but each pass needs a new iterator, as the while loop runs the
    // previous one to its end.
    ecs::raw::QueryIter it = q.iter(w);
    while (it.next()) {
      auto* p = static_cast<Vec2*>(it.field(0));
      const auto* v = static_cast<const Vec2*>(it.field(1));
      const std::size_t n = it.count();
      for (std::size_t i = 0; i < n; ++i) {
        p[i].x += v[i].x;
        p[i].y += v[i].y;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_WorldColumnLoop)->Unit(benchmark::kMicrosecond);

// The baseline: the same addition over two contiguous vectors, with no query, batches or column
// lookup. Positions start at zero and velocity is (1, 0), so after three iterations each p is (3,
// 0).
void BM_PlainStructOfArrays(benchmark::State& state) {
  std::vector<Vec2> p(kEntities), v(kEntities, Vec2{1.0f, 0.0f});
  for (auto _ : state) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      p[i].x += v[i].x;
      p[i].y += v[i].y;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_PlainStructOfArrays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
