#pragma once
// Spring bones of the placement meshes: a model file's top-level extras may hold chains of joints
// ("SKARVENDEL_springBone": per joint a hit radius, stiffness, gravity, drag and an angle limit; capsule
// colliders on nodes; a floor), which swing on the spawned scene's joint nodes every frame. Each bone's end
// keeps its inertia (less the drag), is pulled back towards its rest direction by the stiffness and down
// by the gravity, stays at the bone's length, is pushed out of the capsules and above the floor, and
// turns no farther from its rest direction than the angle limit; its joint turns to point at it.
//   auto spec = read_spring_bones(gltf.extras);   // none without a block, the fault otherwise
// The block's format is the one the core's model loader checks; a block with a fault gives no springs (the
// model still shows) and is logged once.
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/gltf/gltf.hpp"

namespace skarvendel_host::app::world_extras {

struct SpringJointSpec {
  std::uint32_t node = 0;
  float hit_radius = 0, stiffness = 1, gravity_power = 0;
  engine::Vec3 gravity_dir{0, -1, 0};
  float drag = 0.5f;
  float max_angle_cos = -1;  // no limit
};
struct SpringColliderSpec {
  std::uint32_t node = 0;
  engine::Vec3 offset, tail;  // the capsule's ends in its node's space
  float radius = 0;
};
struct SpringParentBlendSpec {
  std::uint32_t node = 0;
  float weight = 0;
  engine::Vec3 translation;
  engine::Quat rotation;
};
struct SpringChainSpec {
  std::uint32_t parent = 0;
  std::vector<SpringJointSpec> joints;  // at least two, each the child of the one before; the last is the tail
  std::vector<std::uint32_t> colliders;
  std::vector<SpringParentBlendSpec> parent_blend;  // largest weight first; none: the parent node alone
};
struct SpringBoneSpec {
  std::vector<SpringColliderSpec> colliders;
  std::vector<SpringChainSpec> springs;
  float floor = -std::numeric_limits<float>::infinity();  // height in the model's space
};

// The block of a document's extras text (JSON): none when the text is empty, not an object or without the
// block; the fault (as "SKARVENDEL_springBone: ..." or "the extras are not valid JSON") otherwise. Node
// indices are checked against `nodes`; the hierarchy against the spawned scene when it is bound.
std::expected<std::optional<SpringBoneSpec>, std::string> read_spring_bones(std::string_view extras, std::size_t nodes);

// A capsule in world space.
struct WorldCapsule {
  engine::Vec3 a, b;
  float radius = 0;
};

// One joint's state: its entity, its rest transform, the next joint's rest translation (the bone, in this
// joint's space) and the world position of the bone's end now and a frame ago.
struct SpringJointState {
  ecs::Entity entity{};
  engine::Transform rest;
  engine::Vec3 bone;
  engine::Vec3 tail, previous;
  bool started = false;
};

// One frame of a chain from its parent's world transform: each joint's new local rotation (the tail
// joint's stays at rest). `floor` is a world height.
std::vector<engine::Quat> step_spring_chain(const SpringChainSpec& spec, std::vector<SpringJointState>& joints,
                                            const engine::Affine3& parent_world,
                                            std::span<const WorldCapsule> colliders, float floor, float dt);

// On a placement root whose model may have spring bones: the model file and, once its scene is there,
// the bound chains.
struct PlacementSprings {
  engine::Handle<engine::Gltf> gltf;
  bool bound = false;
  SpringBoneSpec spec{};
  std::vector<std::vector<SpringJointState>> chains{};  // by spring of `spec`
  std::vector<ecs::Entity> parents{};                   // each spring's parent entity
  std::vector<std::vector<ecs::Entity>> blend_parents{};
  std::vector<ecs::Entity> colliders{};  // by collider of `spec`
};

// Binds each placement's springs once its model and scene are there, then steps them (PostUpdate, before
// the transforms propagate).
void simulate_spring_bones(ecs::World& world);
struct SpringBoneSystems {};

}  // namespace skarvendel_host::app::world_extras
