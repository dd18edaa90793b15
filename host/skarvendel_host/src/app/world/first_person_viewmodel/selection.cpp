/*
 * Decides which meshes of a character belong to a first-person arm and copies their geometry.
 * select_mesh reads item, glove and arm hints from entity names between a mesh and the root, and
 * judge_side weighs them against one side, the visibility and the weapon class.
 * build_copy_geometry then extracts the triangles, filtering by joint tags unless the mesh is
 * taken whole, and apply_glove_cuff fills in the cuff value of such a copy. Name tests work on
 * lowercased names, and the nearest ancestor with a deciding name wins.
 */
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "app/world/first_person_viewmodel/viewmodel.hpp"

namespace skarvendel_host::app::first_person_viewmodel {

namespace {

using engine::Mesh;
using engine::Vec2;
using engine::Vec3;
using first_person::ArmBone;
using first_person::ascii_lowercase;

// Bounds the climb, so a walk tests at most 65 entities before giving up as not having reached the
// root.
constexpr int kWalkMoves = 64;

bool has_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

enum class Step { Continue, Stop };

// Walks from the entity up through its parents: the visitor gets each entity and its lowercased name
// (none without a name) until it stops the walk; true when the walk tested the root.
template <class Visit>
bool walk_up(const ecs::World& world, ecs::Entity entity, ecs::Entity root, Visit&& visit) {
  ecs::Entity current = entity;
  for (int moves = 0;; ++moves) {
    if (!world.is_alive(current)) return false;
    const auto* name = world.get<engine::Name>(current);
    const std::optional<std::string> lower = name ? std::optional(ascii_lowercase(name->value)) : std::nullopt;
    // A visitor that stops early counts as having reached the root only if it stopped there, so
    // callers that stop must keep their own result.
    if (visit(current, lower) == Step::Stop) return current == root;
    if (current == root) return true;
    const auto* parent = world.get<engine::ChildOf>(current);
    if (!parent || moves >= kWalkMoves) return false;
    current = parent->parent;
  }
}

const std::initializer_list<std::string_view> kLeftItems = {"shield", "buckler", "bow", "arrow"};
const std::initializer_list<std::string_view> kRightItems = {"sword",  "axe",          "mace", "staff",
                                                             "hammer", "morning_star", "club"};
const std::initializer_list<std::string_view> kBodyParts = {"arm",      "glove", "sleeve", "bracer",
                                                            "pauldron", "boot",  "leg",    "hand"};
const std::initializer_list<std::string_view> kStowed = {"stowed", "scabbard", "quiver", "sheath"};
const std::initializer_list<std::string_view> kOffArm = {"stowed", "scabbard", "quiver", "sheath", "back"};

// Classes 3 and 7 each show two items, shield with sword and shield with mace. The final return
// relies on the caller passing only words from judge_side's list.
bool weapon_shows(std::string_view word, std::uint32_t weapon_class) {
  auto among = [&](std::initializer_list<std::uint32_t> classes) {
    return std::find(classes.begin(), classes.end(), weapon_class) != classes.end();
  };
  if (word == "shield") return among({1, 3, 7});
  if (word == "sword") return among({2, 3});
  if (word == "axe") return among({5});
  if (word == "mace") return among({6, 7});
  if (word == "staff") return among({8});
  return among({4});  // bow, arrow
}

// All or nothing: an attribute with fewer than count values is replaced by the fallback for every
// vertex, and a longer one is cut to count, so the result can be indexed by any valid vertex.
template <class T>
std::vector<T> values_or(const Mesh& mesh, const engine::MeshVertexAttribute& attribute, std::size_t count,
                         T fallback) {
  if (const auto values = mesh.attribute_values<T>(attribute); values && values->size() >= count)
    return std::vector<T>(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(count));
  return std::vector<T>(count, fallback);
}

}  // namespace

// The entity's own name is tested first, then its parents' names; a result found on the way up
// stands even if the root is never reached.
std::optional<ArmBone> classify_entity_arm_by_ancestors(const ecs::World& world, ecs::Entity entity, ecs::Entity root) {
  std::optional<ArmBone> found;
  walk_up(world, entity, root, [&](ecs::Entity, const std::optional<std::string>& name) {
    if (name) found = first_person::classify_arm_bone(*name);
    return found ? Step::Stop : Step::Continue;
  });
  return found;
}

// Uses separate walks because each stops at its own evidence: a held item close to the mesh must
// not hide a glove name further up.
MeshSelection select_mesh(const ecs::World& world, ecs::Entity mesh_entity, ecs::Entity root, bool skinned) {
  MeshSelection sel;
  sel.skinned = skinned;
  walk_up(world, mesh_entity, root, [&](ecs::Entity, const std::optional<std::string>& name) {
    if (!name) return Step::Continue;
    const std::string_view n = *name;
    // The "hand" inside a "_twohanded" suffix is no body part, so that the suffix can decide.
    const std::string_view words = n.ends_with("_twohanded") ? n.substr(0, n.size() - 10) : n;
    // Item words outrank suffixes, so "sword_left" is held on the right. A body part such as
    // "glove_left" says nothing about a held item, and the search goes on with its parent.
    if (has_any(n, kLeftItems))
      sel.held_side = BodySide::Left;
    else if (has_any(n, kRightItems))
      sel.held_side = BodySide::Right;
    else if (has_any(words, kBodyParts))
      return Step::Continue;
    else if (n.ends_with("_left"))
      sel.held_side = BodySide::Left;
    else if (n.ends_with("_right") || n.ends_with("_twohanded"))
      sel.held_side = BodySide::Right;
    return sel.held_side ? Step::Stop : Step::Continue;
  });
  walk_up(world, mesh_entity, root, [&](ecs::Entity, const std::optional<std::string>& name) {
    if (name && has_any(*name, {"glove", "gauntlet"})) sel.glove = true;
    return sel.glove ? Step::Stop : Step::Continue;
  });
  // Skinned meshes need no arm region, since their side can be decided triangle by triangle from
  // the joint weights.
  if (skinned) return sel;
  walk_up(world, mesh_entity, root, [&](ecs::Entity, const std::optional<std::string>& name) {
    if (!name) return Step::Continue;
    const std::string_view n = *name;
    // Ends the walk before an arm bone higher up can claim the item. The region stays empty, and
    // judge_side then refuses the rigid mesh for both sides.
    if (has_any(n, kOffArm)) return Step::Stop;
    if (const auto arm = first_person::classify_arm_bone(n))
      sel.arm_region = arm->first;
    else if (has_any(n, {"shield"}))
      sel.arm_region = BodySide::Left;
    else if (n.ends_with("_right"))
      sel.arm_region = BodySide::Right;
    else if (has_any(n, {"sword", "axe", "mace", "staff"}))
      sel.arm_region = BodySide::Right;
    return sel.arm_region ? Step::Stop : Step::Continue;
  });
  return sel;
}

SideVerdict judge_side(const ecs::World& world, ecs::Entity mesh_entity, ecs::Entity root, const MeshSelection& sel,
                       BodySide side, std::uint32_t weapon_class) {
  if (sel.held_side && *sel.held_side != side) return SideVerdict::NotForThisSide;
  // An empty arm region compares unequal to either side, so a rigid mesh without one is refused
  // here.
  if (!sel.skinned && sel.arm_region != side) return SideVerdict::NotForThisSide;

  bool hidden = false;
  const bool reached_root = walk_up(world, mesh_entity, root, [&](ecs::Entity e, const std::optional<std::string>&) {
    const auto* v = world.get<engine::Visibility>(e);
    hidden = v && *v == engine::Visibility::Hidden;
    return hidden ? Step::Stop : Step::Continue;
  });
  // A mesh whose parent chain does not lead to the root is treated like a hidden one.
  if (hidden || !reached_root) return SideVerdict::Hidden;

  // A mesh with no item word on its path is shown with every weapon class. Within one name a
  // stowed word comes first, so "sword_scabbard" is rejected even for class 2.
  bool shows = true;
  walk_up(world, mesh_entity, root, [&](ecs::Entity, const std::optional<std::string>& name) {
    if (!name) return Step::Continue;
    if (has_any(*name, kStowed)) {
      shows = false;
      return Step::Stop;
    }
    for (std::string_view word : {"shield", "sword", "axe", "mace", "staff", "bow", "arrow"})
      if (name->find(word) != std::string::npos) {
        shows = weapon_shows(word, weapon_class);
        return Step::Stop;
      }
    return Step::Continue;
  });
  return shows ? SideVerdict::Accepted : SideVerdict::WrongWeapon;
}

// Reads the indices as a triangle list, or takes the vertices in order if there are none, and
// ignores one or two left over at the end. Fails on released data, missing positions, or when no
// triangle survives.
std::optional<CopyGeometry> build_copy_geometry(const Mesh& source, bool whole,
                                                std::span<const std::optional<ArmBone>> tags, BodySide side) {
  if (source.data_released()) return std::nullopt;
  const auto positions = source.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!positions) return std::nullopt;
  const std::size_t n = positions->size();
  const auto normals = values_or<Vec3>(source, Mesh::ATTRIBUTE_NORMAL, n, Vec3{0, 1, 0});
  const auto uvs = values_or<Vec2>(source, Mesh::ATTRIBUTE_UV_0, n, Vec2{0, 0});
  const auto own_joints = source.attribute_values<std::array<std::uint16_t, 4>>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto own_weights = source.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const bool skin_attributes = own_joints && own_weights && own_joints->size() >= n && own_weights->size() >= n;
  const auto joints = values_or<std::array<std::uint16_t, 4>>(source, Mesh::ATTRIBUTE_JOINT_INDEX, n, {0, 0, 0, 0});
  const auto weights = values_or<std::array<float, 4>>(source, Mesh::ATTRIBUTE_JOINT_WEIGHT, n, {1, 0, 0, 0});
  // Without usable skin data a vertex cannot be assigned to a side. A whole copy needs no such
  // test and takes joint 0 at full weight instead.
  if (!whole && !skin_attributes) return std::nullopt;

