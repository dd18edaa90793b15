// The time-travel session: capture, eviction, restore, stepping and the way back to live play.
#include "nerith_debug/debug_session.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "nerith_host/context.hpp"

namespace nerith_debug {
namespace {

using nerith_host::FixtureCheckpoint;
using nerith_host::kFixtureRuntimeKey;
using nerith_host::ReplayEvent;
using nerith_host::runtime_resource;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t current_tick() { return runtime_resource(kFixtureRuntimeKey)->tick; }

bool event_after(const ReplayEvent& ev, std::uint64_t tick, std::uint64_t sequence) {
  return std::tie(ev.tick, ev.sequence) > std::tie(tick, sequence);
}

// The Rng event with the greatest (tick, sequence), the later one on a tie.
const ReplayEvent* newest_rng(const std::vector<const ReplayEvent*>& events) {
  const ReplayEvent* best = nullptr;
  for (const ReplayEvent* ev : events) {
    if (ev->kind != nerith_host::ReplayEventKind::Rng) continue;
    if (best == nullptr || !(std::tie(ev->tick, ev->sequence) < std::tie(best->tick, best->sequence))) best = ev;
  }
  return best;
}

std::uint32_t clamp_u32(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace

DebugSession::DebugSession(DebugSessionConfig config) : config_(std::move(config)) {}

void DebugSession::set_external_hook(std::unique_ptr<ExternalStateHook> hook) { hook_ = std::move(hook); }

void DebugSession::set_paused(bool paused) {
  paused_ = paused;
  status_ = paused ? "Paused" : "Resumed";
}

std::expected<FixtureCheckpoint, std::string> DebugSession::capture_checkpoint() {
  if (scrub_) return std::unexpected(std::string("cannot capture while scrubbing; call resume_live first"));
  return push_checkpoint(current_tick());
}

void DebugSession::capture_if_due() {
  if (scrub_ || config_.capture_every == 0) return;
  const std::uint64_t t = current_tick();
  if (t % config_.capture_every != 0) return;
  push(t, nullptr);
}

FixtureCheckpoint DebugSession::push_checkpoint(std::uint64_t tick) {
  FixtureCheckpoint copy;
  push(tick, &copy);
  return copy;
}

void DebugSession::push(std::uint64_t t, FixtureCheckpoint* copy_out) {
  // 1. The previous checkpoint: the greatest (tick, sequence) among those before t.
  const FixtureCheckpoint* previous = nullptr;
  for (const FixtureCheckpoint& c : timeline_.checkpoints) {
    if (c.header.tick >= t) continue;
    if (previous == nullptr ||
        !(std::tie(c.header.tick, c.header.sequence) < std::tie(previous->header.tick, previous->header.sequence)))
      previous = &c;
  }
  // 2-3. Capture; with delta events keep only those after the previous checkpoint.
  FixtureCheckpoint cp = nerith_api::take_fixture_checkpoint(config_.fixture_root, t);
  if (config_.delta_events && previous != nullptr) {
    const std::uint64_t pt = previous->header.tick, ps = previous->header.sequence;
    std::erase_if(cp.events, [&](const ReplayEvent& ev) { return !event_after(ev, pt, ps); });
    cp.events.shrink_to_fit();  // the copy of the whole log would otherwise keep its size in every checkpoint
    cp.header.event_count = clamp_u32(cp.events.size());
  }
  // 4. External state.
  if (hook_)
    if (auto bytes = hook_->capture(t)) snapshots_[t] = std::move(*bytes);
  if (copy_out != nullptr) *copy_out = cp;
  // 5-6. Retain it and bring the pending events in step.
  nerith_host::insert_checkpoint(timeline_, std::move(cp));
  nerith_api::sync_timeline_events(timeline_);
  // 7. Eviction.
  const std::uint64_t cap = config_.capacity == 0 ? 1 : config_.capacity;
  if (timeline_.checkpoints.size() > cap) {
    std::vector<FixtureCheckpoint> evicted = nerith_host::evict_to_capacity(timeline_, static_cast<std::size_t>(cap));
    const FixtureCheckpoint* oldest_c = nerith_host::oldest_checkpoint(timeline_);
    if (oldest_c == nullptr) nerith_host::stop("nonempty retained timeline");
    FixtureCheckpoint& oldest = *const_cast<FixtureCheckpoint*>(oldest_c);
    // Random-generator carry-over into the new oldest checkpoint.
    std::vector<const ReplayEvent*> candidates;
    for (const FixtureCheckpoint& e : evicted)
      for (const ReplayEvent& ev : e.events) candidates.push_back(&ev);
    for (const ReplayEvent& ev : oldest.events) candidates.push_back(&ev);
    if (const ReplayEvent* rng = newest_rng(candidates)) {
      const bool present = std::any_of(oldest.events.begin(), oldest.events.end(),
                                       [&](const ReplayEvent& ev) { return nerith_host::event_equal(ev, *rng); });
      if (!present) {
        const ReplayEvent carried = *rng;
        oldest.events.insert(oldest.events.begin(), carried);
        oldest.header.event_count = clamp_u32(oldest.events.size());
      }
    }
    for (const FixtureCheckpoint& e : evicted) snapshots_.erase(e.header.tick);
    // Prune the live log to the events after the oldest checkpoint, plus its newest Rng event.
    const std::uint64_t w = oldest.header.tick;
    std::vector<ReplayEvent> log = nerith_api::event_log_snapshot();
    std::vector<const ReplayEvent*> early;
    for (const ReplayEvent& ev : log)
      if (ev.tick <= w) early.push_back(&ev);
    const ReplayEvent* keep_rng = newest_rng(early);
    std::optional<ReplayEvent> keep;
    if (keep_rng != nullptr) keep = *keep_rng;
    {
      auto fixture = runtime_resource(kFixtureRuntimeKey);
      std::erase_if(fixture->events, [&](const ReplayEvent& ev) {
        return !(ev.tick > w || (keep && nerith_host::event_equal(ev, *keep)));
      });
      if (fixture->headers.size() > cap)
        fixture->headers.erase(fixture->headers.begin(), fixture->headers.end() - static_cast<std::ptrdiff_t>(cap));
    }
  }
  // 8-9.
  current_checkpoint_ = nerith_host::newest_checkpoint_index(timeline_);
  status_ = fmt::format("Captured checkpoint at tick {}", t);
  last_error_.reset();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> DebugSession::checkpoint_range() const {
  if (timeline_.checkpoints.empty()) return std::nullopt;
  std::uint64_t oldest = kMaxU64;
  for (const FixtureCheckpoint& c : timeline_.checkpoints) oldest = std::min(oldest, c.header.tick);
  std::uint64_t newest = *nerith_host::newest_checkpoint_tick(timeline_);
  const std::vector<ReplayEvent> events = nerith_host::merged_events(timeline_);
  if (!events.empty()) newest = std::max(newest, events.back().tick);
  if (!scrub_) newest = std::max(newest, current_tick());
  return std::pair{oldest, newest};
}

std::expected<RestoreSummary, std::string> DebugSession::fail(std::string text) {
  last_error_ = text;
  return std::unexpected(std::move(text));
}

std::expected<RestoreSummary, std::string> DebugSession::restore_tick(std::uint64_t t) {
  if (!scrub_) nerith_api::sync_timeline_events(timeline_);
  const auto range = checkpoint_range();
  if (!range) return fail("no checkpoints recorded");
  if (t < range->first) return fail(fmt::format("tick {} is before the oldest checkpoint ({})", t, range->first));
  const std::uint64_t g = std::min(t, range->second);
  const auto i = nerith_host::checkpoint_index_at_or_before(timeline_, g);
  if (!i) return fail(fmt::format("no checkpoint at or before tick {}", g));
  const std::uint64_t c = timeline_.checkpoints[*i].header.tick;
  auto n = nerith_api::restore_fixture_tick(timeline_, g, config_.fixture_root);
  if (!n) return fail(n.error());
  if (hook_) {
    auto it = snapshots_.upper_bound(c);
    if (it != snapshots_.begin()) {
      --it;
      if (auto ok = hook_->restore(it->first, g, it->second); !ok) return fail(ok.error());
    }
  }
  current_checkpoint_ = *i;
  scrub_ = g;
  status_ = fmt::format("Restored tick {} from checkpoint {}; replayed {} events", g, c, *n);
  last_error_.reset();
  return RestoreSummary{g, c, *n};
}

std::expected<RestoreSummary, std::string> DebugSession::seek_to_tick(std::uint64_t tick) { return restore_tick(tick); }

std::uint64_t DebugSession::base_tick() const { return scrub_ ? *scrub_ : current_tick(); }

std::expected<RestoreSummary, std::string> DebugSession::step_back_ticks(std::uint64_t count) {
  const std::uint64_t base = base_tick();
  std::uint64_t d = count > base ? 0 : base - count;
  if (const auto range = checkpoint_range(); range && d < range->first) d = range->first;
  return restore_tick(d);
}

std::expected<RestoreSummary, std::string> DebugSession::step_forward_ticks(std::uint64_t count) {
  const std::uint64_t base = base_tick();
  return restore_tick(count > kMaxU64 - base ? kMaxU64 : base + count);
}

std::expected<void, std::string> DebugSession::return_to_live() {
  if (!scrub_) return {};
  const auto range = checkpoint_range();
  if (!range) return std::unexpected(std::string("no checkpoints recorded"));
  auto restored = restore_tick(range->second);
  if (!restored) return std::unexpected(restored.error());
  scrub_.reset();
  return {};
}

void DebugSession::resume_live() {
  if (scrub_) {
    const std::uint64_t s = *scrub_;
    std::erase_if(timeline_.checkpoints, [&](const FixtureCheckpoint& c) { return c.header.tick > s; });
    std::erase_if(timeline_.pending, [&](const ReplayEvent& ev) { return ev.tick > s; });
    std::erase_if(snapshots_, [&](const auto& entry) { return entry.first > s; });
    {
      auto fixture = runtime_resource(kFixtureRuntimeKey);
      std::erase_if(fixture->events, [&](const ReplayEvent& ev) { return ev.tick > s; });
      fixture->tick = s;
    }
    current_checkpoint_ = nerith_host::newest_checkpoint_index(timeline_);
    status_ = fmt::format("Resumed live at tick {}", s);
  }
  scrub_.reset();
}

DebugStatus DebugSession::status_snapshot() const {
  DebugStatus s;
  s.scrub = scrub_;
  s.shown_tick = scrub_ ? *scrub_ : current_tick();
  s.range = checkpoint_range();
  s.current_checkpoint = current_checkpoint_;
  for (const FixtureCheckpoint& c : timeline_.checkpoints) s.checkpoint_ticks.push_back(c.header.tick);
  const std::vector<ReplayEvent> events = nerith_host::merged_events(timeline_);
  s.event_count = events.size();
  if (!events.empty()) s.last_event_tick = events.back().tick;
  s.rng = nerith_api::rng_state_snapshot();
  s.status = status_;
  s.last_error = last_error_;
  s.paused = paused_;
  return s;
}

}  // namespace nerith_debug
