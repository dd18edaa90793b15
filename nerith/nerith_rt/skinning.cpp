#include "nerith_rt/skinning.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "ecs/hierarchy.hpp"
#include "engine/render/extract.hpp"
#include "nerith_rt/queued_change.hpp"
#include "nerith_rt/skin_pass.hpp"
#include "nerith_rt/static_meshes.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/types.hpp"

namespace nerith_rt::inline skinning {
namespace {

using engine::Mesh;
using varnel::scene::RaytracingMesh3d;
using varnel::scene::blas::DynamicRaytracingMeshes;
using Weights = std::array<float, 4>;
using JointIndices = std::array<std::uint16_t, 4>;

// The joint indices of every vertex in 16 bits: taken as they are from Uint16x4, widened from Uint8x4;
// none for any other format.
std::optional<std::vector<JointIndices>> joint_indices(const Mesh& mesh) {
  const auto* attribute = mesh.attribute(Mesh::ATTRIBUTE_JOINT_INDEX);
  if (!attribute) return std::nullopt;
  const auto& bytes = attribute->bytes;
  std::vector<JointIndices> out(attribute->len());
  switch (attribute->attribute.format) {
    case engine::VertexFormat::Uint16x4:
      std::memcpy(out.data(), bytes.data(), out.size() * sizeof(JointIndices));
      break;
    case engine::VertexFormat::Uint8x4:
      for (std::size_t v = 0; v < out.size(); ++v)
        for (std::size_t k = 0; k < 4; ++k) out[v][k] = bytes[v * 4 + k];
      break;
    default: return std::nullopt;
  }
  return out;
}

// The skinning module's own logger (target nerith_rt::skinning) over the default logger's sinks and level.
spdlog::logger skinning_log() {
  const auto& base = spdlog::default_logger();
  spdlog::logger log(std::string(kSkinningLogTarget), base->sinks().begin(), base->sinks().end());
  log.set_level(base->level());
  return log;
}

}  // namespace

std::string no_proxy_message(const MeshId& mesh) {
  return std::string(kNoProxyPrefix) + mesh.debug_text() + std::string(kNoProxySuffix);
}

std::optional<ProxyTemplate> build_proxy_template(const Mesh& source) {
  if (source.data_released()) return std::nullopt;
  if (source.primitive_topology() != engine::PrimitiveTopology::TriangleList) return std::nullopt;
  const auto positions = source.attribute_values<engine::Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!positions) return std::nullopt;
  const std::size_t n = positions->size();
  const auto joints = joint_indices(source);
  if (!joints) return std::nullopt;
  const auto weights = source.attribute_values<Weights>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  if (!weights) return std::nullopt;
  ProxyAttributes attributes = proxy_attributes(source, n);
  const auto& normals = attributes.normals;
  const auto& uvs = attributes.uvs;
  const auto& tangents = attributes.tangents;
  if (n == 0 || joints->size() != n || weights->size() != n) return std::nullopt;

  std::vector<std::uint32_t> indices = widened_indices(source, n);
  // A partial triangle refuses the mesh: the proxy must skin every vertex the source draws.
  if (indices.empty() || indices.size() % 3 != 0) return std::nullopt;
  for (const auto index : indices)
    if (index >= n) return std::nullopt;

  auto rest = std::make_shared<std::vector<RestVertex>>(n);
  for (std::size_t i = 0; i < n; ++i) {
    RestVertex& r = (*rest)[i];
    const engine::Vec3 p = (*positions)[i], nrm = normals[i];
    r = RestVertex{{p.x, p.y, p.z, 1.0f},
                   {nrm.x, nrm.y, nrm.z, 0.0f},
                   {tangents[i][0], tangents[i][1], tangents[i][2], tangents[i][3]},
                   {uvs[i][0], uvs[i][1]},
                   {std::uint32_t{(*joints)[i][0]} | (std::uint32_t{(*joints)[i][1]} << 16),
                    std::uint32_t{(*joints)[i][2]} | (std::uint32_t{(*joints)[i][3]} << 16)},
                   {1.0f, 0.0f, 0.0f, 0.0f}};
    const Weights& w = (*weights)[i];
    const float s = ((w[0] + w[1]) + w[2]) + w[3];
    if (s > 1e-6f)  // false for NaN too: such a vertex follows its first joint alone
      for (std::size_t k = 0; k < 4; ++k) r.weights[k] = w[k] / s;
  }

