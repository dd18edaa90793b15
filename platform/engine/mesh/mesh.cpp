/*
 * Stores a mesh's vertex attributes as raw bytes in a vector sorted by attribute id, and gives
 * each mesh entity a local bounding box. Inserts and lookups by id share the same binary search,
 * so every change has to keep that order. Once release_data has dropped the CPU data, the
 * accessors here throw, while the vertex count and the box still answer from values saved
 * beforehand. The bounds system gathers boxes for new, changed or boxless entities first and
 * writes them afterwards; the skinned pass then runs after it.
 */
#include "engine/mesh/mesh.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "ecs/query.hpp"
#include "engine/asset/asset.hpp"
#include "engine/mesh/skinning.hpp"

namespace engine::inline mesh {

// Lets check_element accept a flat list of components as well as whole elements: Uint16x4 gives 2,
// so a list of 16-bit integers fits it.
std::uint32_t vertex_format_component_size(VertexFormat f) {
  switch (f) {
    case VertexFormat::Uint16x2:
    case VertexFormat::Uint16x4:
    case VertexFormat::Unorm16x2:
    case VertexFormat::Unorm16x4: return 2;
    case VertexFormat::Uint8x4:
    case VertexFormat::Unorm8x4: return 1;
    default: return 4;
  }
}

// Unorm formats count as not float, so a flat list for Unorm8x4 has to hold one-byte integers
// rather than floats.
bool vertex_format_is_float(VertexFormat f) {
  return f == VertexFormat::Float32 || f == VertexFormat::Float32x2 || f == VertexFormat::Float32x3 ||
         f == VertexFormat::Float32x4;
}

void Mesh::check_readable() const {
  if (released_)
    throw std::logic_error(
        "engine::mesh: the mesh's data was handed to the render world (its asset usage lacks MAIN_WORLD) and is no "
        "longer "
        "readable on the CPU");
}

// Does not check for released data itself; after a release the vector is empty, so
// contains_attribute, which calls this directly, answers false instead of throwing.
const VertexAttributeData* Mesh::find(std::uint64_t id) const {
  auto it = std::lower_bound(attributes_.begin(), attributes_.end(), id,
                             [](const VertexAttributeData& a, std::uint64_t i) { return a.attribute.id < i; });
  return it != attributes_.end() && it->attribute.id == id ? &*it : nullptr;
}

void Mesh::insert_attribute_bytes(const MeshVertexAttribute& attribute, std::vector<std::uint8_t> bytes) {
  check_readable();
  // Checked before anything is stored, so a throw leaves the mesh unchanged. For Float32x3, at 12
  // bytes an element, 24 bytes pass and 30 are rejected.
  if (bytes.size() % vertex_format_size(attribute.format) != 0)
    throw std::invalid_argument("attribute bytes are not a whole number of elements");
  auto it = std::lower_bound(attributes_.begin(), attributes_.end(), attribute.id,
                             [](const VertexAttributeData& a, std::uint64_t i) { return a.attribute.id < i; });
  // A match on id alone replaces the slot, format included; otherwise lower_bound's position is
  // where the new entry keeps the vector sorted.
  if (it != attributes_.end() && it->attribute.id == attribute.id)
    *it = {attribute, std::move(bytes)};
  else
    attributes_.insert(it, {attribute, std::move(bytes)});
}

std::optional<VertexAttributeData> Mesh::remove_attribute(const MeshVertexAttribute& attribute) {
  check_readable();
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it)
    if (it->attribute.id == attribute.id) {
      // Moved out before the erase, which invalidates the iterator; erasing keeps the remaining
      // entries in id order.
      auto out = std::move(*it);
      attributes_.erase(it);
      return out;
    }
  return std::nullopt;
}

const VertexAttributeData* Mesh::attribute(const MeshVertexAttribute& attribute) const {
  check_readable();
  return find(attribute.id);
}

const std::vector<VertexAttributeData>& Mesh::attributes() const {
  check_readable();
  return attributes_;
}

void Mesh::insert_indices(Indices indices) {
  check_readable();
  indices_ = std::move(indices);
}

const Indices* Mesh::indices() const {
  check_readable();
  return indices_ ? &*indices_ : nullptr;
}

std::optional<Indices> Mesh::remove_indices() {
  check_readable();
  // The exchange leaves the member disengaged, so the mesh becomes non-indexed; a plain move would
  // leave an engaged optional behind.
  return std::exchange(indices_, std::nullopt);
}

std::size_t Mesh::count_vertices() const {
  if (released_) return released_vertices_;
  return attributes_.empty() ? 0 : attributes_.front().len();
}

// With 4 vertices the indices 0 to 3 pass and 4 fails. A mesh without attributes counts 0
// vertices, so it passes only when it has no indices either.
bool Mesh::is_consistent() const {
  check_readable();
  const std::size_t n = count_vertices();
  for (auto& a : attributes_)
    if (a.len() != n) return false;
  if (indices_)
    for (std::size_t i = 0; i < indices_->len(); ++i)
      if (indices_->get(i) >= n) return false;
  return true;
}

