/*
 * Describes for the render world what each probed crowd actor needs drawn, and whether the main
 * world holds all of it. probe_records starts a record as complete and clears the flag on anything
 * found wanting, without setting it back later. The parts it can name are listed even then, so
 * judge_probes can still find a failed pipeline among them. extract_probes hands the list over in
 * place of the last one.
 */
#include "app/crowd/crowd_gpu/probe_extraction.hpp"

#include <unordered_set>
#include <variant>

#include "app/crowd/crowd_gpu/actor_passes.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "engine/asset/server.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/extract.hpp"

namespace skarvendel_host::app::crowd_gpu {

namespace {

// The passes drawn over a part that are shown: probe parts of their own, in the main pass only and casting
// no shadow (a hidden one, as a dead monster's twin, is drawn in no view and waits for nothing).
template <class M>
void add_pass(const ecs::World& main, std::optional<ecs::Entity> pass, const ProbePart& part,
              std::vector<ProbePart>& out) {
  if (!pass || !main.contains(*pass)) return;
  const auto* material = main.get<engine::MeshMaterial3d<M>>(*pass);
  const auto* shown = main.get<engine::InheritedVisibility>(*pass);
  if (!material || !shown || !shown->visible) return;
  // The pass borrows the pose buffer and mesh of its part, while material and entity are its own.
  // The final false keeps it out of the prepass check in check_part; the shadow check depends on
  // NotShadowCaster on the pass entity.
  out.push_back(ProbePart{engine::UntypedAssetId(material->handle.id()), *pass, part.pose_buffer, part.mesh,
                          !main.has<engine::NotShadowCaster>(*pass), false});
}

bool image_loaded(const engine::AssetServer& server, const std::string& path) {
  const auto handle = server.get_handle<engine::Image>(engine::AssetPath(path));
  if (!handle) return false;
  const engine::UntypedAssetId id = handle->id();
  return server.load_state(id).is_loaded() && server.recursive_dependency_load_state(id).is_loaded();
}

}  // namespace

std::vector<ProbeRecord> probe_records(ecs::World& main) {
  std::vector<ProbeRecord> out;
  const auto* server = main.get_resource<engine::AssetServer>();
  auto* registry = main.get_resource<CrowdRegistry>();
  const auto* materials = main.get_resource<engine::Assets<CrowdMaterial>>();

  using Probes =
      ecs::Query<ecs::Entity, const CrowdActor&, ecs::Opt<ecs::Children>, ecs::Opt<CrowdPrewarm>,
                 ecs::Opt<CrowdProbeCandidate>, ecs::Or<ecs::With<CrowdPrewarm>, ecs::With<CrowdProbeCandidate>>>;
  ecs::QueryState<ecs::Entity, const CrowdActor&, ecs::Opt<ecs::Children>, ecs::Opt<CrowdPrewarm>,
                  ecs::Opt<CrowdProbeCandidate>, ecs::Or<ecs::With<CrowdPrewarm>, ecs::With<CrowdProbeCandidate>>>
      qs(main);
  Probes probes(main, qs, 0, main.current_tick());
  for (auto [entity, actor, children, prewarm, candidate] : probes) {
    ProbeRecord record;
    record.entity = entity;
    record.complete = true;
    for (const auto& [name, image] : actor.overrides)
      if (!server || !image_loaded(*server, image)) {
        record.complete = false;
        break;
      }

    const CrowdReady* model = nullptr;
    if (registry)
      if (auto found = registry->models.find(actor.model); found != registry->models.end())
        model = std::get_if<CrowdReady>(&found->second);
    const std::vector<engine::Handle<CrowdMaterial>>* set = nullptr;
    if (model)
      if (auto s = model->material_sets.sets.find(actor.overrides); s != model->material_sets.sets.end())
        set = &s->second;
    const std::size_t primitives = model ? model->pending.primitives.size() : 0;

    // The distinct part indices seen. A second part with the same index fails the insert and makes
    // the record incomplete, so a duplicate cannot hide behind a matching set.
    std::unordered_set<std::uint64_t> indices;
    if (children)
      for (ecs::Entity child : *children) {
        const auto* part = main.get<CrowdPart>(child);
        if (!part) continue;
        const std::uint64_t index = part->index;
        if (!indices.insert(index).second) record.complete = false;
        if (!model || !set) record.complete = false;
        const auto* material = main.get<engine::MeshMaterial3d<CrowdMaterial>>(child);
        if (!material) {
          record.complete = false;
          continue;
        }
        if (model && set && !(index < set->size() && (*set)[index].id() == material->handle.id()))
          record.complete = false;
        // The asset itself is needed because it holds the id of the pose buffer; a part without it
        // cannot be listed.
        const CrowdMaterial* asset = materials ? materials->get(material->handle.id()) : nullptr;
        if (!asset) {
          record.complete = false;
          continue;
        }
        if (!model) continue;
        if (index >= primitives) {
          record.complete = false;
          continue;
        }
        const auto& wanted = model->pending.primitives[index].mesh;
        const auto* mesh = main.get<engine::Mesh3d>(child);
        // A differing mesh only clears the flag. The part is still listed, with the primitive's
        // mesh rather than its own.
        if (!mesh || mesh->handle.id() != wanted.id()) record.complete = false;
        record.parts.push_back(ProbePart{engine::UntypedAssetId(material->handle.id()), child,
                                         engine::UntypedAssetId(asset->extension.crowd_poses.id()),
                                         engine::UntypedAssetId(wanted.id()),
                                         !main.has<engine::NotShadowCaster>(child)});
        if (const auto* passes = main.get<CrowdPartPasses>(child)) {
          // This is a copy because add_pass appends to the same vector, and growth would leave a
          // reference to back() dangling.
          const ProbePart drawn = record.parts.back();
          add_pass<CrowdSilhouetteMaterial>(main, passes->silhouette, drawn, record.parts);
          add_pass<CrowdRimMaterial>(main, passes->rim, drawn, record.parts);
        }
      }

    if (model) {
      // With 3 primitives the indices 0, 1, 2 cover the model; 0 and 1 fail on the count, and 0,
      // 1, 3 fail at i = 2. A model with no primitives counts as covered, but judge_probes keeps a
      // probe without parts at Pending.
      bool covered = indices.size() == primitives;
      for (std::uint64_t i = 0; covered && i < primitives; ++i) covered = indices.contains(i);
      record.complete = record.complete && covered;
    } else {
      record.complete = false;
    }
    // The Or filter of the query guarantees one of the two components, so candidate is not null
    // when prewarm is.
    record.generation = prewarm ? prewarm->generation : candidate->generation;
    out.push_back(std::move(record));
  }
  return out;
}

void extract_probes(ecs::World& render) {
  auto* probes = render.get_resource_mut<ExtractedProbes>();
  if (!probes) return;
  // Cleared before the main world is looked up, so that without one no probe of an earlier frame
  // is judged again.
  probes->records.clear();
  if (ecs::World* main = engine::render::detail::extraction_main_world(render)) probes->records = probe_records(*main);
}

}  // namespace skarvendel_host::app::crowd_gpu
