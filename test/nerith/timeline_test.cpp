// Checkpoint retention, eviction, look-ups and replay plans of the tick timeline.
#include <gtest/gtest.h>

#include "nerith_host/timeline.hpp"

namespace {

using namespace nerith_host;

// The sequence is passed apart from the tick, so two checkpoints of one tick can still be told
// apart.
FixtureCheckpoint at(std::uint64_t tick, std::uint64_t sequence, std::vector<ReplayEvent> events = {}) {
  FixtureCheckpoint c;
  c.header.tick = tick;
  c.header.sequence = sequence;
  c.events = std::move(events);
  return c;
}

ReplayEvent ev(std::uint64_t tick, std::uint64_t sequence, std::string payload = "p") {
  ReplayEvent e;
  e.tick = tick;
  e.sequence = sequence;
  e.payload.assign(payload.begin(), payload.end());
  return e;
}

// Ticks come out in storage order, unsorted, so a comparison with the result also pins how the
// list is arranged.
std::vector<std::uint64_t> ticks(const std::vector<FixtureCheckpoint>& list) {
  std::vector<std::uint64_t> out;
  for (const auto& c : list) out.push_back(c.header.tick);
  return out;
}

TEST(Timeline, InsertReplacesTheSameTickAndEvictionDropsTheOldest) {
  Timeline t;
  for (std::uint64_t tick : {40, 10, 30, 20}) insert_checkpoint(t, at(tick, tick));
  // The second tick 30 takes the first one out and goes to the back: 40, 10, 30, 20 becomes 40,
  // 10, 20, 30.
  insert_checkpoint(t, at(30, 99));
  EXPECT_EQ(ticks(t.checkpoints), (std::vector<std::uint64_t>{40, 10, 20, 30}));
  EXPECT_EQ(t.checkpoints.back().header.sequence, 99u);

  EXPECT_TRUE(evict_to_capacity(t, 4).empty());
  EXPECT_EQ(ticks(t.checkpoints), (std::vector<std::uint64_t>{40, 10, 20, 30}));  // not reordered
  // Age goes by tick and not by position: 10 leaves although 40 is stored first, and the survivors
  // end up in ascending order.
  const auto evicted = evict_to_capacity(t, 3);
  EXPECT_EQ(ticks(evicted), (std::vector<std::uint64_t>{10}));
  EXPECT_EQ(ticks(t.checkpoints), (std::vector<std::uint64_t>{20, 30, 40}));
  EXPECT_EQ(oldest_checkpoint(t)->header.tick, 20u);
  EXPECT_EQ(newest_checkpoint_tick(t), 40u);
  // The sequence belongs to the checkpoint with the newest tick; the higher 99 on tick 30 does not
  // win.
  EXPECT_EQ(newest_checkpoint_sequence(t), 40u);
}

TEST(Timeline, LookupsAtOrBeforeATick) {
  Timeline t;
  EXPECT_FALSE(newest_checkpoint_index(t));
  EXPECT_EQ(oldest_checkpoint(t), nullptr);
  for (std::uint64_t tick : {10, 20, 30}) insert_checkpoint(t, at(tick, tick));
  EXPECT_FALSE(checkpoint_index_at_or_before(t, 9));
  EXPECT_EQ(checkpoint_index_at_or_before(t, 20), 1u);
  // 29 lies between two checkpoints and falls back to the one at 20.
  EXPECT_EQ(checkpoint_index_at_or_before(t, 29), 1u);
  EXPECT_EQ(checkpoint_index_at_or_before(t, 1000), 2u);
}

TEST(Timeline, PlansTakeEventsAfterTheCheckpointUpToTheTarget) {
  Timeline t;
  insert_checkpoint(t, at(10, 5, {ev(0, 1), ev(10, 2)}));
  t.pending = {ev(10, 6), ev(12, 7), ev(15, 8), ev(16, 9)};
  ReplayPlan exact = replay_plan_to(t, 10);
  ASSERT_TRUE(exact.found);
  EXPECT_EQ(exact.from_tick, 10u);
  EXPECT_TRUE(exact.events.empty());  // events at the checkpoint's own tick are excluded
  // Of the pending ticks 10, 12, 15 and 16, only those above 10 and up to 15 qualify, which leaves
  // 12 and 15.
  ReplayPlan plan = replay_plan_to(t, 15);
  ASSERT_TRUE(plan.found && plan.checkpoint);
  ASSERT_EQ(plan.events.size(), 2u);
  EXPECT_EQ(plan.events[0].tick, 12u);
  EXPECT_EQ(plan.events[1].tick, 15u);  // the target's own tick is included
  EXPECT_EQ(plan.to_tick, 15u);
  // The only checkpoint is at 10, so nothing can be restored for tick 5.
  ReplayPlan none = replay_plan_to(t, 5);
  EXPECT_FALSE(none.found);
  EXPECT_FALSE(none.checkpoint);
  EXPECT_TRUE(none.events.empty());  // events at tick 0 are never part of a plan
}

TEST(Timeline, MergedEventsKeepEachEventOnceInEventOrder) {
  Timeline t;
  const ReplayEvent shared = ev(3, 1);
  insert_checkpoint(t, at(5, 2, {shared}));
  insert_checkpoint(t, at(8, 4, {shared, ev(6, 3, "b"), ev(6, 3, "a")}));
  // Six entries go in, three of them the same shared event, so four distinct ones must come out.
  t.pending = {shared, ev(9, 5)};
  const auto merged = merged_events(t);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_TRUE(event_equal(merged[0], shared));
  EXPECT_EQ(merged[1].payload, std::vector<std::uint8_t>{'a'});  // differing only in payload: both, ordered
  EXPECT_EQ(merged[2].payload, std::vector<std::uint8_t>{'b'});
  // With tick and sequence equal the payload decides, and a prefix sorts before the longer
  // payload.
  ReplayEvent shorter = ev(6, 3, "a"), longer = ev(6, 3, "ab");
  EXPECT_TRUE(event_less(shorter, longer));
  t.pending = {ev(9, 5), ev(2, 1), ev(9, 5)};
  // Sorting also drops equal events: 9, 2, 9 becomes 2, 9.
  sort_pending_events(t);
  EXPECT_EQ(t.pending.size(), 2u);
  EXPECT_EQ(t.pending[0].tick, 2u);
}

}  // namespace
