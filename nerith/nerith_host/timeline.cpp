// Checkpoint retention by tick and replay plans.
#include "nerith_host/timeline.hpp"

#include <algorithm>
#include <tuple>

namespace nerith_host {
namespace {

// The tick decides and the sequence breaks ties: (5, 2) comes before (5, 9), which comes before
// (6, 0).
bool checkpoint_less(const FixtureCheckpoint& a, const FixtureCheckpoint& b) {
  return std::tie(a.header.tick, a.header.sequence) < std::tie(b.header.tick, b.header.sequence);
}

}  // namespace

// Compares the same five fields as event_equal, so two events of which neither is less are equal.
// sort_unique_events depends on that; a field added to one function must be added to the other.
bool event_less(const ReplayEvent& a, const ReplayEvent& b) {
  if (a.tick != b.tick) return a.tick < b.tick;
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  if (a.kind != b.kind) return static_cast<std::uint8_t>(a.kind) < static_cast<std::uint8_t>(b.kind);
  if (a.fixture_id != b.fixture_id) return a.fixture_id < b.fixture_id;
  // Bytes compare as unsigned values, and a payload that is a prefix of another comes first.
  return std::lexicographical_compare(a.payload.begin(), a.payload.end(), b.payload.begin(), b.payload.end());
}

bool event_equal(const ReplayEvent& a, const ReplayEvent& b) {
  return a.tick == b.tick && a.sequence == b.sequence && a.kind == b.kind && a.fixture_id == b.fixture_id &&
         a.payload == b.payload;
}

void sort_unique_events(std::vector<ReplayEvent>& events) {
  std::stable_sort(events.begin(), events.end(), event_less);
  // std::unique drops repeats among neighbours, so the sort has to come first to bring equal
  // events together.
  events.erase(std::unique(events.begin(), events.end(), event_equal), events.end());
}

// Removes whatever is stored at the same tick, even with a higher sequence, and appends the new
// checkpoint. The list is therefore not in tick order: inserting 20 into 10, 20, 30 gives 10, 30,
// 20. Indexes and pointers taken earlier may no longer fit.
void insert_checkpoint(Timeline& timeline, FixtureCheckpoint checkpoint) {
  const std::uint64_t tick = checkpoint.header.tick;
  std::erase_if(timeline.checkpoints, [&](const FixtureCheckpoint& c) { return c.header.tick == tick; });
  timeline.checkpoints.push_back(std::move(checkpoint));
}

// Hands the oldest checkpoints to the caller, oldest first. A list within the capacity keeps its
// insertion order; a larger one is left sorted by tick and sequence. With 5 checkpoints and a
// capacity of 3, the first 2 leave; a capacity of 0 empties the list.
std::vector<FixtureCheckpoint> evict_to_capacity(Timeline& timeline, std::size_t capacity) {
  auto& list = timeline.checkpoints;
  if (list.size() <= capacity) return {};
  std::stable_sort(list.begin(), list.end(), checkpoint_less);
  const std::size_t drop = list.size() - capacity;
  // The move iterators leave moved-from checkpoints at the front of the list, so the erase below
  // must follow.
  std::vector<FixtureCheckpoint> evicted(std::make_move_iterator(list.begin()),
                                         std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(drop)));
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(drop));
  return evicted;
}

// Gives null for an empty timeline. The pointer refers into the list, so inserting or evicting can
// invalidate it.
const FixtureCheckpoint* oldest_checkpoint(const Timeline& timeline) {
  const FixtureCheckpoint* best = nullptr;
  for (const FixtureCheckpoint& c : timeline.checkpoints)
    if (best == nullptr || checkpoint_less(c, *best)) best = &c;
  return best;
}

// Scans the whole list because it need not be sorted. Testing "not less" instead of "greater" lets
// the later entry win when tick and sequence are equal.
std::optional<std::size_t> newest_checkpoint_index(const Timeline& timeline) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < timeline.checkpoints.size(); ++i)
    if (!best || !checkpoint_less(timeline.checkpoints[i], timeline.checkpoints[*best])) best = i;
  return best;
}

std::optional<std::uint64_t> newest_checkpoint_tick(const Timeline& timeline) {
  auto i = newest_checkpoint_index(timeline);
  if (!i) return std::nullopt;
  return timeline.checkpoints[*i].header.tick;
}

std::optional<std::uint64_t> newest_checkpoint_sequence(const Timeline& timeline) {
  auto i = newest_checkpoint_index(timeline);
  if (!i) return std::nullopt;
  return timeline.checkpoints[*i].header.sequence;
}

// With checkpoints at 10, 20 and 30, tick 25 gives the index of 20, and tick 5 gives nothing.
std::optional<std::size_t> checkpoint_index_at_or_before(const Timeline& timeline, std::uint64_t tick) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < timeline.checkpoints.size(); ++i) {
    const FixtureCheckpoint& c = timeline.checkpoints[i];
    if (c.header.tick > tick) continue;
    if (!best || !checkpoint_less(c, timeline.checkpoints[*best])) best = i;
  }
  return best;
}

// Works on copies and leaves the timeline as it was. An event held by several checkpoints, or by a
// checkpoint and the pending list, comes out once.
std::vector<ReplayEvent> merged_events(const Timeline& timeline) {
  std::vector<ReplayEvent> out;
  for (const FixtureCheckpoint& c : timeline.checkpoints) out.insert(out.end(), c.events.begin(), c.events.end());
  out.insert(out.end(), timeline.pending.begin(), timeline.pending.end());
  sort_unique_events(out);
  return out;
}

// The range excludes `from` and includes `to`: from 10 to 12 takes the events of ticks 11 and 12.
// The events are filled in even when no checkpoint sits exactly at `from`; then found stays false
// and from_tick stays 0.
ReplayPlan replay_plan_between(const Timeline& timeline, std::uint64_t from, std::uint64_t to) {
  ReplayPlan plan;
  plan.to_tick = to;
  // The merged list is a temporary that lives for the whole loop, so moving events out of it does
  // not touch the timeline.
  for (ReplayEvent& ev : merged_events(timeline))
    if (ev.tick > from && ev.tick <= to) plan.events.push_back(std::move(ev));
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < timeline.checkpoints.size(); ++i) {
    const FixtureCheckpoint& c = timeline.checkpoints[i];
    if (c.header.tick != from) continue;
    if (!best || c.header.sequence >= timeline.checkpoints[*best].header.sequence) best = i;
  }
  if (best) {
    plan.found = true;
    plan.index = *best;
    plan.checkpoint = timeline.checkpoints[*best];
    plan.from_tick = from;
  }
  return plan;
}

ReplayPlan replay_plan_to(const Timeline& timeline, std::uint64_t tick) {
  const std::optional<std::size_t> index = checkpoint_index_at_or_before(timeline, tick);
  // Without a checkpoint at or before the tick, the plan has found false and carries the events
  // after tick 0 up to the tick.
  if (!index) return replay_plan_between(timeline, 0, tick);
  const FixtureCheckpoint& c = timeline.checkpoints[*index];
  // Both searches settle on the same checkpoint: the highest sequence at that tick, and the later
  // entry on a tie.
  ReplayPlan plan = replay_plan_between(timeline, c.header.tick, tick);
  plan.found = true;
  plan.index = *index;
  plan.checkpoint = c;
  plan.from_tick = c.header.tick;
  return plan;
}

void sort_pending_events(Timeline& timeline) { sort_unique_events(timeline.pending); }

}  // namespace nerith_host
