#pragma once
// Prewarms and probe candidates of the crowd keys (a model and an appearance). For each key a prewarm
// actor, under the world root and out of play, makes the renderer prepare the key's parts, and the render
// world judges it (readiness.hpp); once crowd actors of the key are shown, the smallest one becomes the
// key's probe candidate, and while the candidate is judged Ready the prewarm actor is hidden (parked).
// Every request for a judgement gets a new generation, so that an older verdict never counts.
//   next_generation       counter + 1, the largest value followed by 1 (0 is never handed out)
//   key_readiness         a key's state: the candidate's when Ready, else Pending while parked, else the
//                         prewarm's; Pending without an entry
//   prewarm_step          per monster of a key: the entry made (while fewer than 48 exist and there is
//                         exactly one world root), renewed under a new generation when the view signature
//                         changed, its last-seen time refreshed; gives the key's readiness
//   probe_candidate_step  per entry: the candidate kept while it is active, else the smallest active
//                         actor of the key (or none), parked or unparked by the candidate's verdict
//   expire_prewarms       entries unwanted in this run and unseen for 1 s or more go with their actors
//   probe_gate_reason     the word a transition line gives for a key's prewarm report: no_probe,
//                         gate_lock, no_observation, generation, heartbeat, pipeline_pending, ready or
//                         pipeline_failed
// The steps take the table and counter as arguments, so that any crowd path keeps its own.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/crowd/crowd_gpu/material_sets.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "ecs/commands.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline constexpr std::size_t kMaxPrewarms = 48;
inline constexpr double kPrewarmExpirySeconds = 1.0;

struct CrowdKey {
  std::string model;
  CrowdOverrides overrides;
  friend auto operator<=>(const CrowdKey&, const CrowdKey&) = default;
};

struct PrewarmEntry {
  ecs::Entity actor{};
  std::uint64_t generation = 0;
  std::uint64_t signature = 0;
  double last_seen = 0.0;
  std::optional<ecs::Entity> candidate;
  std::uint64_t candidate_generation = 0;
  bool parked = false;
  friend bool operator==(const PrewarmEntry&, const PrewarmEntry&) = default;
};

using PrewarmTable = std::map<CrowdKey, PrewarmEntry>;
using ActiveActors = std::map<CrowdKey, std::vector<ecs::Entity>>;

std::uint64_t next_generation(std::uint64_t& counter);

ProbeState key_readiness(const PrewarmTable& table, const CrowdKey& key, impostor::ObservationTable& readiness,
                         impostor::Clock::time_point now);

// `actor` is the monster's request (copied onto a new prewarm actor); `world_roots` every entity that
// carries the world root marker; `seconds` the engine clock.
ProbeState prewarm_step(ecs::Commands& commands, PrewarmTable& table, std::uint64_t& counter, const CrowdKey& key,
                        const CrowdActor& actor, std::span<const ecs::Entity> world_roots, std::uint64_t signature,
                        double seconds, impostor::ObservationTable& readiness, impostor::Clock::time_point now);

void probe_candidate_step(ecs::Commands& commands, impostor::ObservationTable& readiness, PrewarmTable& table,
                          const ActiveActors& active, std::uint64_t& counter, impostor::Clock::time_point now);

std::vector<PrewarmEntry> expire_prewarms(ecs::Commands& commands, PrewarmTable& table,
                                          const std::set<CrowdKey>& wanted, double seconds);

// Of the entry's prewarm actor (null: no entry), whatever gave the key's readiness.
const char* probe_gate_reason(const PrewarmEntry* entry, impostor::ObservationTable& readiness,
                              impostor::Clock::time_point now);

}  // namespace skarvendel_host::app::crowd_gpu
