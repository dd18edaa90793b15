#pragma once
// Skinned meshes in the ray-traced scene. The engine poses skinned meshes in the vertex shader, so their
// mesh assets keep the bind pose; the ray tracer sees a character only through a proxy: an entity of its
// own ("RT skin proxy", identity transform, no parent, no raster mesh) whose RaytracingMesh3d names a
// mesh that the GPU skinning pass rewrites every frame in world space, listed as dynamic so that its
// bottom-level structure is rebuilt every frame.
// Only a budget of sources get one: while ray tracing is supported and enabled and skinned_proxies is
// on, the visible skinned entities (Mesh3d, standard material loaded and opaque or masked, casting
// shadows, not NoRaytracing) within skinned_radius of RtSettings::focus, nearest first (ties in query
// order), at most max_skinned_proxies. A source keeps its proxy while its mesh and material stay; a new
// mesh or material, or a modified or removed mesh, replaces it; leaving the selection removes it.
// A mesh's attributes are read once into a ProxyTemplate (rest vertices for the pass and the prototype
// proxy mesh), shared by every source of that mesh; a mesh that cannot get one is remembered and warned
// about once until it changes.
// Each frame gather_skin_jobs fills SkinFrame with the joint matrices and one job per proxied source,
// and the extraction hands it (and the set of dynamic proxy meshes) to the render world.
//   app.add_plugins(nerith_rt::SkinningPlugin{});   // NerithRtPlugin adds it
//   world.resource<nerith_rt::SkinStats>().proxy_count

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ecs/commands.hpp"
#include "ecs/system.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/transform/transform.hpp"
#include "nerith_rt/lib.hpp"
#include "nerith_rt/skin_frame.hpp"

