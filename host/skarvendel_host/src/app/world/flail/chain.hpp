#pragma once
// The flail's chain. A weapon model with a chain carries the nodes "Flail_Chain_00" (fixed to the handle) to
// "Flail_Chain_03" and "Flail_Ball", each the child of the one before. After the transforms propagate, the
// four free points (links 01 to 03 and the ball) are integrated with damping, a pull along the chain and a
// drop, at 60 steps a second, each held at its animated distance from the point before; the five nodes'
// local transforms are then rewritten so that the chain hangs and swings. The first update, and a frame
// longer than 0.25 s, snap the chain to the animated pose and pre-roll 30 steps. Pull and drop scale with
// the model.
//   chain_segment_lengths  the distance from point first + i to point first + i + 1 for i in 0..last-first-1;
//                          empty when last passes the chain or lies before first
//   advance_flail_chain    one frame of the simulation; the steps it ran
//   flail_world_pose       the five nodes' new world transforms from their animated ones
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/engine.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::flail {

inline constexpr std::array<const char*, 5> kChainNodeNames = {"Flail_Chain_00", "Flail_Chain_01", "Flail_Chain_02",
                                                               "Flail_Chain_03", "Flail_Ball"};
inline constexpr float kStepSeconds = 1.0f / 60.0f;

// On the "Flail_Chain_00" entity.
struct FlailChain {
  std::array<ecs::Entity, 5> entities{};
  std::array<engine::Vec3, 4> points{}, previous{};  // links 01 to 03 and the ball, world space
  float accumulator = 0;
  bool initialised = false;
};

std::vector<float> chain_segment_lengths(std::span<const engine::Vec3> chain, std::size_t first, std::size_t last);

// The model's scale from link 00's world transform: the length of its x axis, at least 0.000001.
float chain_scale(const engine::Affine3& link00);

// `anchors` are the five nodes' animated world positions this frame.
int advance_flail_chain(FlailChain& chain, const std::array<engine::Vec3, 5>& anchors, float scale, float delta);

std::array<engine::Affine3, 5> flail_world_pose(const FlailChain& chain,
                                                const std::array<engine::Affine3, 5>& animated);

}  // namespace skarvendel_host::app::flail