  return ProxyTemplate{proxy_mesh(*positions, std::move(attributes), std::move(indices)), std::move(rest)};
}

// ---- the plugin

namespace {

using WorldSystem = void (*)(ecs::World&);

// Render world: the main world's tick at the last extraction of RtDynamicMeshes.
struct SkinExtractState {
  ecs::Tick last = 0;
  bool seeded = false;  // the first extraction copies the set whatever its ticks
};

}  // namespace

void SkinningPlugin::build(engine::App& app) { build_skinning_plugin(app); }

void build_skinning_plugin(engine::App& app) {
  app.init_resource<ProxyTemplates>();
  app.init_resource<SkinStats>();
  app.init_resource<RtDynamicMeshes>();
  app.init_resource<SkinFrame>();
  app.add_systems(engine::PostUpdate,
                  ecs::chain(ecs::system(&sync_skin_proxies, "nerith_rt::skinning::sync_skin_proxies"),
                             ecs::system(&gather_skin_jobs, "nerith_rt::skinning::gather_skin_jobs"))
                      .after<engine::TransformPropagate>()
                      .after<engine::VisibilityPropagate>());
  add_skin_pass(app);  // its shader, and where a render world exists SkinGpu and the pass's three systems
  engine::SubApp* sub = app.render_app();
  if (!sub) return;
  auto& render = sub->world();
  render.init_resource<SkinFrame>();
  render.init_resource<DynamicRaytracingMeshes>();
  render.insert_resource(SkinExtractState{});
  render.schedules()
      .entry(engine::ExtractSchedule)
      .add_systems(ecs::system(WorldSystem{&extract_skin_frame}, "nerith_rt::skinning::extract_skin_frame"));
}

// ---- the systems