  // Weights of all the side's arm joints add up: 0.5 on the upper arm and 0.2 on the forearm give
  // 0.7 and pass. Joints beyond the tags contribute nothing.
  auto on_side = [&](std::uint32_t v) {
    float sum = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint16_t j = joints[v][k];
      if (j < tags.size() && tags[j] && tags[j]->first == side) sum += weights[v][k];
    }
    return sum > 0.65f;
  };

  std::vector<std::uint32_t> indices;
  if (const engine::Indices* list = source.indices()) {
    for (std::size_t i = 0; i < list->len(); ++i) indices.push_back(list->get(i));
  } else {
    for (std::uint32_t i = 0; i < n; ++i) indices.push_back(i);
  }
  CopyGeometry copy;
  // The maximum value marks a vertex not copied yet, so shared vertices stay shared. Kept
  // triangles (5, 8, 9) and (9, 8, 12) become (0, 1, 2) and (2, 1, 3) over four vertices.
  std::vector<std::uint32_t> remap(n, std::numeric_limits<std::uint32_t>::max());
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::array<std::uint32_t, 3> tri{indices[t], indices[t + 1], indices[t + 2]};
    // Must come before the side test and the remapping, as both index arrays of n entries.
    if (std::any_of(tri.begin(), tri.end(), [&](std::uint32_t v) { return v >= n; })) continue;
    if (!whole && !std::all_of(tri.begin(), tri.end(), on_side)) continue;
    for (const std::uint32_t v : tri) {
      if (remap[v] == std::numeric_limits<std::uint32_t>::max()) {
        remap[v] = static_cast<std::uint32_t>(copy.vertices.size());
        copy.vertices.push_back({(*positions)[v], normals[v], uvs[v], joints[v], weights[v], 0.0f});
      }
      copy.indices.push_back(remap[v]);
    }
  }
  if (copy.indices.empty()) return std::nullopt;
  return copy;
}