std::optional<Aabb> Mesh::compute_aabb() const {
  if (released_) return released_aabb_;
  auto positions = attribute_values<Vec3>(ATTRIBUTE_POSITION);
  // Without this exit the infinite starting bounds would reach from_min_max and yield a box that
  // is not a number.
  if (!positions || positions->empty()) return std::nullopt;
  // Starting from inverted infinities makes the first position set both bounds. Positions (0,0,0)
  // and (2,4,0) end as center (1,2,0) and half extents (1,2,0).
  Vec3 lo = Vec3::splat(std::numeric_limits<float>::infinity()),
       hi = Vec3::splat(-std::numeric_limits<float>::infinity());
  for (auto& p : *positions) {
    lo = Vec3::min(lo, p);
    hi = Vec3::max(hi, p);
  }
  return Aabb::from_min_max(lo, hi);
}

void Mesh::release_data() {
  if (released_) return;
  // The box and the count must be taken while the attributes still exist and before released_ is
  // set, because from then on both functions return these saved values.
  released_aabb_ = compute_aabb();
  released_vertices_ = count_vertices();
  attributes_.clear();
  // clear alone keeps the capacity; the shrink asks for the memory back.
  attributes_.shrink_to_fit();
  indices_.reset();
  morph_targets_.clear();
  morph_targets_.shrink_to_fit();
  released_ = true;
}

void Mesh::set_morph_targets(std::vector<MorphTarget> targets) {
  check_readable();
  // Compared with the vertex count at the time of the call, so attributes go in before morph
  // targets. All targets are checked before any is stored, which keeps the old ones on a throw.
  const std::size_t vertices = count_vertices();
  for (const MorphTarget& target : targets) {
    for (const auto* list : {&target.positions, &target.normals, &target.tangents}) {
      if (!list->empty() && list->size() != vertices)
        throw std::invalid_argument("a morph target's values do not match the mesh's vertices");
    }
  }
  morph_targets_ = std::move(targets);
}

namespace {

// Remembers between runs which asset events were read and the tick up to which component changes
// were handled.
struct BoundsState {
  ecs::MessageCursor<AssetEvent<Mesh>> events;
  ecs::Tick last_run = 0;
};

// Boxes for meshes without one, and again when the entity's mesh or the mesh asset changed.
void calculate_bounds(ecs::World& w) {
  auto* meshes = w.get_resource<Assets<Mesh>>();
  if (!meshes) return;
  auto& state = w.resource_mut<BoundsState>();
  std::unordered_set<AssetId<Mesh>> modified;
  if (auto* events = w.get_resource<ecs::Messages<AssetEvent<Mesh>>>())
    for (auto* e : state.events.read(*events))
      if (e->kind == AssetEvent<Mesh>::Kind::Modified || e->kind == AssetEvent<Mesh>::Kind::Added)
        modified.insert(e->id);
  const ecs::Tick now = w.current_tick();
  std::vector<std::pair<ecs::Entity, Aabb>> updates;
  // A mesh that is not loaded or has no positions adds nothing; its entity still lacks an Aabb, so
  // the first query finds it again on the next run.
  auto consider = [&](ecs::Entity e, const Mesh3d& m) {
    if (const Mesh* mesh = meshes->get(m.handle))
      if (auto box = mesh->compute_aabb()) updates.emplace_back(e, *box);
  };
  {
    ecs::QueryState<ecs::Entity, const Mesh3d&, ecs::Or<ecs::Changed<Mesh3d>, ecs::Without<Aabb>>> qs(w);
    ecs::Query<ecs::Entity, const Mesh3d&, ecs::Or<ecs::Changed<Mesh3d>, ecs::Without<Aabb>>> q(w, qs, state.last_run,
                                                                                                now);
    for (auto [e, m] : q) consider(e, m);
  }
  // Restricted to entities that already have a box, since the query above covers those without. An
  // entity matched by both passes just gets the same box twice.
  if (!modified.empty()) {
    ecs::QueryState<ecs::Entity, const Mesh3d&, ecs::With<Aabb>> qs(w);
    ecs::Query<ecs::Entity, const Mesh3d&, ecs::With<Aabb>> q(w, qs, state.last_run, now);
    for (auto [e, m] : q)
      if (modified.count(m.handle.id())) consider(e, m);
  }
  state.last_run = now;
  for (auto& [e, box] : updates) {
    // Written only on a difference, so that a still scene reports no changes.
    if (auto* cur = w.get<Aabb>(e); cur && *cur == box) continue;
    w.insert(e, Aabb(box));
  }
}

}  // namespace

void MeshPlugin::build(App& app) {
  init_asset<Mesh>(app);
  init_asset<SkinnedMeshInverseBindposes>(app);
  app.world().insert_resource(BoundsState{});
  app.add_systems(PostUpdate, system(&calculate_bounds, "engine::mesh::calculate_bounds").in_set<CalculateBounds>());
  // Runs after the plain pass so that the posed box replaces the bind-pose box that pass may have
  // written.
  app.add_systems(PostUpdate, system(&detail::update_skinned_bounds, "engine::mesh::update_skinned_bounds")
                                  .in_set<CalculateBounds>()
                                  .after(&calculate_bounds));
}

}  // namespace engine::inline mesh
