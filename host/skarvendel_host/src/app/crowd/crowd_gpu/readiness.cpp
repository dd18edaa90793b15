/*
 * Judges in each render run whether the renderer has what it needs to draw the probes, and
 * publishes the verdicts for the main world. add_crowd_readiness sets up the resources and the
 * order: extract_probes brings the probes over, fill_readiness_tables runs once the renderer has
 * queued its work, and render_readiness compares the two through judge_probes. One Verdict per
 * probe walks its parts over the cameras and shadow views. The observation table is rebuilt under
 * its lock, so a reader that takes the lock does not meet a half-built run.
 */
#include "app/crowd/crowd_gpu/readiness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/crowd/crowd_gpu/probe_extraction.hpp"
#include "app/crowd/crowd_gpu/readiness_tables.hpp"
#include "engine/render/render.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu {

namespace {

const char* state_name(ProbeState s) {
  switch (s) {
    case ProbeState::Ready: return "Ready";
    case ProbeState::Failed: return "Failed";
    default: return "Pending";
  }
}

std::string entity_text(ecs::Entity e) { return fmt::format("{}v{}", e.index(), e.generation()); }

// Needs the list in ascending order of bits, the order the comparison uses; in an unsorted list a
// present entity could be missed.
bool contains_entity(const std::vector<ecs::Entity>& sorted, ecs::Entity e) {
  return std::binary_search(sorted.begin(), sorted.end(), e,
                            [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
}

template <class C, class V>
bool has(const C& items, const V& v) {
  return std::find(items.begin(), items.end(), v) != items.end();
}

// The judgement of one probe, with the run's counters.
class Verdict {
 public:
  // A verdict can only get worse, from Ready to Pending to Failed. Nothing lifts it again, so one
  // gap in one view holds back the whole probe.
  Verdict(const ReadinessTables& t, ReadinessCounters& c, ProbeState initial) : t_(t), c_(c), state_(initial) {}
  ProbeState state() const { return state_; }

  // The gap is counted even when the probe has already failed, but Failed is not softened to
  // Pending.
  void miss(std::uint64_t ReadinessCounters::*counter) {
    ++(c_.*counter);
    if (state_ != ProbeState::Failed) state_ = ProbeState::Pending;
  }

  void pipeline(std::uint32_t id) {
    if (state_ == ProbeState::Failed) return;
    // An id past the end of the table, such as 12 with 10 pipelines, is taken as Queued, so the
    // probe waits and nothing is read out of bounds.
    const PipelineStatus s = id < t_.pipelines.size() ? t_.pipelines[id] : PipelineStatus::Queued;
    switch (s) {
      case PipelineStatus::Created: break;
      case PipelineStatus::ProcessingFailed:
      case PipelineStatus::ModuleCreationFailed: state_ = ProbeState::Failed; break;
      default: state_ = ProbeState::Pending; break;
    }
  }

  // The pipeline of `part` in the view's table, or a miss in `counter`.
  void pipeline_in(const ReadinessTables::ViewPipelines& table, const ViewIdentity& view, ecs::Entity part,
                   std::uint64_t ReadinessCounters::*counter) {
    auto v = table.find(view);
    if (v == table.end()) return miss(counter);
    auto p = v->second.find(part.bits);
    if (p == v->second.end()) return miss(counter);
    pipeline(p->second);
  }

  void check_part(const ProbePart& part) {
    resources(part);
    for (const CameraViewInfo& view : t_.cameras) {
      // A camera that does not list the part is a miss, not a skip: the part must be visible in
      // every camera before the probe can be Ready.
      if (!view.mesh_visible || !contains_entity(*view.mesh_visible, part.main_entity)) {
        miss(&ReadinessCounters::missing_main);
        continue;
      }
      pipeline_in(t_.main_pipelines, view.id, part.main_entity, &ReadinessCounters::missing_main);
      if (view.prepass && part.prepass)
        pipeline_in(t_.prepass_pipelines, view.id, part.main_entity, &ReadinessCounters::missing_prepass);
    }
    if (!part.casts_shadows) return;
    for (const ShadowViewInfo& view : t_.shadow_views) shadow(part, view);
  }

 private:
  // The tests form a chain with at most one miss per part. The instance must point to the probe's
  // material, the prepared form of that material must be among the bind groups of its type, and
  // pose buffer and mesh must be there.
  void resources(const ProbePart& part) {
    auto instance = t_.material_instances.find(part.main_entity.bits);
    bool ok = instance != t_.material_instances.end() && instance->second == part.material;
    if (ok) {
      auto prepared = t_.prepared_materials.find(part.material);
      auto groups = t_.bind_groups.find(part.material.type);
      ok = prepared != t_.prepared_materials.end() && groups != t_.bind_groups.end() &&
           has(groups->second, prepared->second);
    }
    ok = ok && t_.shader_buffers.contains(part.pose_buffer) && t_.meshes.contains(part.mesh);
    if (!ok) miss(&ReadinessCounters::missing_resources);
  }

  void shadow(const ProbePart& part, const ShadowViewInfo& view) {
    // A view without a shadow phase asks nothing of the part, and neither does a light whose entry
    // is false. A light absent from its map is a miss.
    if (!has(t_.shadow_phases, view.id)) return;
    const auto& lights = view.kind == ShadowLightKind::Directional ? t_.directional_lights : t_.point_spot_lights;
    auto light = lights.find(view.light.bits);
    if (light == lights.end()) return miss(&ReadinessCounters::missing_shadow);
    if (!light->second) return;
    ViewIdentity key = view.id;
    // The visibility lists of point and spot lights are looked up without the optional part of the
    // identity: a point view with face 4 looks under face 4, a spot view under 0. The pipeline
    // lookup below uses the full view.id again.
    if (view.kind != ShadowLightKind::Directional)
      key = ViewIdentity{view.id.main, std::nullopt, view.kind == ShadowLightKind::Point ? view.face : 0u};
    auto lists = t_.light_visible.find(view.light.bits);
    if (lists == t_.light_visible.end()) return miss(&ReadinessCounters::missing_shadow);
    auto list = lists->second.find(key);
    if (list == lists->second.end() || !list->second || !contains_entity(*list->second, part.main_entity))
      return miss(&ReadinessCounters::missing_shadow);
    pipeline_in(t_.shadow_pipelines, view.id, part.main_entity, &ReadinessCounters::missing_shadow);
  }

  const ReadinessTables& t_;
  ReadinessCounters& c_;
  ProbeState state_;
};

// The run with the table's lock held.
std::optional<ReadinessCounters> judge_locked(const ReadinessTables& tables, const ExtractedProbes& probes,
                                              impostor::ObservationTable& table, ReadinessState& state,
                                              impostor::Clock::time_point now, bool diagnostics);

}  // namespace

std::optional<ReadinessCounters> judge_probes(const ReadinessTables& tables, const ExtractedProbes& probes,
                                              impostor::ObservationTable& table, ReadinessState& state,
                                              impostor::Clock::time_point now, bool diagnostics) {
  std::lock_guard guard(table.lock);
  // A poisoned table is left untouched: later runs give nullopt, and probe_gate_reason answers
  // gate_lock.
  if (table.poisoned) return std::nullopt;
  try {
    return judge_locked(tables, probes, table, state, now, diagnostics);
  } catch (...) {
    // A half-built table must not be read as a verdict.
    table.poisoned = true;
    throw;
  }
}

namespace {

std::optional<ReadinessCounters> judge_locked(const ReadinessTables& tables, const ExtractedProbes& probes,
                                              impostor::ObservationTable& table, ReadinessState& state,
                                              impostor::Clock::time_point now, bool diagnostics) {
  // Only this run's probes are written back, so a probe that is gone loses its observation; the
  // old records serve just to spot changes for the log. The assignment is needed because a
  // moved-from map has no specified content.
  auto previous = std::move(table.records);
  table.records = {};

  // The views' pipeline keys, stable when this run's and the last run's are there and equal.
  std::optional<std::unordered_map<ViewIdentity, std::uint64_t, ViewIdentityHash>> keys;
  keys.emplace();
  // One camera without a key voids the whole set, as does having no cameras; either makes this run
  // and the next one unstable.
  for (const CameraViewInfo& view : tables.cameras) {
    auto k = tables.view_keys.find(view.id);
    if (k == tables.view_keys.end()) {
      keys.reset();
      break;
    }
    (*keys)[view.id] = k->second;
  }
  if (keys && keys->empty()) keys.reset();
  // Ready takes two runs with equal keys. With nothing stored before, the keys 5, 5, 7, 7 for one
  // view give unstable, stable, unstable, stable. The store below must follow this comparison, or
  // a run would be compared with itself.
  const bool stable = keys && state.view_keys && *keys == *state.view_keys;
  state.view_keys = std::move(keys);

  auto log = module_logger(kReadinessLog);
  std::uint64_t prepass_cameras = 0;
  for (const CameraViewInfo& view : tables.cameras) prepass_cameras += view.prepass ? 1 : 0;

  ReadinessCounters counters;
  for (const ProbeRecord& probe : probes.records) {
    // A probe without parts, or a run without cameras, would meet no miss below, so the start
    // value has to keep it from coming out Ready.
    const bool can_be_ready = !probe.parts.empty() && probe.complete && !tables.cameras.empty() && stable;
    Verdict verdict(tables, counters, can_be_ready ? ProbeState::Ready : ProbeState::Pending);
    if (probe.parts.empty()) ++counters.empty;
    for (const ProbePart& part : probe.parts) verdict.check_part(part);

    const ProbeState s = verdict.state();
    auto old = previous.find(probe.entity.bits);
    if ((old == previous.end() || old->second.token != probe.generation ||
         old->second.status != static_cast<std::uint8_t>(s)) &&
        log->should_log(spdlog::level::info))
      log->info("GPU crowd probe {}: {}; parts={}, cameras={}, prepass_cameras={}, shadow_views={}",
                entity_text(probe.entity), state_name(s), probe.parts.size(), tables.cameras.size(), prepass_cameras,
                tables.shadow_views.size());
    // Written in every run, changed or not: the time is the heartbeat that probe_gate_reason
    // checks.
    table.records[probe.entity.bits] = impostor::Observation{now, probe.generation, static_cast<std::uint8_t>(s)};
  }

  // The counters logged here are this run's alone, not sums over the two seconds.
  if (diagnostics && (!state.summary_at || now - *state.summary_at >= std::chrono::seconds(2))) {
    state.summary_at = now;
    std::uint64_t active = 0;
    for (const ShadowViewInfo& view : tables.shadow_views) active += has(tables.shadow_phases, view.id) ? 1 : 0;
    if (log->should_log(spdlog::level::info))
      log->info(
          "GPU crowd readiness: probes={} empty={} missing_resources={} missing_main={} missing_prepass={} "
          "missing_shadow={} cameras={} shadow_views={} active_shadow_views={}",
          probes.records.size(), counters.empty, counters.missing_resources, counters.missing_main,
          counters.missing_prepass, counters.missing_shadow, tables.cameras.size(), tables.shadow_views.size(), active);
  }
  return counters;
}

}  // namespace

void render_readiness(ecs::World& render) {
  const auto started = crowd_profile_start();
  auto* shared = render.get_resource<ProbeReadiness>();
  if (!shared || !shared->table) return;
  // Used when a resource is absent, so that the run still happens: without probes the observation
  // table is emptied, and without tables there are no cameras and no probe can be Ready.
  static const ReadinessTables no_tables;
  static const ExtractedProbes no_probes;
  const auto* tables = render.get_resource<ReadinessTables>();
  const auto* probes = render.get_resource<ExtractedProbes>();
  auto& state = render.resource_mut<ReadinessState>();
  const bool diagnostics = std::getenv(kCrowdDiagnosticsVariable) != nullptr;
  if (!judge_probes(tables ? *tables : no_tables, probes ? *probes : no_probes, *shared->table, state,
                    impostor::Clock::now(), diagnostics))
    return;
  record(state.profile, "render_readiness", started);
}

void add_crowd_readiness(engine::App& app) {
  // Both worlds get a copy of this object and through it the same table, written by the render
  // world. Without a render app only the main world's copy exists, and nothing here fills it.
  ProbeReadiness readiness;
  app.world().insert_resource(readiness);
  engine::SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(readiness);
  rw.insert_resource(ExtractedProbes{});
  rw.insert_resource(ReadinessState{});
  // The PBR renderer records what it queued while this resource is there.
  rw.insert_resource(engine::PbrDrawRecords{});
  rw.schedules()
      .entry(engine::ExtractSchedule)
      .add_systems(ecs::system(&extract_probes, "skarvendel_host::app::crowd_gpu::readiness::extract_probes"));
  auto& render = rw.schedules().entry(engine::Render);
  render.add_systems(
      ecs::system(&fill_readiness_tables, "skarvendel_host::app::crowd_gpu::readiness::fill_readiness_tables")
          .after(engine::RenderSet::Queue)
          .after(engine::RenderSet::PrepareBindGroups));
  // Must follow fill_readiness_tables in the same run; placed before it, the judgement would meet
  // the tables of the run before.
  render.add_systems(ecs::system(&render_readiness, "skarvendel_host::app::crowd_gpu::readiness::render_readiness")
                         .after(engine::RenderSet::Queue)
                         .after(engine::RenderSet::PrepareBindGroups)
                         .after(&fill_readiness_tables));
}

}  // namespace skarvendel_host::app::crowd_gpu
