/*
 * Poses skinned meshes on the CPU: it builds joint palettes, moves vertices by them and keeps each
 * skinned entity's box and palette current. The bounds pass visits every skinned entity on each
 * run, because joints can move without the entity itself changing. It reads first, collecting
 * boxes and palettes in local lists, and writes components only once the query is done. Bind-pose
 * boxes are cached per mesh asset and dropped when an event names that asset.
 */
#include "engine/mesh/skinning.hpp"

#include <limits>
#include <unordered_map>

#include "ecs/query.hpp"
#include "engine/asset/assets.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline mesh {

std::vector<Mat4> joint_matrices(const ecs::World& world, const SkinnedMesh& skin,
                                 const SkinnedMeshInverseBindposes& poses) {
  const std::size_t n = std::min(skin.joints.size(), poses.matrices.size());
  std::vector<Mat4> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Liveness is tested before the component is read, as the skin may still list a despawned
    // joint.
    const GlobalTransform* g = world.is_alive(skin.joints[i]) ? world.get<GlobalTransform>(skin.joints[i]) : nullptr;
    // Every joint pushes a matrix, even an unresolved one, so that palette slot i still belongs to
    // joint i.
    out.push_back(g ? Mat4::from_affine(g->affine) * poses.matrices[i] : poses.matrices[i]);
  }
  return out;
}

// Reads through attribute_values, so a mesh whose CPU data was released throws std::logic_error
// instead of giving none.
std::optional<std::vector<Vec3>> skinned_positions(const Mesh& mesh, std::span<const Mat4> palette) {
  const auto positions = mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto joints = mesh.attribute_values<std::array<std::uint16_t, 4>>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto weights = mesh.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  if (palette.empty() || !positions || !joints || !weights || joints->size() < positions->size() ||
      weights->size() < positions->size())
    return std::nullopt;
  std::vector<Vec3> out;
  out.reserve(positions->size());
  for (std::size_t v = 0; v < positions->size(); ++v) {
    // w is 1 so that the translation of each joint matrix applies.
    const Vec4 p{(*positions)[v].x, (*positions)[v].y, (*positions)[v].z, 1};
    Vec4 sum{0, 0, 0, 0};
    // The weights are used as stored, without normalising. With a palette of 3 matrices, joint
    // index 7 is clamped to 2; the clamp relies on the empty palette having been turned away
    // above.
    for (int k = 0; k < 4; ++k)
      sum = sum + (palette[std::min<std::size_t>((*joints)[v][k], palette.size() - 1)] * p) * (*weights)[v][k];
    out.push_back(sum.truncate());
  }
  return out;
}

namespace {

using SkinnedItems = ecs::QueryState<ecs::Entity, const Mesh3d&, const SkinnedMesh&, const GlobalTransform&>;

struct SkinnedBoundsState {
  ecs::MessageCursor<AssetEvent<Mesh>> events;
  // An entry holding no box records a mesh without positions, so it is not computed again until an
  // event erases it.
  std::unordered_map<AssetId<Mesh>, std::optional<Aabb>> bind_boxes;  // the meshes' own boxes, by asset
  // Kept between frames, so that each pass matches only the tables created since the last one.
  std::optional<SkinnedItems> skinned;
};

}  // namespace

void detail::update_skinned_bounds(ecs::World& w) {
  auto* meshes = w.get_resource<Assets<Mesh>>();
  auto* poses = w.get_resource<Assets<SkinnedMeshInverseBindposes>>();
  if (!meshes || !poses) return;
  if (!w.contains_resource<SkinnedBoundsState>()) w.insert_resource(SkinnedBoundsState{});
  auto& state = w.resource_mut<SkinnedBoundsState>();
  if (auto* events = w.get_resource<ecs::Messages<AssetEvent<Mesh>>>())
    for (auto* e : state.events.read(*events)) state.bind_boxes.erase(e->id);

  std::vector<std::pair<ecs::Entity, Aabb>> updates;
  std::vector<std::pair<ecs::Entity, std::optional<std::vector<Mat4>>>> palettes;
  if (!state.skinned) state.skinned.emplace(w);
  ecs::Query<ecs::Entity, const Mesh3d&, const SkinnedMesh&, const GlobalTransform&> q(w, *state.skinned, 0,
                                                                                       w.current_tick());
  for (auto [e, mesh3d, skin, global] : q) {
    const SkinnedMeshInverseBindposes* p = poses->get(skin.inverse_bindposes);
    // Recorded before any of the skips below, so the palette is still updated when the mesh is not
    // loaded or has no box.
    palettes.emplace_back(e, p ? std::optional(joint_matrices(w, skin, *p)) : std::nullopt);
    // Points into the last element of palettes, so it is valid only until the next entry is
    // appended.
    const std::vector<Mat4>* palette = palettes.back().second ? &*palettes.back().second : nullptr;
    auto cached = state.bind_boxes.find(mesh3d.handle.id());
    if (cached == state.bind_boxes.end()) {
      const Mesh* m = meshes->get(mesh3d.handle);
      // Nothing is cached for an absent mesh, so the next run looks it up again.
      if (!m) continue;
      cached = state.bind_boxes.emplace(mesh3d.handle.id(), m->compute_aabb()).first;
    }
    if (!cached->second || !palette || palette->empty()) continue;
    // Every vertex is a weighted mean of its joints' images of one point of the bind box, so it lies
    // in the box around all joints' images of the box's corners.
    const Vec3 lo = cached->second->min(), hi = cached->second->max();
    // The palette maps into world space while Aabb is local to the entity. For an entity moved to
    // x = 10, a corner posed at world x = 12 becomes local x = 2.
    const Affine3 local_from_world = global.affine.inverse();
    Vec3 out_lo = Vec3::splat(std::numeric_limits<float>::infinity()), out_hi = -out_lo;
    for (const Mat4& m : *palette) {
      const Affine3 a = local_from_world * m.to_affine();
      // The bits of c choose the corner: c = 5 sets bits 0 and 2, giving hi.x, lo.y, hi.z.
      for (int c = 0; c < 8; ++c) {
        const Vec3 corner{c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z};
        const Vec3 p2 = a.transform_point(corner);
        out_lo = Vec3::min(out_lo, p2);
        out_hi = Vec3::max(out_hi, p2);
      }
    }
    updates.emplace_back(e, Aabb::from_min_max(out_lo, out_hi));
  }
  for (auto& [e, box] : updates) {
    if (auto* cur = w.get<Aabb>(e); cur && *cur == box) continue;
    w.insert(e, Aabb(box));
  }
  for (auto& [e, matrices] : palettes) {
    const SkinPalette* cur = w.get<SkinPalette>(e);
    // No matrices means the inverse bind poses are not available, so an old palette is removed
    // rather than left stale.
    if (!matrices) {
      if (cur) w.remove<SkinPalette>(e);
    } else if (!cur || cur->matrices != *matrices) {
      w.insert(e, SkinPalette{std::move(*matrices)});
    }
  }
}

}  // namespace engine::inline mesh
