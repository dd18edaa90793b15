#pragma once
// The cathedral's soot smears: `soot_source_for` turns a soot candidate (a point on a wall near a fire and
// the wall's normal, used as given) into a vertical smear on the wall above it, reaching up to the top of
// the classic wall triangles in the wall's plane 0.22 behind the candidate, at most 0.86 units; none when
// the wall is not more than 0.13 above the candidate. The smear starts 0.08 above the candidate and lies
// 0.015 in front of the wall plane; its centre is stored with its half-height as the length.
// A wall triangle whose indices run past the index list or the vertices is skipped.
// `soot_candidates` gives a dungeon level's candidates: its wall fires (wall_sockets.hpp's wall_fire_anchors,
// where the level's fixtures hang their fire baskets and sconces), each at its flame point 0.22 in front of
// the wall with the wall's normal, in anchor order; none for levels other than the cathedral and catacombs,
// whose walls get no fires. `cathedral_soot_sources` turns them into the level's smears.
#include <optional>
#include <span>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct SootCandidate {
  engine::Vec3 position, normal;
};

struct SootSource {
  engine::Vec3 position, normal;
  float length = 0;
};

std::optional<SootSource> soot_source_for(std::span<const std::uint64_t> wall_triangles,
                                          const v2a_env::CapturedLevel& captured, const SootCandidate& candidate);

std::vector<SootCandidate> soot_candidates(const v2a_env::CapturedLevel& captured, const LevelAnalysis& analysis);
// Every candidate of the level through soot_source_for; those that give a smear, in candidate order.
std::vector<SootSource> cathedral_soot_sources(const v2a_env::CapturedLevel& captured, const LevelAnalysis& analysis);

}  // namespace skarvendel_host::app::v2a_env_art
