#pragma once
// The foot sliding audit (on with SKARVENDEL_FOOT_SLIP): for every walking hero, monster and towner
// whose model plays a walk clip with measured feet, it sums over the frames a foot is planted how far the
// body moved and how far the planted foot slid, and logs one line per stretch of 30 such frames with
// more than half a unit of walking. It changes nothing in the world.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host::app::entities {

struct FootSlipTrack {
  std::vector<ecs::Entity> foot_nodes;
  std::optional<float> lowest_known;
  std::optional<engine::Quat> last_rotation;
  std::optional<engine::Vec3> last_body;
  std::optional<ecs::Entity> planted_foot;
  engine::Vec3 last_foot{};
  float body_moved = 0, foot_slid = 0, along_walk = 0;
  std::uint32_t floor_frames = 0;
};

struct FootSlipTracks {
  std::unordered_map<std::uint64_t, FootSlipTrack> by_entity;  // entity bits
};

void audit_foot_slip(ecs::World& world);

// Adds `audit_foot_slip` to PostUpdate after the transform propagation when SKARVENDEL_FOOT_SLIP is on
// (read once, as the app is built); adds nothing when it is off. Returns whether it added the audit.
bool register_foot_slip_audit(engine::App& app);

}  // namespace skarvendel_host::app::entities
