#pragma once
// Static meshes in the ray-traced scene.
// build_rt_mesh turns any mesh into the proxy form the ray-traced scene takes: a triangle list of
// exactly position, normal, first UV set and tangent (interleaved as 12 floats per vertex: xyz, normal
// xyz, uv, tangent xyzw), 32-bit indices, kept in the render world only. Missing or unfit normals, UVs
// and tangents default as a whole to (0, 1, 0), (0, 0) and (1, 0, 0, 1); 16-bit or absent indices
// become 32-bit ones; a trailing partial triangle is dropped. With an 8-bit RGBA or BGRA base-colour
// image in main memory it also cuts away the triangles that the alpha mask makes transparent: a
// triangle stays when at least two of four texels (at its UV centroid and halfway from each corner to
// it, repeat addressing, nearest texel) reach the cutoff. Nothing is returned when no proxy with a
// triangle can be made (another topology, no 3 x f32 positions, an index out of range, everything cut,
// or source data already handed to the render world).
//   if (auto proxy = nerith_rt::build_rt_mesh(mesh, nullptr, 0.5f)) commands.spawn(RaytracingMesh3d{meshes.add(*proxy)});
//
// StaticMeshPlugin mirrors every plain mesh entity (Mesh3d with a standard material, not skinned, not
// NoRaytracing, casting shadows) into the ray-traced scene: while ray tracing is supported and enabled
// and the entity is visible in the hierarchy with an opaque or alpha-masked material, the entity itself
// carries RaytracingMesh3d naming the proxy of its (mesh, material) pair, converted once into
// RtMeshCache and shared by every entity of that pair. RtStatic on the entity records the pair, so that
// an entity that stops qualifying for a while (hidden, switched off, material still loading) gets the
// same proxy back without a conversion; an entity that gains an exclusion or loses its mesh or material
// loses both. The cache forgets a pair when its mesh or material is modified or removed, and everything
// when an image is added or modified (a base-colour texture that finished loading cuts differently).
// A RaytracingMesh3d that something else put on a candidate entity is replaced or removed: modules that
// manage their own keep it on entities outside the candidates.
//   app.add_plugins(nerith_rt::StaticMeshPlugin{});   // NerithRtPlugin adds it

#include <functional>
#include <array>
#include <optional>
#include <vector>
#include <span>
#include <string_view>
#include <unordered_map>

#include "ecs/commands.hpp"
#include "ecs/system.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "nerith_rt/lib.hpp"
#include "varnel/scene/types.hpp"

namespace nerith_rt::inline static_meshes {

std::optional<engine::Mesh> build_rt_mesh(const engine::Mesh& source, const engine::Image* base_color,
                                          float alpha_cutoff);

// Floats per proxy vertex, as the ray-traced scene reads them.
inline constexpr std::size_t kProxyVertexFloats = 12;

// The parts of the proxy form read from a source mesh of n vertices, for the proxy builders: normals,
// first UV set and tangents where the source holds exactly n of the standard format, else (0, 1, 0),
// (0, 0) and (1, 0, 0, 1); and the index list widened to 32 bits (0 .. n-1 without indices).
struct ProxyAttributes {
  std::vector<engine::Vec3> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<float, 4>> tangents;
};
ProxyAttributes proxy_attributes(const engine::Mesh& source, std::size_t n);
std::vector<std::uint32_t> widened_indices(const engine::Mesh& source, std::size_t n);
// A proxy-form mesh: triangle list, render world only, ray tracing enabled.
engine::Mesh proxy_mesh(std::span<const engine::Vec3> positions, ProxyAttributes attributes,
                        std::vector<std::uint32_t> indices);

// On a mirrored static mesh entity: the pair its proxy was made from, and the proxy (none when the
// conversion gave nothing).
struct RtStatic {
  std::optional<engine::Handle<engine::Mesh>> proxy;
  engine::AssetId<engine::Mesh> mesh;
  engine::AssetId<engine::StandardMaterial> material;
  friend bool operator==(const RtStatic&, const RtStatic&) = default;
};

struct RtMeshKey {
  engine::AssetId<engine::Mesh> mesh;
  engine::AssetId<engine::StandardMaterial> material;
  friend bool operator==(const RtMeshKey&, const RtMeshKey&) = default;
};
struct RtMeshKeyHash {
  std::size_t operator()(const RtMeshKey& k) const noexcept {
    return std::hash<engine::AssetId<engine::Mesh>>()(k.mesh) * 31 ^
           std::hash<engine::AssetId<engine::StandardMaterial>>()(k.material);
  }
};

// Each converted (mesh, material) pair's proxy, held strongly; none records a conversion that gave
// nothing, so that it is not tried again until the entry goes.
struct RtMeshCache {
  std::unordered_map<RtMeshKey, std::optional<engine::Handle<engine::Mesh>>, RtMeshKeyHash> entries;
};

struct StaticMeshPlugin : engine::NamedPlugin<StaticMeshPlugin> {
  static constexpr std::string_view kName = "nerith_rt::static_meshes::StaticMeshPlugin";
  void build(engine::App& app) override;
};

// The cache, then the two systems chained in PostUpdate after transform and visibility propagation.
void build_static_mesh_plugin(engine::App& app);

using StandardMaterial3d = engine::MeshMaterial3d<engine::StandardMaterial>;

// Drops the entries of modified or removed meshes and materials; clears the whole cache at the first
// added or modified image (the image events after it are read on the next run).
void invalidate_rt_mesh_cache(ecs::ResMut<RtMeshCache> cache,
                              ecs::MessageReader<engine::AssetEvent<engine::Mesh>> mesh_events,
                              ecs::MessageReader<engine::AssetEvent<engine::StandardMaterial>> material_events,
                              ecs::OptRes<ecs::Messages<engine::AssetEvent<engine::Image>>> image_events,
                              ecs::Local<std::uint64_t> next_image_event);

using StaticCandidates =
    ecs::Query<ecs::Entity, const engine::Mesh3d&, const StandardMaterial3d&, const engine::InheritedVisibility&,
               ecs::Opt<RtStatic>, ecs::Has<varnel::scene::RaytracingMesh3d>, ecs::Without<engine::SkinnedMesh>,
               ecs::Without<NoRaytracing>, ecs::Without<engine::NotShadowCaster>>;
using StaticLeavers =
    ecs::Query<ecs::Entity, ecs::With<RtStatic>,
               ecs::Or<ecs::With<NoRaytracing>, ecs::With<engine::NotShadowCaster>, ecs::With<engine::SkinnedMesh>,
                       ecs::Without<engine::Mesh3d>, ecs::Without<StandardMaterial3d>>>;

// Gives each qualifying candidate its proxy, withdraws the others, strips the leavers (deferred).
void sync_static_proxies(ecs::Commands commands, ecs::Res<RtSupport> support, ecs::Res<RtSettings> settings,
                         ecs::ResMut<RtMeshCache> cache, ecs::ResMut<engine::Assets<engine::Mesh>> meshes,
                         ecs::Res<engine::Assets<engine::StandardMaterial>> materials,
                         ecs::Res<engine::Assets<engine::Image>> images, StaticCandidates candidates,
                         StaticLeavers leavers);

}  // namespace nerith_rt::inline static_meshes
