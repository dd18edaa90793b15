#pragma once
// The tick timeline: a bounded set of fixture checkpoints kept in insertion order, plus the replay events
// recorded after the newest one. It orders, evicts and answers how to reach a tick (the checkpoint to
// restore and the events to replay after it); it never touches the world.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "nerith_host/fixtures.hpp"

namespace nerith_host {

// Events by tick, sequence, kind, fixture id, then payload bytes.
bool event_less(const ReplayEvent& a, const ReplayEvent& b);
bool event_equal(const ReplayEvent& a, const ReplayEvent& b);
// Stable sort in event order, then consecutive equal events reduced to one.
void sort_unique_events(std::vector<ReplayEvent>& events);

struct ReplayPlan {
  bool found = false;
  std::size_t index = 0;
  std::vector<ReplayEvent> events;
  std::optional<FixtureCheckpoint> checkpoint;
  std::uint64_t from_tick = 0;
  std::uint64_t to_tick = 0;
};

struct Timeline {
  std::vector<FixtureCheckpoint> checkpoints;
  std::vector<ReplayEvent> pending;
};

void insert_checkpoint(Timeline& timeline, FixtureCheckpoint checkpoint);
std::vector<FixtureCheckpoint> evict_to_capacity(Timeline& timeline, std::size_t capacity);
const FixtureCheckpoint* oldest_checkpoint(const Timeline& timeline);
std::optional<std::size_t> newest_checkpoint_index(const Timeline& timeline);
std::optional<std::uint64_t> newest_checkpoint_tick(const Timeline& timeline);
std::optional<std::uint64_t> newest_checkpoint_sequence(const Timeline& timeline);
std::optional<std::size_t> checkpoint_index_at_or_before(const Timeline& timeline, std::uint64_t tick);
std::vector<ReplayEvent> merged_events(const Timeline& timeline);
ReplayPlan replay_plan_between(const Timeline& timeline, std::uint64_t from, std::uint64_t to);
ReplayPlan replay_plan_to(const Timeline& timeline, std::uint64_t tick);
void sort_pending_events(Timeline& timeline);

}  // namespace nerith_host
