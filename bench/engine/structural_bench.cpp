// Structural changes in the typed world: one component added to and removed from each of 10,000
// entities that hold three others, against moving the same rows' bytes between two tables by hand (the
// floor: what a table move must copy). Count instructions with
//   valgrind --tool=callgrind --toggle-collect='*structural_pass*' BENCH --benchmark_min_time=0.01
// and divide by the operations that ran (20,000 per pass: the bench prints the iterations).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.hpp"

namespace {

constexpr int kEntities = 10'000;

struct A {
  float v[3];
};
struct B {
  float v[3];
};
struct C {
  std::uint32_t v;
};
struct Extra {
  float v[2];
};

[[gnu::noinline]] void structural_pass_of_the_world(ecs::World& world, const std::vector<ecs::Entity>& entities) {
  for (ecs::Entity e : entities) world.insert(e, Extra{{1.0f, 2.0f}});
  for (ecs::Entity e : entities) world.remove<Extra>(e);
}

void add_then_remove_one_component(benchmark::State& state) {
  ecs::World world;
  std::vector<ecs::Entity> entities;
  entities.reserve(kEntities);
  for (int i = 0; i < kEntities; ++i) entities.push_back(world.spawn(A{}, B{}, C{std::uint32_t(i)}));
  // One pass ahead, so that the tables have grown and the moves are known: the pass then counts the
  // steady cost of a structural change.
  for (ecs::Entity e : entities) world.insert(e, Extra{{1.0f, 2.0f}});
  for (ecs::Entity e : entities) world.remove<Extra>(e);
  for (auto _ : state) {
    structural_pass_of_the_world(world, entities);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities * 2);
}

// The same rows as columns of two tables (each component with its add and change ticks), a row moved
// from one to the other and back by copying its bytes, the last row filling the hole as tables do.
struct HandTable {
  std::vector<std::vector<std::byte>> columns;
  std::vector<std::size_t> sizes;
  std::vector<std::uint64_t> ids;
  explicit HandTable(std::vector<std::size_t> column_sizes) : sizes(std::move(column_sizes)) {
    columns.resize(sizes.size());
  }
  void reserve(std::size_t rows) {
    for (std::size_t c = 0; c < sizes.size(); ++c) columns[c].resize(rows * sizes[c]);
    ids.reserve(rows);
  }
};

void move_row(HandTable& from, std::size_t row, HandTable& to, std::size_t shared_columns) {
  const std::size_t dst = to.ids.size();
  to.ids.push_back(from.ids[row]);
  for (std::size_t c = 0; c < shared_columns; ++c)
    std::memcpy(to.columns[c].data() + dst * to.sizes[c], from.columns[c].data() + row * from.sizes[c], from.sizes[c]);
  const std::size_t last = from.ids.size() - 1;
  if (row != last) {
    for (std::size_t c = 0; c < from.sizes.size(); ++c)
      std::memcpy(from.columns[c].data() + row * from.sizes[c], from.columns[c].data() + last * from.sizes[c],
                  from.sizes[c]);
    from.ids[row] = from.ids[last];
  }
  from.ids.pop_back();
}

[[gnu::noinline]] void structural_pass_by_hand(HandTable& small, HandTable& large, std::size_t shared) {
  while (!small.ids.empty()) move_row(small, 0, large, shared);
  while (!large.ids.empty()) move_row(large, 0, small, shared);
}

void copy_rows_by_hand(benchmark::State& state) {
  const std::vector<std::size_t> three{sizeof(A), 4, 4, sizeof(B), 4, 4, sizeof(C), 4, 4};
  std::vector<std::size_t> four = three;
  four.insert(four.end(), {sizeof(Extra), 4, 4});
  HandTable small(three), large(four);
  small.reserve(kEntities);
  large.reserve(kEntities);
  for (int i = 0; i < kEntities; ++i) small.ids.push_back(std::uint64_t(i));
  for (auto _ : state) {
    structural_pass_by_hand(small, large, three.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities * 2);
}

}  // namespace

BENCHMARK(copy_rows_by_hand);
BENCHMARK(add_then_remove_one_component);
BENCHMARK_MAIN();
