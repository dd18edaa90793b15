/*
 * Builds the meshes that stand in for static geometry in the ray-traced scene and keeps entities
 * pointing at them. One system drops cache entries whose mesh, material or image changed; the next
 * walks the candidates, reuses or builds a proxy per pair of mesh and material, and queues the
 * component changes. The cache is the state they share, so invalidation has to run first for a
 * change to be rebuilt in the same run. For masked materials the build removes mostly transparent
 * triangles on the CPU. The attribute, index and mesh assembly helpers also serve the skinned
 * proxies.
 */
#include "nerith_rt/static_meshes.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/transform/transform.hpp"
#include "nerith_rt/log.hpp"
#include "nerith_rt/queued_change.hpp"

namespace nerith_rt::inline static_meshes {
namespace {

using engine::Mesh;
using UV = std::array<float, 2>;
using Tangent = std::array<float, 4>;

// The attribute's values when it holds exactly n elements of its standard format, else n copies of
// the default.
template <class T>
std::vector<T> attribute_or(const Mesh& mesh, const engine::MeshVertexAttribute& attribute, std::size_t n, T fallback) {
  const auto values = mesh.attribute_values<T>(attribute);
  // A count mismatch discards the whole attribute: 90 normals on a 100-vertex mesh become 100
  // default ones, so callers can index by vertex without a check.
  if (values && values->size() == n) return {values->begin(), values->end()};
  return std::vector<T>(n, fallback);
}

// An image whose alpha the cut reads: 8-bit four-channel texels (alpha in byte 3) in main memory.
bool alpha_readable(const engine::Image& image) {
  using F = engine::TextureFormat;
  if (!image.data || image.width() == 0 || image.height() == 0) return false;
  switch (image.format) {
    case F::Rgba8Unorm:
    case F::Rgba8UnormSrgb:
    case F::Bgra8Unorm:
    case F::Bgra8UnormSrgb: return true;
    default: return false;
  }
}

// The texel index along one axis of `extent` texels for a coordinate, with repeat addressing.
std::uint32_t texel_along(float coordinate, std::uint32_t extent) {
  float wrapped = std::fmod(coordinate, 1.0f);
  if (wrapped < 0) wrapped += 1.0f;
  // Wrapping first brings negative coordinates into range: -0.25 becomes 0.75, which on 4 texels
  // gives index 3.
  const float scaled = wrapped * static_cast<float>(extent);
  if (!(scaled > 0)) return 0;  // negative or NaN
  const auto index = static_cast<std::uint64_t>(scaled);
  // A tiny negative coordinate can round to exactly 1 after the addition above, giving index ==
  // extent; the clamp keeps it on the last texel.
  return index >= extent ? extent - 1 : static_cast<std::uint32_t>(index);
}

// Nearest-texel test with no filtering. With a cutoff of 0.5, an alpha byte of 128 (0.502) passes
// and 127 (0.498) does not.
bool opaque_at(const engine::Image& image, UV uv, float cutoff) {
  const std::uint32_t w = image.width(), h = image.height();
  const std::uint64_t x = texel_along(uv[0], w), y = texel_along(uv[1], h);
  const std::uint64_t offset = (y * w + x) * 4 + 3;
  const auto& data = *image.data;
  // Texels beyond the stored data count as opaque, so a short image keeps triangles instead of
  // cutting them.
  if (offset >= data.size()) return true;
  return static_cast<float>(data[offset]) / 255.0f >= cutoff;
}

// Whether a triangle with these texture coordinates survives the alpha cut.
bool triangle_stays(const engine::Image& image, const UV& t0, const UV& t1, const UV& t2, float cutoff) {
  const UV m{(t0[0] + t1[0] + t2[0]) / 3.0f, (t0[1] + t1[1] + t2[1]) / 3.0f};
  // Four samples: the centroid and the points halfway from each corner to it. Corners (0,0),
  // (0.6,0), (0,0.6) give (0.2,0.2), (0.1,0.1), (0.4,0.1) and (0.1,0.4). All lie inside the
  // triangle, away from its edges.
  const UV samples[4] = {m,
                         {(t0[0] + m[0]) / 2, (t0[1] + m[1]) / 2},
                         {(t1[0] + m[0]) / 2, (t1[1] + m[1]) / 2},
                         {(t2[0] + m[0]) / 2, (t2[1] + m[1]) / 2}};
  int opaque = 0;
  for (const auto& s : samples) opaque += opaque_at(image, s, cutoff);
  // Half of the samples are enough, so a partly covered triangle stays whole.
  return opaque >= 2;
}

}  // namespace

// None means that no proxy can be made: data already released, not a triangle list, no positions,
// an index out of range, or no triangle left. The caller caches that answer too.
std::optional<Mesh> build_rt_mesh(const Mesh& source, const engine::Image* base_color, float alpha_cutoff) {
  if (source.data_released()) return std::nullopt;
  if (source.primitive_topology() != engine::PrimitiveTopology::TriangleList) return std::nullopt;
  const auto positions = source.attribute_values<engine::Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!positions || positions->empty()) return std::nullopt;
  const std::size_t n = positions->size();
  ProxyAttributes attributes = proxy_attributes(source, n);
  const auto& uvs = attributes.uvs;
  std::vector<std::uint32_t> indices = widened_indices(source, n);
  // A trailing partial triangle is dropped (8 indices become 6), whereas the skinned template
  // refuses such a mesh. The range check below sees only the indices that remain.
  indices.resize(indices.size() - indices.size() % 3);
  for (const auto index : indices)
    if (index >= n) return std::nullopt;

