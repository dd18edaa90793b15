// Time travel at the default checkpoint capacity (2400): the latency of restoring a tick from a full
// timeline, the cost of capturing one more checkpoint (with eviction), and the memory the retained
// checkpoints take, as counters: the bytes they hold and the growth of the heap while filling.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "nerith_api/api.hpp"
#include "nerith_api/builtin_components.hpp"
#include "nerith_debug/debug_session.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_host;

constexpr std::uint64_t kCapacity = 2400;

// Bytes the allocator has handed out and not had back (the resident set would not show a refill of
// memory freed by an earlier run of the same benchmark).
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::size_t checkpoint_bytes(const FixtureCheckpoint& c) {
  std::size_t n = sizeof(FixtureCheckpoint) + c.ids.size() * sizeof(FixtureId);
  for (const auto& r : c.records) n += sizeof(r) + r.name.capacity() + r.is_a.size() * 8 + r.pairs.size() * 16;
  for (const auto& ch : c.chunks)
    n += sizeof(ch) + ch.rows.size() + ch.blob.size() + ch.fixture_ids.size() * sizeof(FixtureId) +
         ch.members.size() * sizeof(ChunkMember);
  for (const auto& s : c.schemas.schemas) n += sizeof(s) + s.fields.size() * sizeof(SchemaFieldDescription);
  for (const auto& e : c.events) n += sizeof(e) + e.payload.size();
  return n;
}

// A fixture of `entities` movers under one root, a session filled with kCapacity checkpoints, one per
// tick, each tick moving every mover and recording one input event.
struct Filled {
  RuntimeContext rt;
  std::unique_ptr<nerith_debug::DebugSession> session;
  std::uint64_t root = 0, position = 0;
  std::size_t heap_growth = 0;
};

Filled fill(int entities) {
  auto made = runtime_new(0, 50000000);
  if (!made) std::abort();
  Filled f{std::move(*made), nullptr, 0, 0, 0};
  const std::size_t before = heap_in_use();
  (void)f.rt.run([&] {
    nerith_api::register_builtin_components();
    f.position = nerith_api::component_by_name("Position");
    const std::uint64_t health = nerith_api::component_by_name("Health");
    nerith_api::EntityDescription rd;
    rd.name = "root";
    f.root = nerith_api::entity_create(rd).entity;
    for (int i = 0; i < entities; ++i) {
      nerith_api::EntityDescription d;
      d.name = "mover" + std::to_string(i);
      d.components = std::vector<std::uint64_t>{f.position, health};
      const auto e = nerith_api::entity_create(d);
      nerith_api::entity_set_parent(e, f.root);
    }
    f.session =
        std::make_unique<nerith_debug::DebugSession>(nerith_debug::DebugSessionConfig{f.root, 1, kCapacity, true});
  });
  const std::uint64_t root = f.root, position = f.position;
  f.rt.world->add_system([root, position](ecs::raw::World& w, float) {
    for (std::uint64_t e : w.children(root))
      if (auto* p = static_cast<std::int32_t*>(w.get_mut(e, position))) p[0] += 1;
  });
  for (std::uint64_t t = 0; t < kCapacity; ++t) {
    (void)f.rt.run(
        [&] { nerith_api::push_channel_event(nerith_api::ReplayEventKind::Input, std::nullopt, "kind=move;dx=100"); });
    (void)runtime_tick(f.rt);
    (void)f.rt.run([&] { f.session->capture_if_due(); });
  }
  f.heap_growth = heap_in_use() - before;
  return f;
}

void report_memory(benchmark::State& state, const Filled& f) {
  std::size_t bytes = 0;
  for (const auto& c : f.session->timeline().checkpoints) bytes += checkpoint_bytes(c);
  state.counters["checkpoints"] = static_cast<double>(f.session->timeline().checkpoints.size());
  state.counters["retained_bytes"] = static_cast<double>(bytes);
  state.counters["heap_growth_bytes"] = static_cast<double>(f.heap_growth);
}

void BM_RestoreTick(benchmark::State& state) {
  Filled f = fill(static_cast<int>(state.range(0)));
  std::mt19937_64 pick(7);
  for (auto _ : state) {
    const std::uint64_t tick = 1 + pick() % kCapacity;
    (void)f.rt.run([&] {
      auto r = f.session->seek_to_tick(tick);
      if (!r) std::abort();
      benchmark::DoNotOptimize(r->replayed_events);
    });
  }
  report_memory(state, f);
}
BENCHMARK(BM_RestoreTick)->Arg(100)->Arg(250)->Unit(benchmark::kMicrosecond);

void BM_CaptureAtCapacity(benchmark::State& state) {
  Filled f = fill(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    (void)runtime_tick(f.rt);
    (void)f.rt.run([&] { f.session->capture_if_due(); });
  }
  report_memory(state, f);
}
BENCHMARK(BM_CaptureAtCapacity)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
