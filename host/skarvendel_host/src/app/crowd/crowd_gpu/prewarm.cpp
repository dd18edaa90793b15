/*
 * Keeps the table of prewarm entries in step with the crowd and turns the render world's
 * observations into one ProbeState per key. prewarm_step creates or renews an entry and answers
 * through key_readiness, probe_candidate_step moves the judgement between the entry's own actor
 * and a shown one, and expire_prewarms drops what is no longer asked for. The generation in an
 * entry and the one in the component on its entity are written together, since an observation
 * counts only under the stored number.
 */
#include "app/crowd/crowd_gpu/prewarm.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::crowd_gpu {

std::uint64_t next_generation(std::uint64_t& counter) {
  counter = counter == std::numeric_limits<std::uint64_t>::max() ? 1 : counter + 1;
  return counter;
}

ProbeState key_readiness(const PrewarmTable& table, const CrowdKey& key, impostor::ObservationTable& readiness,
                         impostor::Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end()) return ProbeState::Pending;
  const PrewarmEntry& e = it->second;
  // A Ready candidate answers first, even while the prewarm actor is parked. A Pending or Failed
  // candidate is not passed on; the lines below decide then.
  if (e.candidate &&
      impostor::probe_state_if_fresh(readiness, *e.candidate, e.candidate_generation, now) == ProbeState::Ready)
    return ProbeState::Ready;
  if (e.parked) return ProbeState::Pending;
  return impostor::probe_state_if_fresh(readiness, e.actor, e.generation, now);
}

ProbeState prewarm_step(ecs::Commands& commands, PrewarmTable& table, std::uint64_t& counter, const CrowdKey& key,
                        const CrowdActor& actor, std::span<const ecs::Entity> world_roots, std::uint64_t signature,
                        double seconds, impostor::ObservationTable& readiness, impostor::Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end() && table.size() < kMaxPrewarms) {
    // With no root or several there is no single parent to choose, so nothing is spawned and no
    // generation is used up; a later call can try again. A full table skips this block, and
    // key_readiness then finds no entry.
    if (world_roots.size() != 1) return ProbeState::Pending;
    const std::uint64_t g = next_generation(counter);
    const ecs::Entity spawned = commands
                                    .spawn(CrowdActor(actor), CrowdPrewarm{g}, engine::Transform{},
                                           engine::Visibility::Inherited, ecs::ChildOf{world_roots.front()})
                                    .id();
    it = table.emplace(key, PrewarmEntry{spawned, g, signature, seconds, std::nullopt, 0, false}).first;
  }
  if (it != table.end()) {
    PrewarmEntry& e = it->second;
    if (e.signature != signature) {
      // Actor and candidate share one new number, so both old verdicts lapse at once. The parked
      // flag stays: a parked key reads Pending until the candidate is Ready under the new number
      // or probe_candidate_step unparks the entry.
      const std::uint64_t g = next_generation(counter);
      e.generation = g;
      e.signature = signature;
      commands.entity(e.actor).insert(CrowdPrewarm{g});
      if (e.candidate) {
        e.candidate_generation = g;
        commands.entity(*e.candidate).insert(CrowdProbeCandidate{g});
      }
    }
    e.last_seen = seconds;
  }
  return key_readiness(table, key, readiness, now);
}

void probe_candidate_step(ecs::Commands& commands, impostor::ObservationTable& readiness, PrewarmTable& table,
                          const ActiveActors& active, std::uint64_t& counter, impostor::Clock::time_point now) {
  for (auto& [key, e] : table) {
    std::optional<ecs::Entity> chosen;
    if (auto list = active.find(key); list != active.end() && !list->second.empty()) {
      const auto& actors = list->second;
      // Keeping an active candidate avoids a new generation, which would throw its verdict away.
      // With candidate 7 and actors 3 and 7 the choice stays 7; once 7 is gone it becomes 3.
      if (e.candidate && std::find(actors.begin(), actors.end(), *e.candidate) != actors.end())
        chosen = e.candidate;
      else
        chosen = *std::min_element(actors.begin(), actors.end(),
                                   [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
    }
    if (chosen != e.candidate) {
      if (e.candidate) commands.entity(*e.candidate).remove<CrowdProbeCandidate>();
      e.candidate = chosen;
      const std::uint64_t g = next_generation(counter);
      e.candidate_generation = g;
      if (chosen) commands.entity(*chosen).insert(CrowdProbeCandidate{g});
    }
    const bool candidate_ready =
        e.candidate &&
        impostor::probe_state_if_fresh(readiness, *e.candidate, e.candidate_generation, now) == ProbeState::Ready;
    if (candidate_ready == e.parked) continue;
    e.parked = candidate_ready;
    // An actor shown again needs a fresh judgement, as its last one dates from before it was
    // hidden.
    if (!e.parked) {
      const std::uint64_t g = next_generation(counter);
      e.generation = g;
      commands.entity(e.actor).insert(CrowdPrewarm{g});
      if (e.candidate) {
        e.candidate_generation = g;
        commands.entity(*e.candidate).insert(CrowdProbeCandidate{g});
      }
    }
    commands.entity(e.actor).insert(e.parked ? engine::Visibility::Hidden : engine::Visibility::Inherited);
  }
}

std::vector<PrewarmEntry> expire_prewarms(ecs::Commands& commands, PrewarmTable& table,
                                          const std::set<CrowdKey>& wanted, double seconds) {
  std::vector<PrewarmEntry> removed;
  for (auto it = table.begin(); it != table.end();) {
    // The bound is strict: an unwanted entry last seen at 10.0 stays at 10.9 and goes at 11.0.
    if (wanted.contains(it->first) || seconds - it->second.last_seen < kPrewarmExpirySeconds) {
      ++it;
      continue;
    }
    // The candidate was not spawned by this table, so it only loses the marker, while the prewarm
    // actor is despawned.
    if (it->second.candidate) commands.entity(*it->second.candidate).remove<CrowdProbeCandidate>();
    commands.entity(it->second.actor).despawn();
    removed.push_back(it->second);
    it = table.erase(it);
  }
  return removed;
}

const char* probe_gate_reason(const PrewarmEntry* entry, impostor::ObservationTable& readiness,
                              impostor::Clock::time_point now) {
  if (!entry) return "no_probe";
  std::optional<impostor::Observation> record;
  {
    // The record is copied out so that the checks below run without the lock; judge_probes
    // replaces the whole map under it.
    std::lock_guard guard(readiness.lock);
    if (readiness.poisoned) return "gate_lock";
    if (auto it = readiness.records.find(entry->actor.bits); it != readiness.records.end()) record = it->second;
  }
  if (!record) return "no_observation";
  if (record->token != entry->generation) return "generation";
  // The first comparison makes a record stamped later than now count as current. At 499 ms a
  // record still counts, at 500 ms it is stale.
  if (now > record->at && now - record->at >= std::chrono::milliseconds(500)) return "heartbeat";
  switch (record->status) {
    case static_cast<std::uint8_t>(ProbeState::Ready): return "ready";
    case static_cast<std::uint8_t>(ProbeState::Failed): return "pipeline_failed";
    default: return "pipeline_pending";
  }
}

}  // namespace skarvendel_host::app::crowd_gpu