  // Without a readable image nothing is cut and every triangle stays.
  if (base_color && alpha_readable(*base_color)) {
    std::size_t kept = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
      const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
      if (!triangle_stays(*base_color, uvs[a], uvs[b], uvs[c], alpha_cutoff)) continue;
      // Compacts in place: kept never exceeds t, and the three indices were copied out beforehand,
      // so no unread index is overwritten. Vertices are not compacted, so the surviving indices
      // remain valid.
      indices[kept++] = a, indices[kept++] = b, indices[kept++] = c;
    }
    indices.resize(kept);
  }
  if (indices.empty()) return std::nullopt;

  return proxy_mesh(*positions, std::move(attributes), std::move(indices));
}

ProxyAttributes proxy_attributes(const Mesh& source, std::size_t n) {
  return {attribute_or(source, Mesh::ATTRIBUTE_NORMAL, n, engine::Vec3{0, 1, 0}),
          attribute_or(source, Mesh::ATTRIBUTE_UV_0, n, UV{0, 0}),
          attribute_or(source, Mesh::ATTRIBUTE_TANGENT, n, Tangent{1, 0, 0, 1})};
}

// Does not check the range of given indices; callers must compare them with n before using them to
// look up vertices. A mesh without indices draws its vertices in order, so n = 3 gives 0, 1, 2.
std::vector<std::uint32_t> widened_indices(const Mesh& source, std::size_t n) {
  std::vector<std::uint32_t> indices;
  if (const auto* given = source.indices()) {
    indices.resize(given->len());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = given->get(i);
  } else {
    indices.resize(n);
    for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
  }
  return indices;
}

// Keeps the vertex order it is given; the skinned proxies rely on this, as their rest vertices are
// matched to the mesh by position in the array.
Mesh proxy_mesh(std::span<const engine::Vec3> positions, ProxyAttributes attributes,
                std::vector<std::uint32_t> indices) {
  Mesh proxy(engine::PrimitiveTopology::TriangleList,
             engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD});
  proxy.enable_raytracing = true;
  proxy.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  proxy.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::move(attributes.normals));
  proxy.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::move(attributes.uvs));
  proxy.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::move(attributes.tangents));
  proxy.insert_indices(engine::Indices::u32(std::move(indices)));
  return proxy;
}