void sync_skin_proxies(ecs::Commands commands, ecs::Res<RtSupport> support, ecs::Res<RtSettings> settings,
                       ecs::Res<engine::Assets<engine::StandardMaterial>> materials,
                       ecs::MessageReader<engine::AssetEvent<engine::Mesh>> mesh_events,
                       ecs::ResMut<ProxyTemplates> templates_res, ecs::ResMut<RtDynamicMeshes> dynamic_res,
                       ecs::ResMut<engine::Assets<engine::Mesh>> meshes_res, ecs::ResMut<SkinStats> stats_res,
                       SkinSources sources, SkinProxySources proxied, SkinProxies proxies) {
  auto& templates = templates_res.bypass_change_detection().entries;
  auto& dynamic = dynamic_res.bypass_change_detection().meshes;
  auto& meshes = meshes_res.bypass_change_detection();
  bool templates_changed = false, dynamic_changed = false, meshes_changed = false;
  const auto drop_dynamic = [&](const MeshId& id) { dynamic_changed |= dynamic.erase(id) > 0; };

  // A modified or removed mesh is examined again when next used.
  std::unordered_set<MeshId> invalidated;
  using MeshKind = engine::AssetEvent<Mesh>::Kind;
  for (const auto* event : mesh_events.read_ptrs())
    if (event->kind == MeshKind::Modified || event->kind == MeshKind::Removed) {
      templates_changed |= templates.erase(event->id) > 0;
      invalidated.insert(event->id);
    }

  // This run's counts, and the sources that keep or get a proxy in it.
  SkinStats stats;
  std::unordered_set<std::uint64_t> seen;

  // Only while ray tracing is supported and both switches are on; otherwise every proxy goes below.
  if (support->supported && settings->enabled && settings->skinned_proxies) {
    struct Candidate {
      float dsq;
      ecs::Entity e;
    };
    std::vector<Candidate> candidates;
    const engine::Vec3 focus = settings->focus;
    const float radius_sq = settings->skinned_radius * settings->skinned_radius;
    for (auto [e, mesh3d, material3d, visibility, global, proxy] : sources) {
      if (!visibility.get()) continue;
      const engine::StandardMaterial* material = materials->get(material3d.handle);
      using AlphaKind = engine::AlphaMode::Kind;
      if (!material || (material->alpha_mode.kind != AlphaKind::Opaque && material->alpha_mode.kind != AlphaKind::Mask))
        continue;
      const engine::Vec3 d = global.translation() - focus;
      const float dsq = (d.x * d.x + d.y * d.y) + d.z * d.z;
      if (!(dsq <= radius_sq)) continue;  // NaN too
      candidates.push_back({dsq, e});
    }
    // Nearest first; a tie keeps query order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.dsq < b.dsq; });
    stats.candidate_count = candidates.size();

    // The budget: the first max_skinned_proxies of them that keep or get a proxy.
    for (const auto& candidate : candidates) {
      if (seen.size() >= settings->max_skinned_proxies) break;
      const auto item = sources.get(candidate.e);
      auto [e, mesh3d, material3d, visibility, global, current] = *item;
      const MeshId m = mesh3d.handle.id();
      const auto t = material3d.handle.id();
      const auto entry = templates.find(m);
      // Kept: same mesh, same material, the mesh's entry still there; nothing is touched. A proxy made
      // from the mesh before this run's change is not kept on a template that an earlier source rebuilt
      // in this run: its mesh has the old vertices, which the new rest data would overrun.
      const bool rebuilt = entry != templates.end() && entry->second && invalidated.contains(m);
      if (current && current->source_mesh == m && current->material == t && entry != templates.end() && !rebuilt) {
        seen.insert(e.bits);
        ++stats.proxy_count;
        if (entry->second) stats.vertex_total += entry->second->vertex_count();
        continue;
      }
      std::shared_ptr<const ProxyTemplate> proxy_template;
      if (entry != templates.end()) {
        if (!entry->second) continue;  // cannot get a proxy
        proxy_template = entry->second;
      } else {
        const Mesh* source_mesh = meshes.get(m);
        if (!source_mesh) continue;  // not loaded yet: tried again next run, outside the budget
        if (auto built = build_proxy_template(*source_mesh))
          proxy_template = std::make_shared<const ProxyTemplate>(std::move(*built));
        templates.insert_or_assign(m, proxy_template);
        templates_changed = true;
        if (!proxy_template) {
          skinning_log().warn(no_proxy_message(m));
          continue;
        }
      }
      // Created, replacing a stale proxy (other mesh or material, or its template was dropped).
      if (current) {
        const ecs::Entity stale = current->proxy;
        queue_for(commands, stale, "despawn stale RT skin proxy", [stale](ecs::World& w) { w.despawn(stale); });
        drop_dynamic(current->proxy_mesh.id());
      }
      auto handle = meshes.add(Mesh(proxy_template->mesh));
      meshes_changed = true;
      dynamic.insert(handle.id());
      dynamic_changed = true;
      const ecs::Entity proxy =
          commands
              .spawn(RtSkinProxyOf(e), RaytracingMesh3d(handle), StandardMaterial3d(material3d.handle),
                     engine::Transform{}, ecs::Name(std::string(kSkinProxyName)))
              .id();
      queue_for(commands, e, "insert RtSkinProxy",
                [e, skin = RtSkinProxy(proxy, handle, m, t)](ecs::World& w) mutable { w.insert(e, std::move(skin)); });
      seen.insert(e.bits);
      ++stats.proxy_count;
      stats.vertex_total += proxy_template->vertex_count();
    }
  }

  // Sources left out of this frame's selection lose their proxies.
  for (auto [e, skin] : proxied) {
    if (seen.contains(e.bits)) continue;
    commands.entity(skin.proxy).despawn();
    queue_for(commands, e, "remove RtSkinProxy", [e](ecs::World& w) { w.remove<RtSkinProxy>(e); });
    drop_dynamic(skin.proxy_mesh.id());
  }

  // Proxies whose source is gone or no longer records a proxy.
  for (auto [e, of] : proxies)
    if (!proxied.contains(of.source) && !seen.contains(of.source.bits)) commands.entity(e).despawn();

  // Entries of meshes the store no longer holds (a removed proxy's mesh leaves once it is dropped).
  templates_changed |= std::erase_if(templates, [&](const auto& entry) { return !meshes.contains(entry.first); }) > 0;
  dynamic_changed |= std::erase_if(dynamic, [&](const MeshId& id) { return !meshes.contains(id); }) > 0;

  stats_res.set_if_neq(stats);
  if (templates_changed) templates_res.set_changed();
  if (dynamic_changed) dynamic_res.set_changed();
  if (meshes_changed) meshes_res.set_changed();
}

