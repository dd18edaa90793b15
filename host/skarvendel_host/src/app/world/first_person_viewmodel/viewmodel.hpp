#pragma once
// The first-person weapon and shield viewmodel: the hero's own arms, gloves and held weapon or shield,
// copied from the hero's model, posed at hand targets in front of the main camera (sway, breathing bob,
// attack swing, spell raise, block, hit and walk offsets; the arms solved from a shoulder point to the
// hands) and drawn on render layer 30 by a hands camera of their own with a warm key light.
//   FirstPersonViewmodelPlugin      ViewmodelState, the hands camera (Startup), its update (Update, after
//                                   the camera rig) and the builder (PostUpdate, before the lower body)
//   build_weapon_viewmodel          the per-frame copies: selected, cut once, posed and re-skinned
//   update_first_person_viewmodel   the hands camera follows the main camera while the viewmodel is wanted
// Selection (which mesh is copied for which hand) and posing are pure functions of the world below.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/world/first_person/bone_names.hpp"
#include "app/world/first_person/skinning.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::first_person_viewmodel {

using first_person::ArmSegment;
using first_person::BodySide;
using first_person::ViewmodelVertex;

inline constexpr std::uint32_t kHandsLayer = 30;

// Marker of the copy entities.
// Whether the hands camera draws (tests of the posing alone turn it off).
inline bool hands_camera_draws = true;

struct ViewmodelPart {};
// Marker of the hands camera.
struct ViewmodelCamera {};

struct PartRecord {
  ecs::Entity copy;
  std::vector<ViewmodelVertex> vertices;
  std::vector<std::uint32_t> indices;
  engine::Handle<engine::Mesh> mesh;
  engine::AssetId<engine::Mesh> source_mesh;
};

struct ViewmodelState {
  std::optional<ecs::Entity> hero;
  std::map<std::pair<std::uint64_t, std::uint8_t>, PartRecord> parts;  // by (source entity bits, side)
  std::unordered_map<engine::AssetId<engine::StandardMaterial>, engine::Handle<engine::StandardMaterial>> materials;
  std::optional<std::uint32_t> graphic;
  std::array<std::optional<engine::Quat>, 2> rest;  // by side
  std::optional<float> previous_yaw;
  float previous_pitch = 0;
  engine::Vec2 sway{};
  std::uint32_t frame_counter = 0;
  std::uint64_t triangles = 0;
  bool ready = false;
  engine::Vec3 bounds_min{}, bounds_max{};
};

// ---- selection of the hero model's meshes

// The first arm classification of the entity's names, from the entity up to the root (64 moves at most).
std::optional<first_person::ArmBone> classify_entity_arm_by_ancestors(const ecs::World& world, ecs::Entity entity,
                                                                      ecs::Entity root);

// What the names above a mesh entity say about it.
struct MeshSelection {
  std::optional<BodySide> held_side;   // the hand that holds the mesh's item
  std::optional<BodySide> arm_region;  // unskinned meshes under an arm bone
  bool glove = false;
  bool skinned = false;
  bool whole() const { return held_side || arm_region; }
};
MeshSelection select_mesh(const ecs::World& world, ecs::Entity mesh_entity, ecs::Entity root, bool skinned);

// Why a side of a selected mesh is or is not shown.
enum class SideVerdict : std::uint8_t { NotForThisSide, Hidden, WrongWeapon, Accepted };
SideVerdict judge_side(const ecs::World& world, ecs::Entity mesh_entity, ecs::Entity root, const MeshSelection& sel,
                       BodySide side, std::uint32_t weapon_class);

// The copy of a source mesh for one side: every triangle of a whole copy, else the triangles whose three
// vertices are weighted more than 0.65 on the side's arm joints; none when nothing is kept.
struct CopyGeometry {
  std::vector<ViewmodelVertex> vertices;
  std::vector<std::uint32_t> indices;
};
std::optional<CopyGeometry> build_copy_geometry(const engine::Mesh& source, bool whole,
                                                std::span<const std::optional<first_person::ArmBone>> tags,
                                                BodySide side);
// Glove cuff factors from the bind positions of the side's forearm and hand joints.
void apply_glove_cuff(CopyGeometry& copy, std::span<const std::optional<first_person::ArmBone>> tags,
                      std::span<const engine::Mat4> inverse_binds, BodySide side);

// ---- posing

// The hero's descendants, depth first by a stack (children in order), the root left out.
std::vector<ecs::Entity> viewmodel_descendants(const ecs::World& world, ecs::Entity root);

struct ArmChain {
  std::array<engine::GlobalTransform, 3> joints;  // upper arm, forearm, hand
};
std::optional<ArmChain> find_arm_chain(const ecs::World& world, std::span<const ecs::Entity> descendants,
                                       BodySide side);

engine::Quat aim_joint_at(const engine::GlobalTransform& joint, engine::Vec3 point, engine::Vec3 direction,
                          engine::Quat local_rotation);

// The core's animation state of the hero as the hands follow it.
struct HandMotion {
  std::uint16_t animation = 0;  // 0 stand, 1 walk, 2 attack, 3 hit, 4-6 spells, 7 death, 8 block
  std::uint16_t frame = 0, frame_count = 0;
  float progress = 0;
  std::uint32_t weapon_class = 0;
  bool classic_motion = false;
};
// A side's hand target in camera space: offset and rotation before the camera and the rest rotation.
struct HandPose {
  engine::Vec3 offset;
  engine::Quat rotation;
};
HandPose hand_target_in_camera(BodySide side, const HandMotion& motion, engine::Vec2 sway, float bob);

// One sway step: the lag toward the camera's turn, decaying with 14 per second.
engine::Vec2 step_sway(engine::Vec2 sway, float d_yaw, float d_pitch, float dt);
// An angle difference wrapped into [-pi, pi).
float wrap_angle_difference(float a, float b);

struct Rigid {
  engine::Vec3 translation;
  engine::Quat rotation;
};
// The two segment retargets of the arm solved from the shoulder S toward the target (moved in to 0.98 of
// the arm's length when beyond), bending toward the pole; none for an unusable arm (non-finite lengths).
std::optional<std::array<engine::Mat4, 2>> solve_arm(const ArmChain& chain, engine::Vec3 shoulder, engine::Vec3 pole,
                                                     engine::Vec3 target);

// ---- systems and plugin

void build_weapon_viewmodel(ecs::World& world);
void spawn_hands_camera(ecs::World& world);
void update_first_person_viewmodel(ecs::World& world);

struct FirstPersonViewmodelPlugin : engine::NamedPlugin<FirstPersonViewmodelPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::first_person_viewmodel::FirstPersonViewmodelPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::first_person_viewmodel