namespace {

using varnel::scene::RaytracingMesh3d;

// The queued closure holds its own copy of the handle, because it runs after the caller's
// reference may have ended.
void insert_rt_mesh(ecs::Commands& commands, ecs::Entity e, const engine::Handle<engine::Mesh>& proxy) {
  queue_for(commands, e, "insert RaytracingMesh3d",
            [e, proxy](ecs::World& w) { w.insert(e, RaytracingMesh3d(proxy)); });
}
void remove_rt_mesh(ecs::Commands& commands, ecs::Entity e) {
  queue_for(commands, e, "remove RaytracingMesh3d", [e](ecs::World& w) { w.remove<RaytracingMesh3d>(e); });
}

// Two empty values are equal: both say that the mesh has no proxy.
bool same_proxy(const std::optional<engine::Handle<engine::Mesh>>& a,
                const std::optional<engine::Handle<engine::Mesh>>& b) {
  return a.has_value() == b.has_value() && (!a || a->id() == b->id());
}

}  // namespace

void StaticMeshPlugin::build(engine::App& app) { build_static_mesh_plugin(app); }

void build_static_mesh_plugin(engine::App& app) {
  app.init_resource<RtMeshCache>();
  app.add_systems(
      engine::PostUpdate,
      ecs::chain(ecs::system(&invalidate_rt_mesh_cache, "nerith_rt::static_meshes::invalidate_rt_mesh_cache"),
                 ecs::system(&sync_static_proxies, "nerith_rt::static_meshes::sync_static_proxies"))
          .after<engine::TransformPropagate>()
          .after<engine::VisibilityPropagate>());
}

void invalidate_rt_mesh_cache(ecs::ResMut<RtMeshCache> cache,
                              ecs::MessageReader<engine::AssetEvent<engine::Mesh>> mesh_events,
                              ecs::MessageReader<engine::AssetEvent<engine::StandardMaterial>> material_events,
                              ecs::OptRes<ecs::Messages<engine::AssetEvent<engine::Image>>> image_events,
                              ecs::Local<std::uint64_t> next_image_event) {
  // Change detection is bypassed so that the cache is marked changed only when an entry was really
  // dropped.
  auto& entries = cache.bypass_change_detection().entries;
  bool changed = false;
  const auto drop_if = [&](auto&& pred) {
    changed |= std::erase_if(entries, [&](const auto& entry) { return pred(entry.first); }) > 0;
  };
  using MeshKind = engine::AssetEvent<engine::Mesh>::Kind;
  for (const auto* event : mesh_events.read_ptrs())
    if (event->kind == MeshKind::Modified || event->kind == MeshKind::Removed)
      drop_if([&](const RtMeshKey& k) { return k.mesh == event->id; });
  using MaterialKind = engine::AssetEvent<engine::StandardMaterial>::Kind;
  for (const auto* event : material_events.read_ptrs())
    if (event->kind == MaterialKind::Modified || event->kind == MaterialKind::Removed)
      drop_if([&](const RtMeshKey& k) { return k.material == event->id; });
  if (image_events) {
    using ImageKind = engine::AssetEvent<engine::Image>::Kind;
    const auto& queue = *image_events;
    std::uint64_t& next = *next_image_event;
    // Skips ahead when the queue has already discarded events this reader never saw: with next at
    // 3 and the oldest at 10, reading starts at 10.
    for (next = std::max(next, queue.oldest_id()); next < queue.next_id();) {
      const auto* event = queue.at(next++);
      // Keys do not name the image, so any new or modified image empties the cache. Added counts
      // because a masked mesh built before its texture loaded was cached uncut.
      if (event && (event->kind == ImageKind::Added || event->kind == ImageKind::Modified)) {
        changed |= !entries.empty();
        entries.clear();
        break;
      }
    }
  }
  if (changed) cache.set_changed();
}

