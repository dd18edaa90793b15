#pragma once
// The two-bone leg solver of the first-person lower body: places hip, knee and foot so that the foot
// reaches a target as closely as the bone lengths allow, the knee bending towards a pole hint.
//   solve_two_bone_ik(end, middle, root, target, pole)   the two bones' rotation changes and the new
//                                                        foot and knee positions; none for input that
//                                                        cannot be solved (bones of 0.000001 or less,
//                                                        anything not finite)
// All positions share one space, the caller's.
#include <optional>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::first_person {

struct TwoBoneSolution {
  engine::Quat lower;  // change of the bone from the middle to the end joint
  engine::Quat upper;  // change of the bone from the root to the middle joint
  engine::Vec3 end, middle, root;
};

std::optional<TwoBoneSolution> solve_two_bone_ik(engine::Vec3 end, engine::Vec3 middle, engine::Vec3 root,
                                                 engine::Vec3 target, engine::Vec3 pole);

}  // namespace skarvendel_host::app::first_person
