// The two-bone leg solver: reach limits, the bend direction's fallbacks, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/world/first_person/two_bone_ik.hpp"

namespace skarvendel_host::app::first_person {
namespace {

using engine::Quat;
using engine::Vec3;

// A leg standing straight down from the hip at y 2: knee at y 1, foot at y 0, bent slightly forward.
constexpr Vec3 kRoot{0, 2, 0}, kMiddle{0, 1, 0.1f}, kEnd{0, 0, 0};

void expect_near(Vec3 a, Vec3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The solution keeps both bone lengths, and each rotation turns its old bone onto its new one.
void expect_consistent(const TwoBoneSolution& s) {
  const float l1 = (kMiddle - kEnd).length(), l2 = (kRoot - kMiddle).length();
  EXPECT_NEAR((s.middle - s.end).length(), l1, 1e-4f);
  EXPECT_NEAR((s.root - s.middle).length(), l2, 1e-4f);
  expect_near(s.lower.rotate((kMiddle - kEnd) * (1 / l1)), (s.middle - s.end) * (1 / l1));
  expect_near(s.upper.rotate((kRoot - kMiddle) * (1 / l2)), (s.root - s.middle) * (1 / l2));
  expect_near(s.root, kRoot, 0);
}

TEST(TwoBoneLegSolver, ReachIsHeldBetweenTheBoneLimits) {
  const float l1 = (kMiddle - kEnd).length(), l2 = (kRoot - kMiddle).length();
  const float eps = std::min(0.00001f * (l1 + l2), 0.25f * std::min(l1, l2));
  // Beyond reach: stretched to L1 + L2 - eps along the target's direction, never fully straight.
  const auto far = solve_two_bone_ik(kEnd, kMiddle, kRoot, {3, 2, 0}, {0, 0, 1});
  ASSERT_TRUE(far);
  expect_near(far->end, kRoot + Vec3{1, 0, 0} * (l1 + l2 - eps));
  expect_consistent(*far);
  // A target at a reachable distance is met exactly.
  const auto near = solve_two_bone_ik(kEnd, kMiddle, kRoot, {0, 0.5f, 0.5f}, {0, 0, 1});
  ASSERT_TRUE(near);
  expect_near(near->end, {0, 0.5f, 0.5f});
  EXPECT_GT(near->middle.z, 0.5f) << "the knee bends towards the pole";
  expect_consistent(*near);
}

TEST(TwoBoneLegSolver, ATargetCloserThanTheBonesDifferenceIsPushedOut) {
  // Bones 1.0 and 0.5: nothing nearer the root than 0.5 + eps.
  const Vec3 root{0, 1.5f, 0}, middle{0, 1, 0}, end{0, 0, 0};
  const float eps = std::min(0.00001f * 1.5f, 0.25f * 0.5f);
  const auto s = solve_two_bone_ik(end, middle, root, {0, 1.4f, 0}, {0, 0, 1});
  ASSERT_TRUE(s);
  EXPECT_NEAR((s->end - root).length(), 0.5f + eps, 1e-5f);
  // A target at the root keeps the direction from the root to the current foot.
  const auto at_root = solve_two_bone_ik(end, middle, root, root, {0, 0, 1});
  ASSERT_TRUE(at_root);
  const Vec3 d = (at_root->end - root) * (1 / (at_root->end - root).length());
  expect_near(d, {0, -1, 0});
}

TEST(TwoBoneLegSolver, APoleAlongTheTargetFallsBackToTheBendThenTheLeastAlignedAxis) {
  // The pole points straight at the target: the knee keeps its current forward bend (+z).
  const auto bent = solve_two_bone_ik(kEnd, kMiddle, kRoot, {0, 0.5f, 0}, {0, -1, 0});
  ASSERT_TRUE(bent);
  EXPECT_GT(bent->middle.z, 0.0f);
  EXPECT_NEAR(bent->middle.x, 0.0f, 1e-5f);
  // A straight leg and such a pole: the axis along which the target's direction (0, -1, 0) has the least
  // component, X first on a tie.
  const Vec3 straight{0, 1, 0};
  const auto axis = solve_two_bone_ik(kEnd, straight, kRoot, {0, 0.5f, 0}, {0, 1, 0});
  ASSERT_TRUE(axis);
  EXPECT_GT(axis->middle.x, 0.0f);
  EXPECT_NEAR(axis->middle.z, 0.0f, 1e-5f);
}

TEST(TwoBoneLegSolver, DegenerateBonesAndNonFiniteInputGiveNone) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(solve_two_bone_ik(kEnd, kEnd + Vec3{0, 0.000001f, 0}, kRoot, {0, 1, 1}, {0, 0, 1}));
  EXPECT_FALSE(solve_two_bone_ik(kEnd, kMiddle, kMiddle, {0, 1, 1}, {0, 0, 1}));
  EXPECT_FALSE(solve_two_bone_ik(kEnd, kMiddle, kRoot, {nan, 1, 1}, {0, 0, 1}));
  EXPECT_FALSE(solve_two_bone_ik(kEnd, kMiddle, kRoot, {0, 1, 1}, {0, inf, 1}));
  EXPECT_FALSE(solve_two_bone_ik({0, 0, 0}, {0, 1, 0}, {0, 2e38f, 0}, {0, -2e38f, 0}, {0, 0, 1}))
      << "the target's distance overflows";
}

}  // namespace
}  // namespace skarvendel_host::app::first_person
