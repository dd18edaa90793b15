#pragma once
// The first-person meshes' per-element routines: skinning matrices of the weapon viewmodel and of the
// lower body, the welding of mesh positions to shared vertex indices, the viewmodel's attribute lists and
// the projection of points onto two axes. Matrices are column-major and apply to column vectors.
//   viewmodel_joint_matrices  B * G * IB per joint: B the base, or the override of the joint's slot when
//                             the mode is 2 and the joint's side is the active one; G the joint's global
//                             transform (identity when gone); IB its inverse bind (identity past the list)
//   body_joint_matrices       L^-1 * S * L * P per joint: S the joint's leg matrix or the body offset; a
//                             foot keeps P; refused (nothing changed) unless every joint has a reference
//   vertex_index_lookup       the index of each position's quantized key (x, y, z times 100,000 in double
//                             precision, rounded half away from zero, saturated, NaN as 0); empty when a
//                             position has no key in the map
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/world/first_person/bone_names.hpp"
#include "ecs/world.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::first_person {

// The tag of a viewmodel joint: the hand side it belongs to (2: neither) and its override slot.
struct JointTag {
  std::uint8_t side = 2, slot = 0;
};

struct ViewmodelSkinInput {
  std::span<const std::optional<engine::Mat4>> joint_globals;  // per joint in skin order; none when gone
  std::uint32_t start_index = 0;                               // the joint index of the first joint
  engine::Mat4 base;
  std::array<engine::Mat4, 3> overrides;
  std::uint8_t mode = 0, active_side = 0;
  std::span<const JointTag> tags;  // by joint index
  std::span<const engine::Mat4> inverse_binds;
};
void viewmodel_joint_matrices(const ViewmodelSkinInput& input, std::vector<engine::Mat4>& out);

// The leg class of each joint (classify_leg_bone), none for a joint that is no leg bone.
using LegJointClass = std::optional<LegBone>;
struct BodyLegMatrices {
  std::array<engine::Mat4, 2> upper, lower;  // by side: left, right
  engine::Vec3 body_offset;
};
// Replaces each joint's matrix; false (nothing changed) when the lists' lengths differ.
bool body_joint_matrices(std::span<engine::Mat4> matrices, std::span<const LegJointClass> classes,
                         std::span<const engine::Mat4> references, const BodyLegMatrices& legs);

using QuantizedPosition = std::array<std::int64_t, 3>;
QuantizedPosition quantize_position(engine::Vec3 p);
struct QuantizedPositionHash {
  std::size_t operator()(const QuantizedPosition& q) const;
};
using VertexIndexMap = std::unordered_map<QuantizedPosition, std::uint32_t, QuantizedPositionHash>;
// The map of a mesh's positions: each distinct key gets the next index, in order of first appearance.
VertexIndexMap build_vertex_index_map(std::span<const engine::Vec3> positions);
std::vector<std::uint32_t> vertex_index_lookup(std::span<const engine::Vec3> positions, const VertexIndexMap& map);

// Per joint of a skin, in order: its name (empty without one), its world transform as a matrix (the
// identity without one).
std::vector<std::string> collect_joint_names(const ecs::World& world, std::span<const ecs::Entity> joints);
std::vector<engine::Mat4> collect_joint_matrices(const ecs::World& world, std::span<const ecs::Entity> joints);

// The weapon viewmodel builder's vertex and its attribute lists.
struct ViewmodelVertex {
  engine::Vec3 position, normal;
  engine::Vec2 uv;
  std::array<std::uint16_t, 4> joints{};  // indices into the copy's joint tags and skin joints
  std::array<float, 4> weights{1, 0, 0, 0};
  float cuff = 0;  // 1 at a glove's wrist end, 0 at its elbow end
};
std::vector<engine::Vec3> viewmodel_positions(std::span<const ViewmodelVertex> vertices);
std::vector<engine::Vec3> viewmodel_normals(std::span<const ViewmodelVertex> vertices);
std::vector<engine::Vec2> viewmodel_uvs(std::span<const ViewmodelVertex> vertices);

// (p . u, p . v) for each point; the axes are taken as given, not normalised.
std::vector<engine::Vec2> project_onto_axes(std::span<const engine::Vec3> points, engine::Vec3 u, engine::Vec3 v);

}  // namespace skarvendel_host::app::first_person
