// Checkpoint capture, restore to a tick and timeline synchronisation.
#include "nerith_api/fixture_checkpoints.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "ecs/raw/world.hpp"
#include "nerith_api/api.hpp"
#include "nerith_host/context.hpp"

namespace nerith_api {
namespace {

using nerith_host::kFixtureRuntimeKey;
using nerith_host::runtime_resource;

// Leaves replay mode on every way out of a block, early error returns included. Scopes nest: a
// restore holds one while clear_fixture_relations opens another around each deletion.
struct ReplayScope {
  ReplayScope() { nerith_host::enter_replay(); }
  ~ReplayScope() { nerith_host::leave_replay(); }
  ReplayScope(const ReplayScope&) = delete;
  ReplayScope& operator=(const ReplayScope&) = delete;
};

void pre_order(std::uint64_t entity, std::vector<std::uint64_t>& out) {
  out.push_back(entity);
  for (std::uint64_t child : nerith_host::current_world().children(entity)) pre_order(child, out);
}

}  // namespace

nerith_host::FixtureCheckpoint take_fixture_checkpoint(std::optional<std::uint64_t> root,
                                                       std::optional<std::uint64_t> tick) {
  const std::uint64_t r = root ? *root : current_scope_entity();
  const std::uint64_t t = tick ? *tick : runtime_resource(kFixtureRuntimeKey)->tick;
  const SchemaSnapshot schemas = list_component_schemas();
  const std::uint64_t fixture_component = component_by_name(nerith_host::kFixtureEntityIdName);
  return nerith_host::capture_fixture_checkpoint(r, fixture_component, t, schemas);
}

// Deletes entities that the root's subtree points to through a fixture relation but that lie
// outside the subtree. With members 1 and 2 and targets 2 and 9, only 9 goes. Targets are gathered
// in a set before the first deletion, so a shared target is deleted once and the relations are not
// changed while being read.
void clear_fixture_relations(std::uint64_t root) {
  ecs::raw::World& world = nerith_host::current_world();
  if (!world.is_alive(root)) return;
  std::vector<std::uint64_t> members;
  pre_order(root, members);
  const std::set<std::uint64_t> inside(members.begin(), members.end());
  const std::vector<std::uint64_t> relations = runtime_resource(kFixtureRelationsKey)->relations;
  std::set<std::uint64_t> outside;
  for (std::uint64_t e : members)
    for (std::uint64_t relation : relations) {
      if (relation == 0) continue;
      for (std::uint64_t t :
           nerith_host::entity_targets(entity_from_raw(e), {nerith_host::RelationKind::Custom, relation}))
        if (!inside.contains(t)) outside.insert(t);
    }
  for (std::uint64_t t : outside) {
    ReplayScope scope;
    entity_delete(t);
  }
}

// Gives the number of replayed events that were reported as handled. Without a usable checkpoint
// it fails before touching the world; a later error returns at once and does not undo what was
// already applied.
std::expected<std::uint64_t, std::string> restore_fixture_tick(const nerith_host::Timeline& timeline,
                                                               std::uint64_t target_tick,
                                                               std::optional<std::uint64_t> root) {
  nerith_host::ReplayPlan plan = nerith_host::replay_plan_to(timeline, target_tick);
  if (!plan.found || !plan.checkpoint)
    return std::unexpected(fmt::format("no fixture checkpoint at or before tick {}", target_tick));
  const nerith_host::FixtureCheckpoint checkpoint = std::move(*plan.checkpoint);
  const std::uint64_t r = root ? *root : current_scope_entity();

  ReplayScope scope;
  clear_fixture_relations(r);
  const std::uint64_t fixture_component = component_by_name(nerith_host::kFixtureEntityIdName);
  if (auto ok = nerith_host::apply_fixture_checkpoint(r, fixture_component, checkpoint); !ok)
    return std::unexpected(ok.error());
  // Both keys start released, so a key held before the restore does not carry over into the
  // replay.
  set_keyboard_space(false);
  set_keyboard_t(false);
  std::uint64_t handled = 0;
  for (const ReplayEvent& ev : plan.events) {
    auto taken = apply_replay_event(ev);
    if (!taken) return std::unexpected(taken.error());
    if (*taken && handled != ~std::uint64_t{0}) ++handled;
  }
  std::vector<ReplayEvent> kept;
  // The log is rebuilt from the whole timeline, not just from the events replayed above. The
  // target tick is included: a target of 10 keeps tick 10 and drops 11.
  for (ReplayEvent& ev : nerith_host::merged_events(timeline))
    if (ev.tick <= target_tick) kept.push_back(std::move(ev));
  std::stable_sort(kept.begin(), kept.end(), [](const ReplayEvent& a, const ReplayEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.sequence < b.sequence;
  });
  if (auto ok = rewind_event_log(checkpoint, target_tick, std::move(kept)); !ok) return std::unexpected(ok.error());
  return handled;
}

// Replaces the pending events instead of adding to them, so a repeated call does not duplicate
// any. Without a checkpoint the whole log becomes pending.
std::size_t sync_timeline_events(nerith_host::Timeline& timeline) {
  const auto newest = nerith_host::newest_checkpoint_index(timeline);
  std::vector<ReplayEvent> kept;
  for (ReplayEvent& ev : event_log_snapshot()) {
    if (newest) {
      const auto& h = timeline.checkpoints[*newest].header;
      // Keeps what comes strictly after the checkpoint. With a header at tick 10 and sequence 4,
      // the event (10, 4) is dropped, while (10, 5) and (11, 0) stay.
      if (!(ev.tick > h.tick || (ev.tick == h.tick && ev.sequence > h.sequence))) continue;
    }
    kept.push_back(std::move(ev));
  }
  timeline.pending = std::move(kept);
  nerith_host::sort_pending_events(timeline);
  return timeline.pending.size();
}

RngReplayState rng_state_snapshot() { return *runtime_resource(kRngReplayStateKey); }

// Returns a copy, which lets sync_timeline_events move events out of it without disturbing the
// live log.
std::vector<ReplayEvent> event_log_snapshot() { return runtime_resource(kFixtureRuntimeKey)->events; }

}  // namespace nerith_api
