/*
 * Computes where the first-person arms go. hand_target_in_camera derives a camera-space hand pose
 * from the animation state, the sway kept by step_sway and a bob, and solve_arm bends a two-bone
 * chain from find_arm_chain so that it reaches a target. The solver works on the joints' global
 * transforms, so its shoulder, pole and target must be in that same space. Nothing here writes to
 * the world; callers receive values and matrices to apply.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person_viewmodel/viewmodel.hpp"

namespace skarvendel_host::app::first_person_viewmodel {

namespace {

using engine::Quat;
using engine::Vec3;

constexpr float kPi = std::numbers::pi_v<float>;

Quat rotation_x(float a) { return Quat::from_axis_angle({1, 0, 0}, a); }
Quat rotation_y(float a) { return Quat::from_axis_angle({0, 1, 0}, a); }
Quat rotation_z(float a) { return Quat::from_axis_angle({0, 0, 1}, a); }

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

engine::Mat4 rigid_matrix(Vec3 translation, Quat rotation, Vec3 scale) {
  return engine::Mat4::from_affine(engine::Affine3::from_scale_rotation_translation(scale, rotation, translation));
}

Vec3 column_scale(const engine::Affine3& a) { return {a.x_axis.length(), a.y_axis.length(), a.z_axis.length()}; }

}  // namespace

// The root itself is left out. An entity is listed before its own descendants, and the explicit
// stack keeps deep hierarchies from recursing.
std::vector<ecs::Entity> viewmodel_descendants(const ecs::World& world, ecs::Entity root) {
  std::vector<ecs::Entity> list, stack{root};
  while (!stack.empty()) {
    const ecs::Entity e = stack.back();
    stack.pop_back();
    const auto* children = world.is_alive(e) ? world.get<engine::Children>(e) : nullptr;
    if (!children) continue;
    for (const ecs::Entity c : *children) {
      list.push_back(c);
      stack.push_back(c);
    }
  }
  return list;
}

// One missing joint rejects the whole chain. Joints are stored by segment value, which solve_arm
// unpacks as upper arm, forearm, hand.
std::optional<ArmChain> find_arm_chain(const ecs::World& world, std::span<const ecs::Entity> descendants,
                                       BodySide side) {
  ArmChain chain;
  for (const ArmSegment segment : {ArmSegment::UpperArm, ArmSegment::Forearm, ArmSegment::Hand}) {
    const auto found = first_person::find_arm_joint_transform(world, descendants, side, segment);
    if (!found) return std::nullopt;
    chain.joints[static_cast<std::size_t>(segment)] = *found;
  }
  return chain;
}

// Takes the direction to the point into the joint's own frame, carries it out again with
// local_rotation, then adds the shortest turn onto the wanted direction. Offsets shorter than
// 0.00001 give no usable direction and leave the rotation as it was.
Quat aim_joint_at(const engine::GlobalTransform& joint, Vec3 point, Vec3 direction, Quat local_rotation) {
  const Vec3 c = point - joint.translation();
  if (c.length_squared() < 1e-10f || direction.length_squared() < 1e-10f) return local_rotation;
  const Quat q = first_person::rigid_rotation(joint.affine);
  const Quat q_conjugate{-q.x, -q.y, -q.z, q.w};
  const Vec3 j = local_rotation.rotate(q_conjugate.rotate(c.normalize_or_zero())).normalize_or_zero();
  return first_person::shortest_arc(j, direction.normalize_or_zero()) * local_rotation;
}

float wrap_angle_difference(float a, float b) {
  // fmod keeps the sign of its first operand, hence the correction below. For a = 3 and b = -3 the
  // remainder is 2.858 and the result -0.283, the short way round.
  float d = std::fmod(a - b + kPi, 2.0f * kPi);
  if (d < 0) d += 2.0f * kPi;
  return d - kPi;
}

engine::Vec2 step_sway(engine::Vec2 sway, float d_yaw, float d_pitch, float dt) {
  const float step = dt > 0.0001f ? dt : 0.0001f;
  const engine::Vec2 target{std::clamp(-d_yaw / step * 0.004f, -0.025f, 0.025f),
                            std::clamp(d_pitch / step * 0.004f, -0.02f, 0.02f)};
  // The exponential makes the smoothing independent of how time is split into frames for a steady
  // target; at 60 frames per second k is about 0.21, and a dt of 0 leaves the sway unchanged.
  const float k = 1.0f - std::exp(-14.0f * dt);
  return sway * (1.0f - k) + target * k;
}

HandPose hand_target_in_camera(BodySide side, const HandMotion& m, engine::Vec2 sway, float bob) {
  float t = 0;
  if (m.frame_count != 0) {
    const float f = m.classic_motion ? 0.0f : std::clamp(m.progress, 0.0f, 1.0f);
    t = std::clamp((static_cast<float>(m.frame) + f) / static_cast<float>(m.frame_count), 0.0f, 1.0f);
  }
  const float u = std::clamp(t / 0.9f, 0.0f, 1.0f);
  // The pulse rises from 0 to 1 at t = 0.45 and is back at 0 from t = 0.9 on, so the hand is at
  // rest before the animation ends.
  const float s0 = std::max(0.0f, std::sin(u * u * (3.0f - 2.0f * u) * kPi));
  const float b = std::sin(kPi * t);
  // Both waves complete whole cycles over t, so a looping animation 1 restarts without a jump.
  const float wx = 0.003f * std::sin(2.0f * kPi * t), wy = 0.002f * std::cos(4.0f * kPi * t);
  float s = 0, r = 0;
  if (m.animation == 2 && m.weapon_class != 4)
    s = s0;
  else if (m.animation >= 4 && m.animation <= 6)
    r = s0;

  const bool left = side == BodySide::Left;
  Vec3 offset{left ? sway.x - 0.105f : sway.x + 0.105f - 0.13f * s, -0.105f + 0.025f * s + bob + sway.y + 0.025f * r,
              -0.25f + 0.04f * s - 0.06f * r};
  const Quat rotation =
      rotation_x(-0.6f * s - 0.25f * r) * rotation_y(0.35f * s) * rotation_z((left ? -0.85f : 0.85f) * s);
  if (left) {
    if (m.animation == 8)
      offset += Vec3{0.035f, 0.055f, 0.025f};
    else if (m.animation == 3)
      offset += Vec3{0, -0.012f * b, 0.02f * b};
    else if (m.animation == 1)
      offset += Vec3{wx, wy, 0};
  } else {
    if (m.animation == 1)
      offset += Vec3{wx, wy, 0};
    else if (m.animation == 3)
      offset += Vec3{0, -0.012f * b, 0.02f * b};
  }
  return {offset, rotation};
}

std::optional<std::array<engine::Mat4, 2>> solve_arm(const ArmChain& chain, Vec3 shoulder, Vec3 pole, Vec3 target) {
  const auto& [upper, forearm, hand] = chain.joints;
  const float l1 = (forearm.translation() - upper.translation()).length();
  const float l2 = (hand.translation() - forearm.translation()).length();
  if (!std::isfinite(l1) || !std::isfinite(l2) || !std::isfinite(l1 + l2)) return std::nullopt;
  Vec3 t = target;
  // Stopping at 98 % of the full length keeps a slight bend, so the elbow does not snap straight.
  const float reach = 0.98f * (l1 + l2);
  if ((t - shoulder).length() > reach) {
    const Vec3 toward = (t - shoulder).normalize_or_zero();
    if (finite(toward)) t = shoulder + toward * reach;
  }
  float d = std::max((t - shoulder).length(), 0.00001f);
  const Vec3 dir = (t - shoulder) * (1.0f / d);
  d = std::min(d, std::max(l1 + l2 - 0.00001f, 0.0001f));
  // Only the part of the pole offset perpendicular to the arm line sets the bending side. A pole
  // on that line gives zero, and the elbow then stays on the line.
  Vec3 n = (pole - shoulder) - dir * (pole - shoulder).dot(dir);
  n = n.normalize_or_zero();
  if (!finite(n)) n = Vec3::zero();
  // Law of cosines: a is the elbow's distance along the line, h its distance from it. With l1 =
  // 0.3, l2 = 0.25 and d = 0.4, a is 0.234 and h about 0.187.
  const float a = std::clamp((d * d + l1 * l1 - l2 * l2) / (2.0f * d), 0.0f, l1);
  const float h = std::sqrt(std::max(l1 * l1 - a * a, 0.0f));
  const Vec3 elbow = shoulder + dir * a + n * h;

  // The upper arm moves to the shoulder and turns so its segment points at the elbow; the forearm moves
  // to the elbow and turns so its segment points at the target.
  const Quat upper_rotation = first_person::rigid_rotation(upper.affine);
  const Quat upper_turned = aim_joint_at(upper, forearm.translation(), elbow - shoulder, upper_rotation);
  const Quat forearm_rotation = first_person::rigid_rotation(forearm.affine);
  const Quat forearm_turned = aim_joint_at(forearm, hand.translation(), t - elbow, forearm_rotation);
  const engine::Mat4 upper_new = rigid_matrix(shoulder, upper_turned, column_scale(upper.affine));
  const engine::Mat4 forearm_new = rigid_matrix(elbow, forearm_turned, column_scale(forearm.affine));
  // The results are changes, not poses: each carries world-space points from the joint's present
  // pose to the solved one.
  return std::array{upper_new * first_person::inverse_affine(engine::Mat4::from_affine(upper.affine)),
                    forearm_new * first_person::inverse_affine(engine::Mat4::from_affine(forearm.affine))};
}

}  // namespace skarvendel_host::app::first_person_viewmodel
