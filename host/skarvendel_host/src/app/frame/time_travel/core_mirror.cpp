/*
 * Records the game core tick by tick and can put it back to a recorded tick. `make_core_mirror`
 * builds the shared `CoreMirror`, which the other entry points look up in the world and do without
 * when it is absent. On the way forward `replay_or_keep_input` belongs before a core tick and
 * `mirror_core_tick` after it, and both fill maps keyed by tick. `SessionCheckpoints::restore`
 * goes the other way: it moves the later digests into the first-pass maps and sets `replay_until`,
 * which turns the forward path to replaying and comparing until `record_digest` clears it.
 */
#include "app/frame/time_travel/core_mirror.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "app/frame/core_frame.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/time_travel/host_frame_services.hpp"
#include "engine/engine.hpp"
#include "app/frame/log.hpp"
#include "nerith_host/fixtures.hpp"

namespace skarvendel_host::app::time_travel {

namespace {

constexpr const char* kModule = "skarvendel_host::app::time_travel";

// The core's whole state through the session: captured as `HostSaveState` gives it, restored by
// `HostLoadState`, which may refuse it (and logs why).
class CoreCheckpointHook : public nerith_debug::ExternalStateHook {
 public:
  std::optional<std::vector<std::uint8_t>> capture(std::uint64_t) override {
    // The first call, without a buffer, only asks for the size; 0 means that the core gives no
    // state now. The second call must report the same size, or the bytes are dropped rather than
    // kept as a partial state.
    const std::uint32_t size = HostSaveState(nullptr, 0);
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (HostSaveState(bytes.data(), size) != size) return std::nullopt;
    return bytes;
  }
  std::expected<void, std::string> restore(std::uint64_t, std::uint64_t,
                                           const std::vector<std::uint8_t>& bytes) override {
    if (!HostLoadState(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
      return std::unexpected(std::string("the game core refused the state (its log says why)"));
    return {};
  }
};

// Translates the core's frame record into the mirror's own types. The three vectors belong to the
// caller and are cleared first, so nothing of an earlier tick stays in them.
mirror::MirrorInput input_of(const core::HostFrameView& view, const HostTickResult& result,
                             std::vector<mirror::MirrorLight>& lights, std::vector<mirror::MirrorSound>& sounds,
                             std::vector<mirror::MirrorEntity>& entities) {
  lights.clear();
  for (const HostLightEntry& l : view.lights)
    lights.push_back({l.x, l.height, l.z, l.radius, l.red, l.green, l.blue, l.owned, l.owner});
  sounds.clear();
  for (const HostSoundEvent& s : view.sound_events) sounds.push_back({s.id, s.x, s.y, s.gain, s.stop, s.music});
  entities.clear();
  for (const HostEntity& e : view.entities)
    entities.push_back({e.id, e.kind, e.direction, e.flags, e.type, e.variant, e.x, e.height, e.z, e.animation, e.frame,
                        e.frameCount, e.lightRadius, e.frameProgress});
  mirror::MirrorInput in;
  in.game_tick = view.tick;
  in.ticks_run = result.frames;
  in.in_game = result.running;
  in.level_revision = view.level_revision;
  in.level_type = view.level_type;
  in.current_level = view.level_number;
  in.set_level = view.set_level;
  in.ui_revision = view.ui_generation;
  in.camera_x = view.camera_anchor.x;
  in.camera_y = view.camera_anchor.height;
  in.camera_z = view.camera_anchor.z;
  in.view_mode = view.camera_anchor.camera_mode;
  in.lights = lights;
  in.sounds = sounds;
  in.entities = entities;
  return in;
}

// The core state's digest, 32 zero bytes when the core takes no state now.
TickDigest core_state_digest(const std::optional<std::vector<std::uint8_t>>& state) {
  TickDigest d{};
  // Without a state the hash call is skipped; after a failed one the fill wipes whatever it may
  // have left in `d`, so both cases give the same zero digest.
  if (!state || !HostHashState(state->data(), static_cast<std::uint32_t>(state->size()), d.data())) d.fill(0);
  return d;
}

// The maps are ordered by tick, so `begin()` is the oldest entry: with ticks 7, 8, 9 and a
// capacity of 2, tick 7 goes. The capacity is at least 1 (see `make_core_mirror`), so the newest
// entry stays.
template <class Map>
void keep_newest(Map& map, std::uint64_t capacity) {
  while (map.size() > capacity) map.erase(map.begin());
}

// Logs a stopped mirror once: callers may call it after every step, since `failure_logged`
// silences the repeats.
void log_failure(CoreMirror& m) {
  if (m.failure_logged || !m.mirror.stopped) return;
  m.failure_logged = true;
  module_logger(kModule)->error("core state mirror stopped: {}", m.mirror.failure.value_or("unknown failure"));
}

// The digest of a tick, and during a replay its comparison with the first pass.
void record_digest(CoreMirror& m, std::uint32_t tick, const TickDigest& core_state) {
  const auto digest = mirror::tick_digest(core_state, m.mirror);
  if (!digest) return;
  // Both maps are written under the same tick and trimmed alike, because `restore` later compares
  // them entry by entry.
  m.digests[tick] = *digest;
  m.state_digests[tick] = core_state;
  keep_newest(m.digests, m.capacity);
  keep_newest(m.state_digests, m.capacity);
  if (!m.replay_until) return;
  // A tick that the first pass has no digest for counts neither as equal nor as different.
  if (auto first = m.first_pass.find(tick); first != m.first_pass.end()) {
    const bool equal = first->second == *digest;
    (equal ? m.replayed_equal : m.replayed_different) += 1;
    const auto state = m.first_pass_states.find(tick);
    const bool state_equal = state != m.first_pass_states.end() && state->second == core_state;
    module_logger(kModule)->info("time travel: replayed core tick {} digest {} {} the first pass (core state {} {})",
                                 tick, digest_text(*digest), equal ? "equals" : "differs from", digest_text(core_state),
                                 state_equal ? "equal" : "differs");
  }
  // Checked after the comparison, so the last replayed tick is still counted. After going back
  // from 100 to 40, ticks 41 to 100 are compared; at 100 the totals are logged, and clearing
  // `replay_until` lets `replay_or_keep_input` keep new input again.
  if (tick >= *m.replay_until) {
    module_logger(kModule)->info("time travel: replay done at core tick {}: {} digests equal, {} differ", tick,
                                 m.replayed_equal, m.replayed_different);
    m.replay_until.reset();
    m.first_pass.clear();
    m.first_pass_states.clear();
  }
}

// Holds references to the world and its mirror, so it must not outlive either of them.
class SessionCheckpoints : public CoreCheckpoints {
 public:
  SessionCheckpoints(ecs::World& world, CoreMirror& m) : world_(world), m_(m) {}

  std::optional<std::pair<std::uint32_t, std::uint32_t>> range() const override {
    if (m_.records.empty()) return std::nullopt;
    return std::pair{m_.records.begin()->first, m_.records.rbegin()->first};
  }

  // Needs at least one record, which callers learn from `range()`. With ticks 10 and 20 kept, 14
  // gives 10, 15 gives 10 (a tie goes to the earlier), 16 gives 20, and ticks outside give the end
  // they lie beyond.
  std::uint32_t nearest(std::uint32_t tick) const override {
    auto after = m_.records.lower_bound(tick);
    if (after == m_.records.end()) return m_.records.rbegin()->first;
    if (after == m_.records.begin() || after->first == tick) return after->first;
    auto before = std::prev(after);
    return tick - before->first <= after->first - tick ? before->first : after->first;
  }

  // The digest maps, the scene and the replay marks change only after the session has gone back,
  // so a refused restore returns with them untouched.
  std::expected<void, std::string> restore(std::uint32_t tick) override {
    const auto kept = m_.records.find(tick);
    if (kept == m_.records.end()) return std::unexpected(fmt::format("no checkpoint is kept at core tick {}", tick));
    // Read now, because the records after `tick` are erased further down and this value becomes
    // the end of the replay.
    const std::uint32_t newest = m_.records.rbegin()->first;
    auto restored = m_.mirror.runtime.run([&]() -> std::expected<void, std::string> {
      auto r = m_.session->seek_to_tick(tick);
      if (!r) return std::unexpected(r.error());
      // The recorded future is played again from here: the session's later checkpoints go.
      m_.session->resume_live();
      return {};
    });
    // Two layers of failure: the outer one means that the runtime could not run the call at all,
    // the inner one that the session did not reach the tick.
    if (!restored) return std::unexpected(std::string(nerith_host::runtime_error_name(restored.error())));
    if (!*restored) {
      module_logger(kModule)->warn("time travel: core tick {} not restored: {}", tick, restored->error());
      return std::unexpected(restored->error());
    }
    // The session brought back the core and its runtime; the mirror's records for the tick come
    // from the snapshot kept beside the checkpoint.
    mirror::restore_mirror_records(m_.mirror, kept->second);
    log_failure(m_);
    // What the ticks after it gave in the first pass, to compare the replay with.
    m_.first_pass.clear();
    // `upper_bound` leaves out the restored tick itself, which is not played again. This copy must
    // come before the erasing below: going back to 40 with digests up to 100 puts 41 to 100 here
    // and then removes them from `digests`.
    for (auto it = m_.digests.upper_bound(tick); it != m_.digests.end(); ++it) m_.first_pass.insert(*it);
    m_.first_pass_states.clear();
    for (auto it = m_.state_digests.upper_bound(tick); it != m_.state_digests.end(); ++it)
      m_.first_pass_states.insert(*it);
    m_.replay_until = newest;
    m_.replayed_equal = m_.replayed_different = 0;
    // With the later records gone, `mirror_core_tick` no longer finds those ticks as already kept
    // and takes their checkpoints anew.
    std::erase_if(m_.records, [&](const auto& r) { return r.first > tick; });
    std::erase_if(m_.digests, [&](const auto& d) { return d.first > tick; });
    std::erase_if(m_.state_digests, [&](const auto& d) { return d.first > tick; });
    if (auto* scene = world_.get_resource_mut<SceneState>()) {
      // Must run before `scene->tick` is overwritten, as it needs the old value. Going back from
      // 100 to 40 adds 60, so the core's next tick 101 is 41 on the timeline. Going back again
      // from 70 to 50 adds 20, and the core's 131 becomes 51.
      m_.tick_offset += scene->tick - tick;
      scene->tick = tick;
      // The core's frame record is the restored tick's now: it is published again (the record is rebuilt, so
      // the views of the one before point nowhere) and what the scene shows and reports is taken from it, also
      // for the steps that follow in this frame.
      if (auto* frame = world_.get_resource_mut<CoreFrame>()) {
        frame->view = core::view_core_frame(HostGetFrame(), nullptr);
        if (frame->view) {
          // The core's own count does not go back, so the timeline's tick is written over the one
          // in the view before the scene copies it.
          frame->view->tick = tick;
          copy_frame_to_scene(*scene, *frame->view);
        }
      }
    }
    // The restored tick's digest: the state the core was given with the records put back, against the one
    // the tick had. The core's own first save after a load is told apart: it differs until the next tick.
    const auto& snapshots = m_.session->external_snapshots();
    const auto given = snapshots.find(tick);
    const auto now = mirror::tick_digest(
        core_state_digest(given != snapshots.end() ? std::optional(given->second) : std::nullopt), m_.mirror);
    const auto recorded = m_.digests.find(tick);
    // Equal only when both digests exist. The result is just logged: a difference does not make
    // the restore fail.
    const bool equal = now && recorded != m_.digests.end() && recorded->second == *now;
    if (auto it = m_.state_digests.find(tick); it != m_.state_digests.end()) {
      // Uses a hook of its own instead of the session, so this extra save adds no checkpoint.
      const TickDigest saved_again = core_state_digest(CoreCheckpointHook().capture(tick));
      if (saved_again != it->second)
        module_logger(kModule)->info("time travel: the core's first save after the load hashes {}, not yet {}",
                                     digest_text(saved_again), digest_text(it->second));
    }
    module_logger(kModule)->info("time travel: restored core tick {}: digest {} {} the recorded {}; replaying to {}",
                                 tick, now ? digest_text(*now) : std::string("none"), equal ? "equals" : "differs from",
                                 recorded != m_.digests.end() ? digest_text(recorded->second) : std::string("none"),
                                 newest);
    return {};
  }

 private:
  ecs::World& world_;
  CoreMirror& m_;
};

}  // namespace

// Two lower-case hex digits per byte, with a leading zero (10 gives "0a"), so a digest is always
// 64 characters long.
std::string digest_text(const TickDigest& digest) {
  std::string text;
  for (const std::uint8_t b : digest) text += fmt::format("{:02x}", b);
  return text;
}

std::optional<CoreMirror> make_core_mirror(bool checkpoints, std::uint64_t capacity) {
  auto made = mirror::create_mirror();
  if (!made) {
    module_logger(kModule)->error("core state mirror not started: {}", made.error());
    return std::nullopt;
  }
  CoreMirror m;
  m.mirror = std::move(*made);
  // A capacity of 0 would make `keep_newest` erase each entry right after it was added.
  m.capacity = capacity == 0 ? 1 : capacity;
  log_failure(m);
  // Without a session the mirror still copies each tick; the checkpoint, input and digest steps
  // see the null `session` and do nothing.
  if (!checkpoints || m.mirror.stopped) return m;
  // The entity belongs to the mirror's runtime, so it is created inside `run`. If that fails, the
  // mirror is returned without a session.
  auto made_root = m.mirror.runtime.run([] {
    nerith_host::EntityDescription d;
    d.name = "Checkpoints";
    return nerith_host::entity_named(d, false, 0);
  });
  if (!made_root) return m;
  m.checkpoint_root = *made_root;
  nerith_debug::DebugSessionConfig config;
  config.fixture_root = m.checkpoint_root.entity;
  config.capacity = m.capacity;
  m.session = std::make_unique<nerith_debug::DebugSession>(config);
  // The session owns the hook from here on; it is what brings the core's state into the
  // checkpoints, so it is set before the first push.
  m.session->set_external_hook(std::make_unique<CoreCheckpointHook>());
  return m;
}

void mirror_core_tick(ecs::World& world, const core::HostFrameView& view, const HostTickResult& result) {
  auto* m = world.get_non_send_resource<CoreMirror>();
  if (m == nullptr || m->mirror.stopped) return;
  // These stand outside `input_of` because `input` is used twice below, for the mirror's records
  // and for the snapshot.
  std::vector<mirror::MirrorLight> lights;
  std::vector<mirror::MirrorSound> sounds;
  std::vector<mirror::MirrorEntity> entities;
  const mirror::MirrorInput input = input_of(view, result, lights, sounds, entities);
  mirror::write_mirror_records(m->mirror, input);
  log_failure(*m);
  if (!m->session || m->mirror.stopped) return;
  // A tick already kept (a frame without a new core tick, or the tick gone back to) is not taken again.
  if (m->records.contains(view.tick)) return;
  std::optional<std::vector<std::uint8_t>> state;
  const auto pushed = m->mirror.runtime.run([&] {
    // The runtime's tick is set before the push, so that the checkpoint holds the same tick it is
    // filed under.
    nerith_host::runtime_resource(nerith_host::kFixtureRuntimeKey)->tick = view.tick;
    m->session->push_checkpoint(view.tick);
    const auto& snapshots = m->session->external_snapshots();
    // Copied out of the session for the digest; it stays empty when the session has no core state
    // for this tick.
    if (auto it = snapshots.find(view.tick); it != snapshots.end()) state = it->second;
  });
  if (!pushed) {
    // Stopping the mirror here ends it for good: later ticks return at the top of this function,
    // and `core_checkpoints` gives none.
    m->mirror.stopped = true;
    m->mirror.failure = m->mirror.runtime.last_failure.value_or("the time-travel session failed");
    log_failure(*m);
    return;
  }
  // Only ticks with a core state get a record, so `range` and `nearest` never offer one that was
  // pushed without it. The digest below is taken either way, with zeros for a missing state.
  if (state) {
    m->records[view.tick] = mirror::snapshot_of(input, m->mirror.sounds.size());
    keep_newest(m->records, m->capacity);
  }
  record_digest(*m, view.tick, core_state_digest(state));
}

void replay_or_keep_input(ecs::World& world, std::uint32_t tick, HostInputRecord& record, LookInput& look) {
  auto* m = world.get_non_send_resource<CoreMirror>();
  if (m == nullptr || !m->session) return;
  // Input handed over at one tick leads to the next, so the first pass's newest tick needs none:
  // going back from 100 to 40 replays the input of ticks 40 to 99.
  if (m->replay_until && tick < *m->replay_until) {
    auto it = m->inputs.find(tick);
    // Each kept input is used once, in the order it came. When none is left for the tick, this
    // frame's own input goes to the core unchanged.
    if (it != m->inputs.end() && !it->second.empty()) {
      record = it->second.front().record;
      look = it->second.front().look;
      it->second.erase(it->second.begin());
      return;
    }
  }
  // A tick played again keeps its first-pass input only until it is used.
  if (!m->replay_until) {
    // A list, since several frames can hand over input at the same core tick. The capacity counts
    // ticks, not single inputs.
    m->inputs[tick].push_back({record, look});
    keep_newest(m->inputs, m->capacity);
  }
}

// With an offset of 60 the core's tick 101 is the timeline's 41; before the first restore the
// offset is 0 and both are the same.
std::uint32_t timeline_tick(const ecs::World& world, std::uint32_t core_tick) {
  const auto* m = world.get_non_send_resource<CoreMirror>();
  return m == nullptr ? core_tick : core_tick - m->tick_offset;
}

// A null result makes `apply_time_command` answer that no checkpoints are kept, instead of trying
// a restore.
std::unique_ptr<CoreCheckpoints> core_checkpoints(ecs::World& world) {
  auto* m = world.get_non_send_resource<CoreMirror>();
  if (m == nullptr || !m->session || m->mirror.stopped) return nullptr;
  return std::make_unique<SessionCheckpoints>(world, *m);
}

}  // namespace skarvendel_host::app::time_travel