void gather_skin_jobs(ecs::ResMut<SkinFrame> frame_res, ecs::Res<ProxyTemplates> templates,
                      ecs::Res<engine::Assets<engine::SkinnedMeshInverseBindposes>> bindposes, SkinJobSources sources,
                      JointTransforms joints) {
  SkinFrame& frame = frame_res.get_mut();
  frame.clear();
  if (templates->entries.empty()) return;
  std::unordered_set<MeshId> listed;
  for (auto [skin, skinned] : sources) {
    const auto entry = templates->entries.find(skin.source_mesh);
    if (entry == templates->entries.end() || !entry->second) continue;
    const auto* poses = bindposes->get(skinned.inverse_bindposes);
    if (!poses) continue;
    const std::size_t k = std::min(skinned.joints.size(), poses->matrices.size());
    if (k == 0) continue;
    const auto joint_offset = static_cast<std::uint32_t>(frame.joint_matrices.size());
    for (std::size_t j = 0; j < k; ++j) {
      const auto global = joints.get(skinned.joints[j]);
      frame.joint_matrices.push_back(global ? engine::Mat4::from_affine(global->get().affine) * poses->matrices[j]
                                            : poses->matrices[j]);
    }
    const ProxyTemplate& proxy_template = *entry->second;
    if (listed.insert(skin.source_mesh).second) frame.rest_sources.emplace_back(skin.source_mesh, proxy_template.rest);
    frame.jobs.push_back(SkinJob{skin.proxy_mesh.id(), skin.source_mesh, joint_offset, static_cast<std::uint32_t>(k),
                                 proxy_template.vertex_count()});
  }
}

void extract_skin_frame(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  if (!main) return;
  if (const auto* frame = main->get_resource<SkinFrame>()) {
    if (auto* copy = render.get_resource_mut<SkinFrame>())
      *copy = *frame;  // keeps the lists' capacities
    else
      render.insert_resource(SkinFrame(*frame));
  }
  auto& state = render.resource_mut<SkinExtractState>();
  const ecs::Tick now = main->current_tick();
  if (const auto* slot = main->resource_slot<RtDynamicMeshes>()) {
    if (!state.seeded || !render.contains_resource<DynamicRaytracingMeshes>() ||
        ecs::tick_is_newer(slot->ticks.changed, state.last, now)) {
      render.insert_resource(DynamicRaytracingMeshes{static_cast<const RtDynamicMeshes*>(slot->ptr)->meshes});
      state.seeded = true;
    }
  }
  state.last = now;
  // Changes after this extraction are stamped with a later tick.
  main->increment_change_tick();
}

}  // namespace nerith_rt::inline skinning