namespace nerith_rt::inline skinning {

// What the proxies of one source mesh share: the prototype proxy mesh (triangle list of position,
// normal, first UV set and tangent, 32-bit indices, render world only, ray tracing on; in the bind pose
// until the pass first writes a proxy) and the mesh's rest vertices, in the proxy's vertex order.
struct ProxyTemplate {
  engine::Mesh mesh;
  RestArray rest;
  std::uint32_t vertex_count() const { return rest ? static_cast<std::uint32_t>(rest->size()) : 0u; }
};

// Reads a skinned mesh into a template; none for anything but a triangle list with 3 x f32 positions,
// four 8- or 16-bit joint indices (8-bit ones are widened) and four f32 weights for every vertex, and
// (given or implied) indices that form whole triangles of existing vertices. Unfit normals, UVs and
// tangents default as a whole to (0, 1, 0), (0, 0) and (1, 0, 0, 1); weights are normalised to sum 1,
// and a vertex whose weights sum to at most 1e-6 is bound to its first joint alone. None as well for a
// mesh whose data already went to the render world.
std::optional<ProxyTemplate> build_proxy_template(const engine::Mesh& source);

// By source mesh: its template, or null for a mesh that cannot get one (examined already, warned about).
struct ProxyTemplates {
  std::unordered_map<MeshId, std::shared_ptr<const ProxyTemplate>> entries;
};

// The proxy meshes of all live proxies; copied whole into the ray-traced scene's DynamicRaytracingMeshes
// whenever it changes.
struct RtDynamicMeshes {
  std::unordered_set<MeshId> meshes;
  friend bool operator==(const RtDynamicMeshes&, const RtDynamicMeshes&) = default;
};

// This frame's counts (reset by each run of sync_skin_proxies): sources that kept or got a proxy, their
// templates' vertices, and sources that passed the candidate filter before the budget.
struct SkinStats {
  std::uint64_t proxy_count = 0;
  std::uint64_t vertex_total = 0;
  std::uint64_t candidate_count = 0;
  friend bool operator==(const SkinStats&, const SkinStats&) = default;
};

// On a source with a proxy: the proxy entity, its own mesh (held here and by the proxy's
// RaytracingMesh3d), and the source mesh and material the proxy was made from.
struct RtSkinProxy {
  ecs::Entity proxy;
  engine::Handle<engine::Mesh> proxy_mesh;
  MeshId source_mesh;
  engine::AssetId<engine::StandardMaterial> material;
  RtSkinProxy(ecs::Entity p, engine::Handle<engine::Mesh> mesh, MeshId source,
              engine::AssetId<engine::StandardMaterial> m)
      : proxy(p), proxy_mesh(std::move(mesh)), source_mesh(source), material(m) {}
  RtSkinProxy(RtSkinProxy&&) = default;
  RtSkinProxy& operator=(RtSkinProxy&&) = default;
};

// On a proxy entity: its source.
struct RtSkinProxyOf {
  ecs::Entity source;
  explicit RtSkinProxyOf(ecs::Entity s) : source(s) {}
  RtSkinProxyOf(RtSkinProxyOf&&) = default;
  RtSkinProxyOf& operator=(RtSkinProxyOf&&) = default;
};

inline constexpr std::string_view kSkinProxyName = "RT skin proxy";
inline constexpr std::string_view kSkinningLogTarget = "nerith_rt::skinning";
// The warning for a mesh that cannot get a template, around the mesh id's debug text.
inline constexpr std::string_view kNoProxyPrefix = "ray tracing: skinned mesh ";
inline constexpr std::string_view kNoProxySuffix =
    " cannot get an RT proxy (needs triangles, positions, joints, weights)";
std::string no_proxy_message(const MeshId& mesh);

struct SkinningPlugin : engine::NamedPlugin<SkinningPlugin> {
  static constexpr std::string_view kName = "nerith_rt::skinning::SkinningPlugin";
  void build(engine::App& app) override;
};

// Main world: the four resources (each only when absent) and sync_skin_proxies then gather_skin_jobs in
// PostUpdate after transform and visibility propagation. With a render sub-application: SkinFrame and
// DynamicRaytracingMeshes there (each only when absent) and extract_skin_frame in the extraction.
void build_skinning_plugin(engine::App& app);

using StandardMaterial3d = engine::MeshMaterial3d<engine::StandardMaterial>;

using SkinSources =
    ecs::Query<ecs::Entity, const engine::Mesh3d&, const StandardMaterial3d&, const engine::InheritedVisibility&,
               const engine::GlobalTransform&, ecs::Opt<RtSkinProxy>, ecs::With<engine::SkinnedMesh>,
               ecs::Without<NoRaytracing>, ecs::Without<engine::NotShadowCaster>>;
using SkinProxySources = ecs::Query<ecs::Entity, const RtSkinProxy&>;
using SkinProxies = ecs::Query<ecs::Entity, const RtSkinProxyOf&>;

// Brings the proxies up to date with this frame's selection (entity changes deferred).
void sync_skin_proxies(ecs::Commands commands, ecs::Res<RtSupport> support, ecs::Res<RtSettings> settings,
                       ecs::Res<engine::Assets<engine::StandardMaterial>> materials,
                       ecs::MessageReader<engine::AssetEvent<engine::Mesh>> mesh_events,
                       ecs::ResMut<ProxyTemplates> templates, ecs::ResMut<RtDynamicMeshes> dynamic_meshes,
                       ecs::ResMut<engine::Assets<engine::Mesh>> meshes, ecs::ResMut<SkinStats> stats,
                       SkinSources sources, SkinProxySources proxied, SkinProxies proxies);

using SkinJobSources = ecs::Query<const RtSkinProxy&, const engine::SkinnedMesh&>;
using JointTransforms = ecs::Query<const engine::GlobalTransform&>;

// Refills SkinFrame: per proxied source with a template and loaded inverse bind poses, its joint
// matrices (joint world transform x inverse bind pose; the identity for a joint that is gone or has no
// global transform) for the first min(joints, inverse bind poses), and a job; each source mesh's rest
// array once.
void gather_skin_jobs(ecs::ResMut<SkinFrame> frame, ecs::Res<ProxyTemplates> templates,
                      ecs::Res<engine::Assets<engine::SkinnedMeshInverseBindposes>> bindposes, SkinJobSources sources,
                      JointTransforms joints);

// Extraction (render world): the main world's SkinFrame every frame (rest arrays shared, not copied);
// RtDynamicMeshes into DynamicRaytracingMeshes, whole, when it changed since the last extraction.
void extract_skin_frame(ecs::World& render);

}  // namespace nerith_rt::inline skinning
