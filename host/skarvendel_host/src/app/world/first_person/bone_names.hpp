#pragma once
// Bone and joint names of hero and actor skeletons: which joints are lower body (kept in the first-person
// lower body) or upper body (cut away), which leg segment and which arm segment of which side a joint is,
// and the world transform of a wanted arm joint. Names are matched by ASCII-lowercased substring tests in
// a fixed order, the first match winning; walks up the joint hierarchy stop after 256 joints. Pure and
// read-only; nothing is cached or logged.
//   is_lower_body_bone_name(name)           hips, pelvis, thigh, leg, calf, foot, toe, knee
//   is_upper_body_bone_name(name)           spine1 / spine_02 and above, arms, hands (short name, the part
//                                           after the last colon; never a name starting with "armature")
//   is_upper_body_joint(world, joint, root) the joint or an ancestor below the root is upper body
//   is_lower_body_joint(world, joint, root) below a hip, leg, spine or chest joint, and below no arm, hand,
//                                           neck or head joint
//   classify_leg_bone(name)                 (side, thigh / calf / foot)
//   classify_arm_bone(name)                 (side, upper arm / forearm / hand)
//   find_arm_joint_transform(world, joints, side, segment)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ecs/world.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::first_person {

enum class BodySide : std::uint8_t { Left = 0, Right = 1 };
enum class LegSegment : std::uint8_t { Thigh = 0, Calf = 1, Foot = 2 };
enum class ArmSegment : std::uint8_t { UpperArm = 0, Forearm = 1, Hand = 2 };

using LegBone = std::pair<BodySide, LegSegment>;
using ArmBone = std::pair<BodySide, ArmSegment>;

// ASCII lowercase; every other byte is copied unchanged.
std::string ascii_lowercase(std::string_view name);
// The part after the last colon (the whole name without one).
std::string_view short_bone_name(std::string_view name);

bool is_lower_body_bone_name(std::string_view name);
bool is_upper_body_bone_name(std::string_view name);
bool is_upper_body_joint(const ecs::World& world, ecs::Entity joint, ecs::Entity root);
bool is_lower_body_joint(const ecs::World& world, ecs::Entity joint, ecs::Entity root);

std::optional<LegBone> classify_leg_bone(std::string_view name);
std::optional<ArmBone> classify_arm_bone(std::string_view name);

// The world transform of the first joint of the list that is the wanted segment of the wanted side (the
// upper-arm search passes over shoulders and clavicles, the hand search takes only names ending in "hand"
// or holding "hand_bind_jnt", and twist joints are never taken); none when no such joint has one.
std::optional<engine::GlobalTransform> find_arm_joint_transform(const ecs::World& world,
                                                                std::span<const ecs::Entity> joints, BodySide side,
                                                                ArmSegment segment);

}  // namespace skarvendel_host::app::first_person
