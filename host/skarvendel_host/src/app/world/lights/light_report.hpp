#pragma once
// The light-assignment report (SKARVENDEL_LIGHT_LOG=1): while a game runs, one line a frame with the
// counts of the light kinds, the shadow casters, the core's light sources and the churn of light
// entities (spawns, despawns, rekeys, shadow flips and pops: sudden jumps of intensity), and every 120
// counted frames a line of running totals.
//   light-assign frame=1 tick=7 engine=2 missiles=0 game=2 env=0 spell=0 lit=2 shadows=[hero] ...
//   light-churn frames=120 spawned=4 despawned=1 rekeyed=0 shadow_flips=2 pops=3
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::lights {

// One point light entity as the report reads it.
struct ReportedLight {
  ecs::Entity entity;
  float intensity = 0;
  bool shadows_enabled = false;
  std::optional<std::uint64_t> game_index;  // GameLight's index
  std::optional<std::uint64_t> game_key;    // GameLightState's key
  std::optional<ecs::Entity> spill_anchor;  // EnvironmentSpill's anchor
  bool spell = false, hero = false;
  std::optional<bool> visible;  // the inherited visibility, when it has one
};

struct LightReportState {
  struct Seen {
    std::uint64_t key = 0;
    float intensity = 0;
    bool shadow = false;
  };
  std::size_t frame = 0;
  std::size_t spawned = 0, despawned = 0, rekeyed = 0, shadow_flips = 0, pops = 0;
  std::unordered_map<std::uint64_t, Seen> previous;  // by entity bits
};

// Counts one frame (a running game) and gives its line, then the churn line on every 120th frame.
std::vector<std::string> light_report_lines(LightReportState& state, std::uint32_t tick,
                                            std::span<const HostLight> sources, std::span<const ReportedLight> lights);

// SKARVENDEL_LIGHT_LOG: on only for exactly "1".
bool light_log_on(const char* value);

void report_light_assignment(ecs::World& world);

}  // namespace skarvendel_host::app::lights
