/*
 * Moves the four free points of a chain by fixed steps of position-based integration, then turns
 * the result into world transforms for five nodes. Speed is not stored: it is the gap between
 * `points` and `previous`, so both must be set together. `advance_flail_chain` comes first each
 * frame, and `flail_world_pose` then reads the points it left.
 */
#include "app/world/flail/chain.hpp"

#include <cmath>

namespace skarvendel_host::app::flail {

namespace {

constexpr float kDamping = 0.88f, kPull = 0.3f, kSnapSeconds = 0.25f;
constexpr int kPreRollSteps = 30;

// The unit vector of v, or none when it has no finite, non-zero length.
bool unit(engine::Vec3 v, engine::Vec3& out) {
  const float n = v.length();
  if (!std::isfinite(n) || n <= 0.0f) return false;
  out = v * (1.0f / n);
  return true;
}

// Runs from the handle outwards, because each point is placed relative to `q`, the point settled
// just before it, and is pulled along `d`, the direction of that earlier segment.
void step(FlailChain& c, const std::array<engine::Vec3, 5>& anchors, const std::vector<float>& lengths, float s) {
  engine::Vec3 d{};
  if (!unit(anchors[1] - anchors[0], d)) d = {};
  engine::Vec3 q = anchors[0];
  for (std::size_t i = 0; i < 4; ++i) {
    engine::Vec3& p = c.points[i];
    engine::Vec3 next = p + (p - c.previous[i]) * kDamping + d * (kPull * s / 60.0f);
    next.y -= s / 60.0f;
    // Stored before `p` is constrained, so the length correction below also enters the next step's
    // speed.
    c.previous[i] = p;
    engine::Vec3 along;
    p = unit(next - q, along) ? q + along * lengths[i] : q + d * lengths[i];
    unit(p - q, d);  // d stays as it was when the segment cannot give a direction
    q = p;
  }
}

// The shortest turn that takes unit vector a onto unit vector b (none for opposite vectors: a half turn
// about any axis across a).
engine::Quat arc(engine::Vec3 a, engine::Vec3 b) {
  const float dot = a.dot(b);
  // Near-opposite vectors leave both the cross product and 1 + dot close to zero, so the general
  // formula below would have nothing to normalise.
  if (dot < -0.999999f) {
    engine::Vec3 axis = engine::Vec3{1, 0, 0}.cross(a);
    if (axis.length() < 1e-6f) axis = engine::Vec3{0, 1, 0}.cross(a);
    return engine::Quat::from_axis_angle(axis, 3.14159265f);
  }
  const engine::Vec3 c = a.cross(b);
  // For a = x and b = y this gives (0, 0, 1, 1) before normalising, a quarter turn about z.
  return engine::Quat{c.x, c.y, c.z, 1.0f + dot}.normalize();
}

}  // namespace

std::vector<float> chain_segment_lengths(std::span<const engine::Vec3> chain, std::size_t first, std::size_t last) {
  if (last >= chain.size() || last < first) return {};
  std::vector<float> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back((chain[i + 1] - chain[i]).length());
  return out;
}

float chain_scale(const engine::Affine3& link00) {
  if (std::isnan(link00.determinant())) return 0.000001f;
  const float s = std::abs(link00.x_axis.length());
  return std::isfinite(s) ? std::max(s, 0.000001f) : 0.000001f;
}

int advance_flail_chain(FlailChain& c, const std::array<engine::Vec3, 5>& anchors, float scale, float delta) {
  const std::vector<float> lengths = chain_segment_lengths(anchors, 0, 4);
  int steps = 0;
  // A snap sets `previous` equal to `points`, so the pre-roll starts without speed.
  if (delta > kSnapSeconds || !c.initialised) {
    for (std::size_t i = 0; i < 4; ++i) c.points[i] = c.previous[i] = anchors[i + 1];
    c.accumulator = 0;
    c.initialised = true;
    for (; steps < kPreRollSteps; ++steps) step(c, anchors, lengths, scale);
    return steps;
  }
  // The remainder carries over: a delta of 0.04 runs two steps and leaves about 0.0067.
  c.accumulator += delta;
  while (c.accumulator >= kStepSeconds) {
    step(c, anchors, lengths, scale);
    c.accumulator -= kStepSeconds;
    ++steps;
  }
  return steps;
}

std::array<engine::Affine3, 5> flail_world_pose(const FlailChain& c, const std::array<engine::Affine3, 5>& animated) {
  std::array<engine::Vec3, 5> simulated{animated[0].translation, c.points[0], c.points[1], c.points[2], c.points[3]};
  std::array<engine::Affine3, 5> out;
  for (std::size_t i = 0; i < 5; ++i) {
    engine::Vec3 scale, translation;
    engine::Quat rotation;
    animated[i].to_scale_rotation_translation(scale, rotation, translation);
    engine::Vec3 from, to;
    // The ball has no following node, so it keeps its animated rotation and takes only the
    // simulated position.
    if (i < 4 && unit(animated[i + 1].translation - animated[i].translation, from) &&
        unit(simulated[i + 1] - simulated[i], to))
      rotation = (arc(from, to) * rotation).normalize();
    out[i] = engine::Affine3::from_scale_rotation_translation(scale, rotation, simulated[i]);
  }
  return out;
}

}  // namespace skarvendel_host::app::flail