// Grades the vertices along the forearm-to-hand axis in bind space. Each early return leaves the
// cuff values as they were, 0 in a fresh copy.
void apply_glove_cuff(CopyGeometry& copy, std::span<const std::optional<ArmBone>> tags,
                      std::span<const engine::Mat4> inverse_binds, BodySide side) {
  std::optional<std::size_t> forearm, hand;
  for (std::size_t j = 0; j < tags.size(); ++j) {
    if (!tags[j] || tags[j]->first != side) continue;
    if (!forearm && tags[j]->second == ArmSegment::Forearm) forearm = j;
    if (!hand && tags[j]->second == ArmSegment::Hand) hand = j;
  }
  if (!forearm || !hand || *forearm >= inverse_binds.size() || *hand >= inverse_binds.size()) return;
  // Inverting an inverse bind matrix gives the joint's bind pose, whose translation is the joint's
  // position in the mesh's space.
  const Vec3 h = inverse_binds[*hand].to_affine().inverse().translation;
  const Vec3 f = inverse_binds[*forearm].to_affine().inverse().translation;
  const float inverse_length = 1.0f / (h - f).length();
  // Coinciding joints make the inverse length infinite and give no axis to measure along.
  if (!std::isfinite(inverse_length) || !(inverse_length > 0)) return;
  const Vec3 d = (h - f) * inverse_length;
  auto forearm_weight = [&](const ViewmodelVertex& v) {
    float sum = 0;
    for (std::size_t k = 0; k < 4; ++k)
      if (v.joints[k] < tags.size() && tags[v.joints[k]] == ArmBone{side, ArmSegment::Forearm}) sum += v.weights[k];
    return sum;
  };
  // The range spans only vertices weighted more than half to the forearm. If there are none, the
  // limits stay infinite and the check after the loop returns.
  float low = std::numeric_limits<float>::infinity(), high = -low;
  for (const ViewmodelVertex& v : copy.vertices) {
    if (!(forearm_weight(v) > 0.5f)) continue;
    const float t = (v.position - h).dot(d);
    low = std::fmin(low, t);
    high = std::fmax(high, t);
  }
  if (!std::isfinite(low) || !std::isfinite(high) || !(high - low >= 0.00001f)) return;
  for (ViewmodelVertex& v : copy.vertices) {
    // Every vertex is graded, not just the forearm's: those past the hand end clamp to 1, those
    // past the elbow end to 0. With low = -0.2 and high = 0, a vertex at -0.15 has u = 0.25 and a
    // cuff of about 0.156.
    const float u = std::clamp(((v.position - h).dot(d) - low) / (high - low), 0.0f, 1.0f);
    v.cuff = u * u * (3.0f - 2.0f * u);
  }
}

}  // namespace skarvendel_host::app::first_person_viewmodel
