#pragma once
// A two-bone chain solver: the end joint E of the chain root R - middle M - end E is moved toward a
// target T as far as the two bone lengths allow (kept a small margin short of straight and of folded),
// the middle joint bending toward the pole hint P. All points in one space of the caller's choice; for
// the first-person legs E is the hip, M the knee and R the ankle, which stays. None when the input cannot
// be solved (a non-finite value, a bone of length 0.000001 or less).
#include <optional>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::first_person {

struct TwoBoneSolution {
  engine::Quat lower;   // change of the bone from E to M (the thigh, for a leg)
  engine::Quat upper;   // change of the bone from M to R (the calf)
  engine::Vec3 end;     // E'
  engine::Vec3 middle;  // M'
  engine::Vec3 root;    // R, unchanged
};

std::optional<TwoBoneSolution> solve_two_bone_ik(engine::Vec3 end, engine::Vec3 middle, engine::Vec3 root,
                                                 engine::Vec3 target, engine::Vec3 pole);

}  // namespace skarvendel_host::app::first_person