void sync_static_proxies(ecs::Commands commands, ecs::Res<RtSupport> support, ecs::Res<RtSettings> settings,
                         ecs::ResMut<RtMeshCache> cache_res, ecs::ResMut<engine::Assets<engine::Mesh>> meshes_res,
                         ecs::Res<engine::Assets<engine::StandardMaterial>> materials,
                         ecs::Res<engine::Assets<engine::Image>> images, StaticCandidates candidates,
                         StaticLeavers leavers) {
  for (const ecs::Entity e : leavers)
    queue_for(commands, e, "remove RtStatic and RaytracingMesh3d",
              [e](ecs::World& w) { w.remove<RtStatic, RaytracingMesh3d>(e); });

  const bool active = support->supported && settings->enabled;
  auto& cache = cache_res.bypass_change_detection().entries;
  bool cache_changed = false, meshes_changed = false;
  auto& meshes = meshes_res.bypass_change_detection();
  for (auto [e, mesh3d, material3d, visibility, rt_static, has_rt_mesh] : candidates) {
    const engine::StandardMaterial* material = materials->get(material3d.handle);
    using AlphaKind = engine::AlphaMode::Kind;
    const bool drawable =
        material && (material->alpha_mode.kind == AlphaKind::Opaque || material->alpha_mode.kind == AlphaKind::Mask);
    if (!active || !drawable || !visibility.get()) {
      if (has_rt_mesh) remove_rt_mesh(commands, e);  // RtStatic stays for the way back
      continue;
    }
    // The material is part of the key because its alpha mode, cutoff and texture decide which
    // triangles survive.
    const RtMeshKey key{mesh3d.handle.id(), material3d.handle.id()};
    const auto cached = cache.find(key);
    // Comparing the proxy as well catches an entry that was dropped and rebuilt under the same
    // key, perhaps for an earlier entity in this loop; this entity would otherwise keep the old
    // mesh.
    if (rt_static && rt_static->mesh == key.mesh && rt_static->material == key.material && cached != cache.end() &&
        same_proxy(cached->second, rt_static->proxy)) {
      // Restores the component after a spell of being hidden or inactive, when it was removed but
      // RtStatic stayed.
      if (rt_static->proxy && !has_rt_mesh) insert_rt_mesh(commands, e, *rt_static->proxy);
      if (!rt_static->proxy && has_rt_mesh) remove_rt_mesh(commands, e);
      continue;
    }
    // Stays empty when the mesh cannot get a proxy.
    std::optional<engine::Handle<engine::Mesh>> value;
    if (cached != cache.end()) {
      value = cached->second;
    } else {
      const engine::Mesh* source = meshes.get(key.mesh);
      if (!source) continue;  // not loaded yet: tried again next run
      const engine::Image* image = nullptr;
      float cutoff = 0.5f;
      if (material->alpha_mode.kind == AlphaKind::Mask) {
        cutoff = material->alpha_mode.cutoff;
        if (material->base_color_texture) image = images->get(*material->base_color_texture);
      }
      if (auto proxy = build_rt_mesh(*source, image, cutoff)) {
        value = meshes.add(std::move(*proxy));
        meshes_changed = true;
      }
      // Failures are stored as well, so an unfit mesh is not examined again until its entry is
      // dropped.
      cache.insert_or_assign(key, value);
      cache_changed = true;
    }
    queue_for(commands, e, "insert RtStatic",
              [e, s = RtStatic{value, key.mesh, key.material}](ecs::World& w) mutable { w.insert(e, std::move(s)); });
    // Entities sharing a key share one proxy mesh. With no proxy, a component left from an earlier
    // mesh or material has to go.
    if (value)
      insert_rt_mesh(commands, e, *value);
    else if (has_rt_mesh)
      remove_rt_mesh(commands, e);
  }
  // Runs after the loop and drops entries whose source mesh has left the store, along with the
  // proxy handles they hold.
  cache_changed |= std::erase_if(cache, [&](const auto& entry) { return !meshes.contains(entry.first.mesh); }) > 0;
  if (cache_changed) cache_res.set_changed();
  if (meshes_changed) meshes_res.set_changed();
}

}  // namespace nerith_rt::inline static_meshes
