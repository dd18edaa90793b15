#pragma once
// Whether the renderer can draw a crowd model's parts in every view without waiting: readiness probes
// (prewarm actors and probe candidates, present.hpp's CrowdPrewarm and CrowdProbeCandidate) are copied
// each frame into the render world as ExtractedProbes (probe_extraction.hpp), and render_readiness judges
// each one Pending, Ready or Failed into ProbeReadiness, the table both worlds share (the impostor
// runtime's ObservationTable: per probe entity its time, generation and state byte; readers go through
// impostor::probe_state_if_fresh).
//   judge_probes        one judgement over ReadinessTables, the render world's lookups as plain tables
//   render_readiness    the render-world system: judge_probes over the ReadinessTables resource (which
//                       readiness_tables.hpp fills from the renderer's draw records each frame; empty
//                       while nothing fills it), the probe and summary lines on
//                       app::crowd_gpu::readiness, a profile sample with SKARVENDEL_GPU_CROWD_PROFILE
//   add_crowd_readiness the shared table in both worlds, the extraction in ExtractSchedule, the renderer's
//                       draw records, and the tables' fill then render_readiness after the render
//                       world's queue and bind-group sets
// A probe is Ready only when it has parts, its extraction is complete, some camera view exists, the views'
// pipeline keys are the same as in the previous run, and every part's resources, visibility and pipelines
// are in place in every camera view and shadow view it takes part in (a camera's prepass only for those
// drawn into it). The passes drawn over the parts count as parts, so that a monster never switches to
// the crowd before the pipelines of its silhouette twin and rim pass are made.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/crowd/crowd_gpu/profile.hpp"
#include "app/crowd/impostor/view_signature.hpp"
#include "ecs/system.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline constexpr std::string_view kReadinessLog = "skarvendel_host::app::crowd_gpu::readiness";
inline constexpr const char* kCrowdDiagnosticsVariable = "SKARVENDEL_GPU_CROWD_DIAGNOSTICS";

using impostor::ProbeState;

// The table shared by the main and the render world (one handle, the same table).
struct ProbeReadiness {
  std::shared_ptr<impostor::ObservationTable> table = std::make_shared<impostor::ObservationTable>();
};

// A drawn entity of a probe: one of its parts, or one of the passes drawn over a part (actor_passes.hpp).
struct ProbePart {
  engine::UntypedAssetId material;  // the part's crowd material, or the pass's crowd form
  ecs::Entity main_entity{};        // the part or pass entity; every render-world lookup is by it
  engine::UntypedAssetId pose_buffer;
  engine::UntypedAssetId mesh;
  bool casts_shadows = true;
  bool prepass = true;  // drawn into a camera's prepass; the passes, drawn in the main pass only, are not
};

struct ProbeRecord {
  std::vector<ProbePart> parts;
  ecs::Entity entity{};
  std::uint64_t generation = 0;
  bool complete = false;
};

// Render world: this frame's probes.
struct ExtractedProbes {
  std::vector<ProbeRecord> records;
};

// A view's stable identity: its main-world entity, an auxiliary entity and a sub-view index.
struct ViewIdentity {
  ecs::Entity main{};
  std::optional<ecs::Entity> auxiliary;
  std::uint32_t subview = 0;
  friend bool operator==(const ViewIdentity&, const ViewIdentity&) = default;
};
struct ViewIdentityHash {
  std::size_t operator()(const ViewIdentity& v) const noexcept {
    return std::hash<std::uint64_t>()(v.main.bits * 0x9E3779B97F4A7C15ull ^
                                      (v.auxiliary ? v.auxiliary->bits + 1 : 0) * 31 ^ v.subview);
  }
};

enum class PipelineStatus : std::uint8_t {
  Queued,
  Creating,
  Created,
  ShaderNotLoaded,
  ImportNotAvailable,
  ProcessingFailed,
  ModuleCreationFailed,
};

struct CameraViewInfo {
  ViewIdentity id;
  std::optional<std::vector<ecs::Entity>> mesh_visible;  // the mesh class's visible list, sorted by bits
  bool prepass = false;                                  // carries a depth, normal, motion or deferred prepass
};

enum class ShadowLightKind : std::uint8_t { Directional, Point, Spot };
struct ShadowViewInfo {
  ViewIdentity id;
  ShadowLightKind kind = ShadowLightKind::Directional;
  ecs::Entity light{};
  std::uint32_t face = 0;  // a point light's cube face
};

// The render world's lookups that the judgement reads, keyed as the renderer keys them.
struct ReadinessTables {
  using EntityPipelines = std::unordered_map<std::uint64_t, std::uint32_t>;  // part entity bits to pipeline id
  using ViewPipelines = std::unordered_map<ViewIdentity, EntityPipelines, ViewIdentityHash>;
  using VisibleLists = std::unordered_map<ViewIdentity, std::optional<std::vector<ecs::Entity>>, ViewIdentityHash>;

  std::vector<PipelineStatus> pipelines;  // by pipeline id; an id past the end is still queued
  ViewPipelines main_pipelines, prepass_pipelines, shadow_pipelines;
  std::unordered_map<std::uint64_t, engine::UntypedAssetId> material_instances;  // entity bits to material
  std::unordered_map<engine::UntypedAssetId, std::uint32_t> prepared_materials;  // to its bind-group index
  // Per material type: the bind-group indices whose group exists and is prepared.
  std::unordered_map<ecs::detail::TypeKey, std::vector<std::uint32_t>> bind_groups;
  std::unordered_set<engine::UntypedAssetId> shader_buffers, meshes;  // prepared ones
  std::vector<CameraViewInfo> cameras;
  std::vector<ShadowViewInfo> shadow_views;
  std::unordered_map<std::uint64_t, bool> point_spot_lights, directional_lights;  // light bits to shadows on
  std::unordered_map<std::uint64_t, VisibleLists> light_visible;                  // light bits to its lists
  std::vector<ViewIdentity> shadow_phases;  // shadow views with a shadow render phase
  std::unordered_map<ViewIdentity, std::uint64_t, ViewIdentityHash> view_keys;
};

struct ReadinessCounters {
  std::uint64_t empty = 0, missing_resources = 0, missing_main = 0, missing_prepass = 0, missing_shadow = 0;
  friend bool operator==(const ReadinessCounters&, const ReadinessCounters&) = default;
};

// render_readiness' own state between runs.
struct ReadinessState {
  std::optional<std::unordered_map<ViewIdentity, std::uint64_t, ViewIdentityHash>> view_keys;
  std::optional<impostor::Clock::time_point> summary_at;
  CrowdCpuProfile profile;
};

// One run: rebuilds the table (left alone when poisoned, and marked poisoned when the run throws), writes the probe lines and, when
// `diagnostics`, the summary at most every 2 whole seconds. The counters of the run; none when poisoned.
std::optional<ReadinessCounters> judge_probes(const ReadinessTables& tables, const ExtractedProbes& probes,
                                              impostor::ObservationTable& table, ReadinessState& state,
                                              impostor::Clock::time_point now, bool diagnostics);

void render_readiness(ecs::World& render);

void add_crowd_readiness(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu
