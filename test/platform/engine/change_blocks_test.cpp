// Change detection by blocks of rows: a Changed<T> pass skips the blocks whose block tick is not newer
// than its last run, so every way of writing a row's change tick, and every way a row takes a new place
// in a table, must leave the block tick of the row's block at least as new as the row's own tick.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace {

using ecs::Entity;
using ecs::Tick;

struct Pos {
  int x = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};
struct Vel {
  int x = 0;
};
struct Tag {};
struct Other {};

constexpr std::size_t kBlockRows = std::size_t{1} << ecs::kRowBlockShift;

ecs::ChunkStamp& stamp_of(ecs::World& w, Entity e) {
  ecs::detail::TableRef table;
  std::size_t row = 0;
  EXPECT_TRUE(w.raw().locate(e, table, row));
  return *w.chunk_stamp(table, w.component_ids<Pos>().changed);
}
std::size_t row_of(ecs::World& w, Entity e) {
  ecs::detail::TableRef table;
  std::size_t row = 0;
  EXPECT_TRUE(w.raw().locate(e, table, row));
  return row;
}

// Which blocks of the entity's table a reader that last ran at `since` would pass over.
std::vector<bool> open_blocks(ecs::World& w, Entity e, Tick since, Tick now) {
  ecs::ChunkStamp& s = stamp_of(w, e);
  std::vector<bool> open;
  for (std::size_t b = 0; b * kBlockRows < s.table.size(); ++b)
    open.push_back(ecs::block_may_be_newer(s.blocks[b], since, now));
  return open;
}

// Every live entity's row: where its table's block ticks hold, its block tick is as new as its own tick.
void expect_blocks_bound_rows(ecs::World& w, const std::vector<Entity>& live, Tick now) {
  for (Entity e : live) {
    const Tick tick = w.cell<Pos>(e).ticks->changed;  // folds chunk stamps into the rows
    ecs::ChunkStamp& s = stamp_of(w, e);
    ASSERT_TRUE(s.tracked);
    if (!s.blocks_hold || s.moves != s.table.row_moves()) continue;  // a reader works them out first
    const Tick block = s.blocks[row_of(w, e) >> ecs::kRowBlockShift];
    if (ecs::tick_is_newer(tick, tick - 1, now)) {
      ASSERT_TRUE(ecs::block_may_be_newer(block, tick - 1, now)) << "entity " << e.index() << " tick " << tick;
    }
  }
}

// Each way of writing one row's change tick, inside a system run at `tick`.
struct WritePath {
  std::string name;
  std::function<void(ecs::World&, Entity, Tick)> write;
};

std::vector<WritePath> write_paths() {
  using PosQuery = ecs::QueryState<Entity, ecs::Mut<Pos>>;
  return {
      {"Mut in for_each",
       [](ecs::World& w, Entity target, Tick t) {
         PosQuery s(w);
         ecs::Query<Entity, ecs::Mut<Pos>>(w, s, t - 1, t).for_each([&](Entity e, ecs::Mut<Pos> p) {
           if (e == target) p.get_mut().x += 1;
         });
       }},
      {"Mut set_if_neq in a range loop",
       [](ecs::World& w, Entity target, Tick t) {
         PosQuery s(w);
         for (auto [e, p] : ecs::Query<Entity, ecs::Mut<Pos>>(w, s, t - 1, t))
           (void)p.set_if_neq(Pos{e == target ? -7 : p->x});
       }},
      {"Mut set_changed from Query::get",
       [](ecs::World& w, Entity target, Tick t) {
         PosQuery s(w);
         std::get<1>(*ecs::Query<Entity, ecs::Mut<Pos>>(w, s, t - 1, t).get(target)).set_changed();
       }},
      {"World::get_mut", [](ecs::World& w, Entity target, Tick) { w.get_mut<Pos>(target)->x = 5; }},
      {"insert over the value", [](ecs::World& w, Entity target, Tick) { w.insert(target, Pos{9}); }},
  };
}

TEST(EngineChangeBlocks, OnlyTheWrittenRowsBlockIsPassedThroughByEveryWritePath) {
  for (const WritePath& path : write_paths()) {
    SCOPED_TRACE(path.name);
    ecs::World w;
    std::vector<Entity> es;
    for (int i = 0; i < 5 * static_cast<int>(kBlockRows); ++i) es.push_back(w.spawn(Pos{i}, Vel{i}));
    ecs::QueryState<Entity, ecs::Changed<Pos>> changed(w);
    const Tick seen = w.increment_change_tick();
    EXPECT_EQ((ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen - 1, seen).count()), es.size());

    const Entity target = es[2 * kBlockRows + 5];
    const Tick t = w.increment_change_tick();
    path.write(w, target, t);
    const Tick now = w.increment_change_tick();
    std::vector<Entity> found;
    for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen, now)) found.push_back(e);
    EXPECT_EQ(found, std::vector<Entity>{target});
    // As the reader left them (raised by the write, or worked out from the rows again).
    EXPECT_EQ(open_blocks(w, target, seen, now), (std::vector<bool>{false, false, true, false, false}));
    expect_blocks_bound_rows(w, es, now);
  }
}

// Rows that take new places: a changed row moved to another table and back, the last row moved into a
// removed row's hole, and a row appended by a spawn; the reader works the blocks out again and finds each.
TEST(EngineChangeBlocks, RowsThatTakeNewPlacesAreStillFound) {
  ecs::World w;
  std::vector<Entity> es;
  for (int i = 0; i < 4 * static_cast<int>(kBlockRows); ++i) es.push_back(w.spawn(Pos{i}));
  ecs::QueryState<Entity, ecs::Changed<Pos>> changed(w);
  auto found = [&](Tick since, Tick now) {
    std::set<std::uint64_t> out;
    for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, since, now)) out.insert(e.bits);
    return out;
  };
  const Tick seen = w.increment_change_tick();
  (void)found(seen - 1, seen);

  w.increment_change_tick();
  const Entity last = es.back();
  w.get_mut<Pos>(last)->x = 100;  // the table's last row, in its last block
  const Entity travelling = es[100];
  w.get_mut<Pos>(travelling)->x = 200;
  w.insert(es[10], Tag{});  // an unchanged row leaves a hole in block 0, which `last` fills
  const Tick mid = w.increment_change_tick();
  EXPECT_EQ(row_of(w, last), 10u);
  EXPECT_EQ(found(seen, mid), (std::set<std::uint64_t>{last.bits, travelling.bits}));
  w.insert(travelling, Tag{});                      // to the tagged table, after es[10]
  const Entity spawned = w.spawn(Pos{300}, Tag{});  // through the first table's end to the tagged table
  w.remove<Tag>(travelling);                        // back, appended at the end of the first table
  const Tick now = w.increment_change_tick();
  EXPECT_EQ(found(seen, now), (std::set<std::uint64_t>{last.bits, travelling.bits, spawned.bits}));
  // Worked out again, the first table's blocks open where `last` and `travelling` now are, and only there.
  EXPECT_EQ(row_of(w, travelling), 4 * kBlockRows - 2);
  EXPECT_EQ(open_blocks(w, last, seen, now), (std::vector<bool>{true, false, false, true}));
  es.push_back(spawned);
  expect_blocks_bound_rows(w, es, now);
}

// Items kept from a range loop, from single() and from for_each and written only after a Changed<T> pass
// has worked the blocks out are found by the next pass.
TEST(EngineChangeBlocks, ItemsWrittenAfterAPassAreFoundByTheNext) {
  ecs::World w;
  std::vector<Entity> es;
  for (int i = 0; i < 3 * static_cast<int>(kBlockRows); ++i) es.push_back(w.spawn(Pos{i}));
  const Entity alone = w.spawn(Pos{-5}, Tag{});
  ecs::QueryState<Entity, ecs::Changed<Pos>> changed(w);
  ecs::QueryState<ecs::Mut<Pos>> all(w);
  ecs::QueryState<ecs::Mut<Pos>, ecs::With<Tag>> tagged(w);
  const Tick seen = w.increment_change_tick();
  (void)ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen - 1, seen).count();

  const Tick t = w.increment_change_tick();
  std::vector<ecs::Mut<Pos>> kept;
  std::size_t row = 0;
  for (ecs::Mut<Pos> p : ecs::Query<ecs::Mut<Pos>>(w, all, seen, t))
    if (row++ == 2 * kBlockRows + 1) kept.push_back(p);
  auto single = ecs::Query<ecs::Mut<Pos>, ecs::With<Tag>>(w, tagged, seen, t).single();
  ASSERT_TRUE(single.has_value());
  kept.push_back(*single);
  ecs::Query<ecs::Mut<Pos>>(w, all, seen, t).for_each([&](ecs::Mut<Pos> p) {
    if (p.get().x == 7) kept.push_back(p);
  });
  // A pass in between works the blocks out while nothing is written yet.
  EXPECT_EQ((ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen, t).count()), 0u);
  for (ecs::Mut<Pos>& p : kept) p.get_mut().x += 1000;
  const Tick now = w.increment_change_tick();
  std::set<std::uint64_t> found;
  for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen, now)) found.insert(e.bits);
  EXPECT_EQ(found, (std::set<std::uint64_t>{es[2 * kBlockRows + 1].bits, alone.bits, es[7].bits}));
}

// Over idle spans as long as the tick range, the tick checks keep block ticks close enough to compare
// with new writes: a row written after them is found.
TEST(EngineChangeBlocks, AWriteAfterLongIdleSpansIsFound) {
  ecs::World w;
  std::vector<Entity> es;
  for (int i = 0; i < 100; ++i) es.push_back(w.spawn(Pos{i}));
  ecs::QueryState<Entity, ecs::Changed<Pos>> changed(w);
  const Tick first = w.increment_change_tick();
  (void)ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, first - 1, first).count();
  for (int i = 0; i < 7; ++i) {
    w.skip_ticks(ecs::kTickCheckPeriod);
    w.maybe_check_change_ticks();
  }
  w.skip_ticks(1000);
  const Tick seen = w.increment_change_tick();
  EXPECT_EQ((ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen - 1, seen).count()), 0u);
  w.increment_change_tick();
  w.get_mut<Pos>(es[70])->x = -1;
  const Tick now = w.increment_change_tick();
  std::vector<Entity> found;
  for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, seen, now)) found.push_back(e);
  EXPECT_EQ(found, std::vector<Entity>{es[70]});
}

// A long run of mixed writes, moves, despawns, spawns, chunk stamps and tick checks over several tables:
// after each step, readers that last ran at different ticks get from Changed<T> (range loop, for_each,
// count, and a query with more terms) exactly the rows whose own ticks are newer.
TEST(EngineChangeBlocks, ChangedAnswersMatchTheRowsTicksThroughAMixedRun) {
  ecs::World w;
  std::vector<Entity> live;
  for (int i = 0; i < 700; ++i) {
    const Entity e = w.spawn(Pos{i});
    if (i % 3 == 0) w.insert(e, Tag{});
    if (i % 5 == 0) w.insert(e, Other{});
    live.push_back(e);
  }
  ecs::QueryState<Entity, ecs::Changed<Pos>> changed(w);
  ecs::QueryState<Entity, const Pos&, ecs::Changed<Pos>, ecs::Without<Other>> narrow(w);
  ecs::QueryState<Entity, ecs::Mut<Pos>> writer(w);
  ecs::QueryState<ecs::Mut<Pos>, ecs::With<Tag>> chunk_writer(w);
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::vector<Tick> reader_runs{w.increment_change_tick()};
  for (int step = 0; step < 300; ++step) {
    const Tick t = w.increment_change_tick();
    const Entity pick = live[next(static_cast<std::uint32_t>(live.size()))];
    switch (next(9)) {
      case 0: {
        const std::uint32_t phase = next(40);
        ecs::Query<Entity, ecs::Mut<Pos>>(w, writer, t - 1, t).for_each([&](Entity e, ecs::Mut<Pos> p) {
          if (e.index() % 40 == phase) p.get_mut().x += 1;
        });
        break;
      }
      case 1: w.get_mut<Pos>(pick)->x += 1; break;
      case 2: w.insert(pick, Pos{step}); break;
      case 3:
        if (w.has<Tag>(pick))
          w.remove<Tag>(pick);
        else
          w.insert(pick, Tag{});
        break;
      case 4: {
        w.despawn(pick);
        std::erase(live, pick);
        const Entity e = w.spawn(Pos{-step});
        if (step % 2) w.insert(e, Tag{});
        live.push_back(e);
        break;
      }
      case 5:
        if (step % 4 == 0)
          ecs::Query<ecs::Mut<Pos>, ecs::With<Tag>>(w, chunk_writer, t - 1, t).for_each_row([](Pos&) {});
        break;
      case 6:
        if (step == 100 || step == 200) {
          w.skip_ticks(ecs::kTickCheckPeriod);
          w.maybe_check_change_ticks();
        }
        break;
      default: {
        // Written with the world's tick, one past this run's, beside a write with the run's own tick.
        std::get<1>(*ecs::Query<Entity, ecs::Mut<Pos>>(w, writer, t - 1, t).get(pick)).set_changed();
        w.get_mut<Pos>(live[next(static_cast<std::uint32_t>(live.size()))])->x += 1;
        break;
      }
    }
    const Tick now = w.increment_change_tick();
    // Readers run at `now`, and at `t`, which the world's own writes of this step are ahead of.
    for (std::size_t back : {std::size_t{1}, std::size_t{3}, std::size_t{20}, reader_runs.size()})
      for (const Tick this_run : {now, t}) {
        const Tick since = reader_runs[reader_runs.size() - std::min(back, reader_runs.size())];
        SCOPED_TRACE("step " + std::to_string(step) + " since " + std::to_string(since) + " run " +
                     std::to_string(this_run));
        std::set<std::uint64_t> expected, expected_narrow;
        std::multiset<std::uint64_t> by_range, by_each, by_narrow;
        for (Entity e : ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, since, this_run)) by_range.insert(e.bits);
        ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, since, this_run).for_each([&](Entity e) {
          by_each.insert(e.bits);
        });
        const std::size_t counted = ecs::Query<Entity, ecs::Changed<Pos>>(w, changed, since, this_run).count();
        for (auto [e, p] :
             ecs::Query<Entity, const Pos&, ecs::Changed<Pos>, ecs::Without<Other>>(w, narrow, since, this_run))
          by_narrow.insert(e.bits);
        for (Entity e : live)
          if (ecs::tick_is_newer(w.cell<Pos>(e).ticks->changed, since, this_run)) {
            expected.insert(e.bits);
            if (!w.has<Other>(e)) expected_narrow.insert(e.bits);
          }
        ASSERT_EQ(std::set<std::uint64_t>(by_range.begin(), by_range.end()), expected);
        ASSERT_EQ(by_range.size(), expected.size());
        ASSERT_EQ(by_each, by_range);
        ASSERT_EQ(counted, expected.size());
        ASSERT_EQ(std::set<std::uint64_t>(by_narrow.begin(), by_narrow.end()), expected_narrow);
      }
    expect_blocks_bound_rows(w, live, now);
    reader_runs.push_back(now);
  }
}

}  // namespace
