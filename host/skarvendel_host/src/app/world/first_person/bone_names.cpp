/*
 * Sorts skeleton joints into upper and lower body, and bones into sides and limb segments, by
 * words in their names. The classifiers look at a single name, while the joint tests also climb
 * the parent links, so that a joint with a meaningless name takes its part from its ancestors.
 * Matching ignores ASCII case and mostly looks for substrings, which makes the order of the tests
 * part of the result.
 */
#include "app/world/first_person/bone_names.hpp"

#include <initializer_list>

namespace skarvendel_host::app::first_person {

namespace {

// Bounds the climb to the parents, so that a loop in the links cannot hang it.
constexpr int kWalkLimit = 256;

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The pointer refers to the name component in the world; null means a dead or an unnamed entity.
const std::string* joint_name(const ecs::World& world, ecs::Entity e) {
  if (!world.is_alive(e)) return nullptr;
  const auto* name = world.get<engine::Name>(e);
  return name ? &name->value : nullptr;
}

std::optional<ecs::Entity> joint_parent(const ecs::World& world, ecs::Entity e) {
  if (!world.is_alive(e)) return std::nullopt;
  const auto* link = world.get<engine::ChildOf>(e);
  if (!link) return std::nullopt;
  return link->parent;
}

// The arm test's side prefix: the letter and an underscore or a space.
bool starts_with_side(std::string_view text, char letter, bool space_too) {
  if (text.size() < 2 || text[0] != letter) return false;
  return text[1] == '_' || (space_too && text[1] == ' ');
}

}  // namespace

std::string ascii_lowercase(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Cuts at the last colon: both "rig:Hips" and "a:rig:Hips" give "Hips". The view points into the
// caller's text.
std::string_view short_bone_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_lower_body_bone_name(std::string_view name) {
  return contains_any(ascii_lowercase(name), {"hips", "pelvis", "thigh", "leg", "calf", "foot", "toe", "knee"});
}

bool is_upper_body_bone_name(std::string_view name) {
  const std::string lower = ascii_lowercase(short_bone_name(name));
  // "armature" contains "arm"; without this line a skeleton's top node of that name would make
  // every joint below it upper body.
  if (lower.starts_with("armature")) return false;
  // A plain "spine" is missing on purpose from the words, so the lowest spine bone does not count
  // as upper body.
  return contains_any(lower, {"spine1", "spine2", "spine_02", "spine_03", "spine_04", "chest", "neck", "head",
                              "shoulder", "clavicle", "arm", "hand", "wrist"});
}

// The joint itself is tested first, then its ancestors; the root's own name is never tested. A
// joint "index1" below "LeftHand" therefore counts as upper body.
bool is_upper_body_joint(const ecs::World& world, ecs::Entity joint, ecs::Entity root) {
  ecs::Entity current = joint;
  for (int step = 0; step < kWalkLimit; ++step) {
    if (current == root) return false;
    if (const std::string* name = joint_name(world, current); name && is_upper_body_bone_name(*name)) return true;
    const auto parent = joint_parent(world, current);
    if (!parent) return false;
    current = *parent;
  }
  return false;
}

// Not the opposite of the upper-body test: a "spine2" directly below the hips passes both. A neck,
// head or arm word anywhere on the way to the root rules the joint out, even after a lower-body
// word was found.
bool is_lower_body_joint(const ecs::World& world, ecs::Entity joint, ecs::Entity root) {
  // Remembers a match but does not return yet, since an ancestor further up may still rule the
  // joint out.
  bool flag = false;
  ecs::Entity current = joint;
  for (int step = 0; step < kWalkLimit; ++step) {
    if (current == root) return flag;
    if (const std::string* name = joint_name(world, current)) {
      const std::string short_lower = ascii_lowercase(short_bone_name(*name));
      if (!short_lower.starts_with("armature") &&
          contains_any(short_lower, {"neck", "head", "shoulder", "clavicle", "arm", "hand", "wrist"}))
        return false;
      const std::string lower = ascii_lowercase(*name);
      if (is_lower_body_bone_name(lower) || contains(lower, "spine") || contains(lower, "chest")) flag = true;
    }
    const auto parent = joint_parent(world, current);
    // A chain that ends before it meets the root still gives its finding; running into the step
    // limit gives false.
    if (!parent) return flag;
    current = *parent;
  }
  return false;
}

std::optional<LegBone> classify_leg_bone(std::string_view name) {
  const std::string n = ascii_lowercase(short_bone_name(name));
  std::optional<BodySide> side;
  if (contains(n, "left") || starts_with_side(n, 'l', false))
    side = BodySide::Left;
  else if (contains(n, "right") || starts_with_side(n, 'r', false))
    side = BodySide::Right;
  // Bones in the middle, such as the hips, have no side and belong to no leg.
  if (!side) return std::nullopt;
  std::optional<LegSegment> segment;
  // The order matters: "leftupleg" also contains "leg" and would end up as a calf if the general
  // words came first. "l_leg_02" passes the first two tests and becomes a calf.
  if (contains_any(n, {"upleg", "thigh", "leg_01"}))
    segment = LegSegment::Thigh;
  else if (contains_any(n, {"foot", "toe", "leg_03", "leg_04"}))
    segment = LegSegment::Foot;
  else if (contains_any(n, {"leg", "calf", "knee"}))
    segment = LegSegment::Calf;
  if (!segment) return std::nullopt;
  return LegBone{*side, *segment};
}

std::optional<ArmBone> classify_arm_bone(std::string_view name) {
  const std::string n = ascii_lowercase(name);
  // Gear joints carry no side in these names, so the hand is fixed here before the side test could
  // turn them away.
  if (n == "bowgrip" || n == "shieldcarry" || n == "bowarrownocked" || n.starts_with("bow_") ||
      n.starts_with("bowstring"))
    return ArmBone{BodySide::Left, ArmSegment::Hand};
  if (n == "swordcarry" || n == "weaponcarry") return ArmBone{BodySide::Right, ArmSegment::Hand};

  std::optional<BodySide> side;
  if (contains(n, "left") || starts_with_side(n, 'l', true))
    side = BodySide::Left;
  else if (contains(n, "right") || starts_with_side(n, 'r', true))
    side = BodySide::Right;
  if (!side) return std::nullopt;

  std::optional<ArmSegment> segment;
  // Forearms come first because "leftforearm" also ends with "arm" and would otherwise pass for an
  // upper arm.
  if (contains_any(n, {"forearm", "lwr_arm", "lowerarm"}))
    segment = ArmSegment::Forearm;
  else if (contains_any(n, {"hand", "finger", "thumb", "weapon_attach", "index", "middle", "ring", "pinky"}))
    segment = ArmSegment::Hand;
  else if (contains_any(n, {"upperarm", "upr_arm"}) || (n.size() >= 3 && n.ends_with("arm")) ||
           contains_any(n, {"shoulder", "clavicle"}))
    segment = ArmSegment::UpperArm;
  if (!segment) return std::nullopt;
  return ArmBone{*side, *segment};
}

// Returns a copy of the first fitting joint's transform in the order of `joints`, so that order
// decides between several candidates.
std::optional<engine::GlobalTransform> find_arm_joint_transform(const ecs::World& world,
                                                                std::span<const ecs::Entity> joints, BodySide side,
                                                                ArmSegment segment) {
  for (ecs::Entity joint : joints) {
    const std::string* name = joint_name(world, joint);
    if (!name) continue;
    const std::string n = ascii_lowercase(*name);
    // The classifier files shoulders and clavicles under the upper arm, but their transforms sit
    // at other joints.
    if (segment == ArmSegment::UpperArm && contains_any(n, {"shoulder", "clavicle"})) continue;
    // Fingers and gear joints also classify as hand; only the hand bone itself may answer here.
    if (segment == ArmSegment::Hand && !((n.size() >= 4 && n.ends_with("hand")) || contains(n, "hand_bind_jnt")))
      continue;
    // An unclassified name gives an empty optional, which differs from any value and is skipped
    // too.
    if (classify_arm_bone(n) != ArmBone{side, segment}) continue;
    if (contains(n, "twist")) continue;
    // A fitting joint without a global transform does not end the search; the next one gets its
    // turn.
    if (const auto* global = world.get<engine::GlobalTransform>(joint)) return *global;
  }
  return std::nullopt;
}

}  // namespace skarvendel_host::app::first_person
