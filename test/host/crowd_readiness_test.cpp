// The GPU crowd's readiness judgement over the render world's tables: the verdict and the counters of
// each miss, view keys that must hold still for two runs, pipeline states, shadow views, the probe and
// summary lines, and a poisoned table left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/crowd/crowd_gpu/readiness.hpp"
#include "engine/asset/handle.hpp"
#include "engine/mesh/mesh.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

using impostor::Clock;
using namespace std::chrono_literals;

// Empty types that serve only to give the asset ids distinct type keys.
struct MaterialType {};
struct BufferType {};

engine::UntypedAssetId asset(ecs::detail::TypeKey type, std::uint32_t index) {
  return engine::UntypedAssetId(type, engine::AssetIndex{index, 0});
}

// The low 32 bits are the index and the high 32 the generation, so this entity is logged as 7v1,
// and a plain Entity{9} as 9v0.
const ecs::Entity kProbe{7 | (std::uint64_t{1} << 32)};
const ecs::Entity kPart{8}, kCamera{20}, kLight{30};
// A view is named by the entity it belongs to, the camera it is drawn for (none for a camera's own
// view) and the cascade or cube face.
const ViewIdentity kView{kCamera, std::nullopt, 0};
const ViewIdentity kShadowView{kLight, kCamera, 0};  // a directional light's cascade 0 for the camera
const ecs::detail::TypeKey kMaterialType = ecs::detail::type_key<MaterialType>();

// One part with everything in place for one camera (with a prepass) and one shadow view; pipelines 0 to 2
// created.
struct Scene {
  ReadinessTables tables;
  ProbeRecord probe;
  Scene() {
    ProbePart part{asset(kMaterialType, 1), kPart, asset(ecs::detail::type_key<BufferType>(), 2),
                   asset(ecs::detail::type_key<engine::Mesh>(), 3), true};
    // The 5 is the probe's generation; the tests must ask the table for the same number to see its
    // verdict.
    probe = ProbeRecord{{part}, kProbe, 5, true};
    auto& t = tables;
    t.pipelines = {PipelineStatus::Created, PipelineStatus::Created, PipelineStatus::Created};
    // The values here and in the next two tables are indices into pipelines: 0 main, 1 prepass, 2
    // shadow. A case can therefore hold up or fail a single pass by changing one status.
    t.main_pipelines[kView][kPart.bits] = 0;
    t.prepass_pipelines[kView][kPart.bits] = 1;
    t.shadow_pipelines[kShadowView][kPart.bits] = 2;
    t.material_instances[kPart.bits] = part.material;
    // The 4 ties two tables together: the material is prepared under that number, and the bind
    // groups of its type must contain it. A case that leaves only 3 there counts as a missing
    // resource.
    t.prepared_materials[part.material] = 4;
    t.bind_groups[kMaterialType] = {4};
    t.shader_buffers = {part.pose_buffer};
    t.meshes = {part.mesh};
    // The visible list is optional: an absent list and an empty one are different inputs, and both
    // count as a missing main pass.
    t.cameras = {CameraViewInfo{kView, std::vector<ecs::Entity>{kPart}, true}};
    t.shadow_views = {ShadowViewInfo{kShadowView, ShadowLightKind::Directional, kLight, 0}};
    t.directional_lights[kLight.bits] = true;
    t.light_visible[kLight.bits][kShadowView] = std::vector<ecs::Entity>{kPart};
    t.shadow_phases = {kShadowView};
    // The number has no meaning of its own; what matters is whether it is the same from one run to
    // the next.
    t.view_keys[kView] = 99;
  }
};

// Reads the verdict back through the table's own reader. Pending is also its answer for another
// generation, a record 0.5 s old or a poisoned table, so Pending alone does not prove that a run
// stored it.
ProbeState stored(impostor::ObservationTable& table, ecs::Entity e, std::uint64_t generation, Clock::time_point now) {
  return impostor::probe_state_if_fresh(table, e, generation, now);
}

TEST(CrowdReadiness, EachMissCountsAndDecidesTheVerdict) {
  struct Case {
    const char* name;
    // Applied to a fresh Scene, so each case states only how it departs from the one where
    // everything is in place.
    std::function<void(Scene&)> change;
    // The verdict after the second run, since the first cannot reach Ready.
    ProbeState state;
    ReadinessCounters counters;
  };
  const Case cases[] = {
      {"everything in place", [](Scene&) {}, ProbeState::Ready, {}},
      {"no parts", [](Scene& s) { s.probe.parts.clear(); }, ProbeState::Pending, {.empty = 1}},
      {"incomplete though every check passes", [](Scene& s) { s.probe.complete = false; }, ProbeState::Pending, {}},
      {"no camera view", [](Scene& s) { s.tables.cameras.clear(); }, ProbeState::Pending, {}},
      {"a camera without a view key", [](Scene& s) { s.tables.view_keys.clear(); }, ProbeState::Pending, {}},
      {"another material on the part",
       [](Scene& s) { s.tables.material_instances[kPart.bits] = asset(kMaterialType, 9); },
       ProbeState::Pending,
       {.missing_resources = 1}},
      {"material bind group not prepared",
       [](Scene& s) { s.tables.bind_groups[kMaterialType] = {3}; },
       ProbeState::Pending,
       {.missing_resources = 1}},
      {"pose buffer not prepared",
       [](Scene& s) { s.tables.shader_buffers.clear(); },
       ProbeState::Pending,
       {.missing_resources = 1}},
      {"mesh not prepared", [](Scene& s) { s.tables.meshes.clear(); }, ProbeState::Pending, {.missing_resources = 1}},
      {"not visible: the prepass is not looked at",
       [](Scene& s) {
         s.tables.cameras[0].mesh_visible = std::vector<ecs::Entity>{};
         // Removed as well to show the order of the checks: a part that is not visible ends the
         // camera's checks at the main pass, so missing_prepass stays 0.
         s.tables.prepass_pipelines.clear();
       },
       ProbeState::Pending,
       {.missing_main = 1}},
      {"no mesh visibility class",
       [](Scene& s) { s.tables.cameras[0].mesh_visible.reset(); },
       ProbeState::Pending,
       {.missing_main = 1}},
      {"no main pipeline", [](Scene& s) { s.tables.main_pipelines.clear(); }, ProbeState::Pending, {.missing_main = 1}},
      {"no prepass pipeline",
       [](Scene& s) { s.tables.prepass_pipelines.clear(); },
       ProbeState::Pending,
       {.missing_prepass = 1}},
      {"no prepass marker: the prepass table is not needed",
       [](Scene& s) {
         // The camera's switch and the part's own, used in the next case, each lift the need for a
         // prepass pipeline by themselves.
         s.tables.cameras[0].prepass = false;
         s.tables.prepass_pipelines.clear();
       },
       ProbeState::Ready,
       {}},
      {"a pass drawn in no prepass: its prepass table is not needed",
       [](Scene& s) {
         s.probe.parts[0].prepass = false;
         s.tables.prepass_pipelines.clear();
       },
       ProbeState::Ready,
       {}},
      {"a pass drawn in no prepass still needs its main pipeline",
       [](Scene& s) {
         s.probe.parts[0].prepass = false;
         // The pipeline has its entry in the table but is not finished, so the verdict waits while
         // no counter rises: the counters count absent entries, not work under way.
         s.tables.pipelines[0] = PipelineStatus::Creating;
       },
       ProbeState::Pending,
       {}},
      {"shader processing failed, later checks pass",
       [](Scene& s) { s.tables.pipelines[0] = PipelineStatus::ProcessingFailed; },
       ProbeState::Failed,
       {}},
      {"failed and a later miss stays failed",
       [](Scene& s) {
         s.tables.pipelines[0] = PipelineStatus::ModuleCreationFailed;
         // Failed outranks the later miss, but the checks go on after the failure, so
         // missing_prepass is still counted.
         s.tables.prepass_pipelines.clear();
       },
       ProbeState::Failed,
       {.missing_prepass = 1}},
      {"shader not loaded yet",
       [](Scene& s) { s.tables.pipelines[1] = PipelineStatus::ShaderNotLoaded; },
       ProbeState::Pending,
       {}},
      {"import not yet available",
       [](Scene& s) { s.tables.pipelines[2] = PipelineStatus::ImportNotAvailable; },
       ProbeState::Pending,
       {}},
      {"pipeline being created",
       [](Scene& s) { s.tables.pipelines[0] = PipelineStatus::Creating; },
       ProbeState::Pending,
       {}},
      {"pipeline id beyond the cache",
       [](Scene& s) { s.tables.main_pipelines[kView][kPart.bits] = 40; },
       ProbeState::Pending,
       {}},
      {"shadow view whose light is gone",
       [](Scene& s) { s.tables.directional_lights.clear(); },
       ProbeState::Pending,
       {.missing_shadow = 1}},
      {"shadow view of a light with shadows off",
       [](Scene& s) {
         // A light that is present with shadows off drops its view from the judgement, which is
         // why the missing shadow pipelines do no harm. A light absent from the table counts as
         // missing_shadow instead.
         s.tables.directional_lights[kLight.bits] = false;
         s.tables.shadow_pipelines.clear();
       },
       ProbeState::Ready,
       {}},
      {"shadow view without a shadow phase",
       [](Scene& s) {
         s.tables.shadow_phases.clear();
         // On its own this would count as missing_shadow, as in the case of the light that is
         // gone. Ready here shows that a view without a phase is skipped before its light is
         // looked up.
         s.tables.directional_lights.clear();
       },
       ProbeState::Ready,
       {}},
      {"not a shadow caster",
       [](Scene& s) {
         s.probe.parts[0].casts_shadows = false;
         // The missing light would hold up a caster; a part that casts no shadows needs nothing
         // from the shadow views.
         s.tables.directional_lights.clear();
       },
       ProbeState::Ready,
       {}},
      {"part not visible to the light",
       [](Scene& s) { s.tables.light_visible[kLight.bits][kShadowView]->clear(); },
       ProbeState::Pending,
       {.missing_shadow = 1}},
      {"no shadow pipeline",
       [](Scene& s) { s.tables.shadow_pipelines.clear(); },
       ProbeState::Pending,
       {.missing_shadow = 1}},
      {"point light face found by its own key",
       [](Scene& s) {
         const ViewIdentity face{kLight, kCamera, 3};
         s.tables.shadow_views = {ShadowViewInfo{face, ShadowLightKind::Point, kLight, 3}};
         s.tables.directional_lights.clear();
         s.tables.point_spot_lights[kLight.bits] = true;
         // A point light's visible lists are keyed by light and face without the camera, while its
         // phase and pipelines below use the full key with the camera. For the directional light,
         // the full key serves in all three tables.
         s.tables.light_visible[kLight.bits] = {
             {ViewIdentity{kLight, std::nullopt, 3}, std::vector<ecs::Entity>{kPart}}};
         s.tables.shadow_phases = {face};
         s.tables.shadow_pipelines = {{face, {{kPart.bits, 2}}}};
       },
       ProbeState::Ready,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scene, table and state are new for every case, so no view keys or verdicts carry over from
    // the one before.
    Scene s;
    c.change(s);
    impostor::ObservationTable table;
    ReadinessState state;
    const auto t0 = Clock::now();
    ExtractedProbes probes{{s.probe}};
    // This run leaves the view keys for the next to compare with. Until then a complete probe
    // stays Pending, but a failed pipeline is reported at once.
    ASSERT_TRUE(judge_probes(s.tables, probes, table, state, t0, false));
    EXPECT_EQ(stored(table, kProbe, 5, t0), c.state == ProbeState::Failed ? ProbeState::Failed : ProbeState::Pending)
        << "the first run has no earlier view keys";
    // The keys are unchanged 10 ms later, so the case's own change alone decides the verdict, and
    // the counters are those of this run only, not a sum of both.
    const auto counters = judge_probes(s.tables, probes, table, state, t0 + 10ms, false);
    ASSERT_TRUE(counters);
    EXPECT_EQ(stored(table, kProbe, 5, t0 + 10ms), c.state);
    EXPECT_EQ(counters->empty, c.counters.empty);
    EXPECT_EQ(counters->missing_resources, c.counters.missing_resources);
    EXPECT_EQ(counters->missing_main, c.counters.missing_main);
    EXPECT_EQ(counters->missing_prepass, c.counters.missing_prepass);
    EXPECT_EQ(counters->missing_shadow, c.counters.missing_shadow);
  }
}

TEST(CrowdReadiness, ViewKeysMustHoldStillForTwoRuns) {
  Scene s;
  impostor::ObservationTable table;
  ReadinessState state;
  ExtractedProbes probes{{s.probe}};
  auto t = Clock::now();
  // Each run moves the clock on by 10 ms and reads at that same moment, so a Pending here comes
  // from the keys and not from a stale record.
  auto run = [&] {
    t += 10ms;
    judge_probes(s.tables, probes, table, state, t, false);
    return stored(table, kProbe, 5, t);
  };
  EXPECT_EQ(run(), ProbeState::Pending);
  EXPECT_EQ(run(), ProbeState::Ready);
  s.tables.view_keys[kView] = 100;  // the camera's pipeline key changed
  EXPECT_EQ(run(), ProbeState::Pending);
  EXPECT_EQ(run(), ProbeState::Ready);
  s.tables.view_keys.clear();  // a view without a key
  EXPECT_EQ(run(), ProbeState::Pending);
  // The key is the same 100 as before the gap, yet the comparison is with the run just before,
  // which had none. The keys 100, none, 100, 100 give Ready, Pending, Pending, Ready.
  s.tables.view_keys[kView] = 100;
  EXPECT_EQ(run(), ProbeState::Pending) << "after a run without keys, one more run is needed";
  EXPECT_EQ(run(), ProbeState::Ready);
  EXPECT_EQ(stored(table, kProbe, 4, t), ProbeState::Pending) << "another generation does not count";
  // No run happens in between; only the reader's clock moves, and an age of exactly 500 ms is
  // already too old.
  EXPECT_EQ(stored(table, kProbe, 5, t + 500ms), ProbeState::Pending) << "a record of 0.5 s is stale";
}

TEST(CrowdReadiness, ProbeLinesOnlyOnChangeAndTheSummaryEveryTwoSeconds) {
  LogCapture log;
  Scene s;
  impostor::ObservationTable table;
  ReadinessState state;
  const auto t0 = Clock::now();
  // The second probe has no parts, so it adds to the empty counter and its line stops at parts=0.
  ExtractedProbes probes{{s.probe, ProbeRecord{{}, ecs::Entity{9}, 1, true}}};

  judge_probes(s.tables, probes, table, state, t0, true);
  EXPECT_EQ(log.count("GPU crowd probe 7v1: Pending; parts=1, cameras=1, prepass_cameras=1, shadow_views=1"), 1u);
  EXPECT_EQ(log.count("GPU crowd probe 9v0: Pending; parts=0"), 1u);
  EXPECT_EQ(log.count("GPU crowd readiness: probes=2 empty=1 missing_resources=0 missing_main=0 missing_prepass=0 "
                      "missing_shadow=0 cameras=1 shadow_views=1 active_shadow_views=1"),
            1u);

  // The second run finds the keys of the first and reaches Ready, although 1.99 s lie between
  // them: runs are compared, not times.
  judge_probes(s.tables, probes, table, state, t0 + 1990ms, true);
  EXPECT_EQ(log.count("GPU crowd probe 7v1: Ready"), 1u) << "the state changed";
  EXPECT_EQ(log.count("GPU crowd probe 9v0"), 1u) << "nothing changed";
  EXPECT_EQ(log.count("GPU crowd readiness:"), 1u) << "1.99 s is not 2 whole seconds";

  // Only the generation changes while the keys hold still, so the probe is Ready at once, and the
  // line is written again although the state is the same.
  probes.records[0].generation = 6;
  judge_probes(s.tables, probes, table, state, t0 + 2s, true);
  EXPECT_EQ(log.count("GPU crowd probe 7v1: Ready"), 2u) << "the generation changed";
  EXPECT_EQ(log.count("GPU crowd readiness:"), 2u);

  // The last summary was at 2 s, so one is due at 5 s and is written even with no probes at all.
  judge_probes(s.tables, ExtractedProbes{}, table, state, t0 + 5s, true);
  EXPECT_TRUE(table.records.empty()) << "probes that were not extracted leave the table";
  // Both probes in the first run, 7v1 turning Ready, and 7v1 under generation 6 make four; the
  // empty run adds none.
  EXPECT_EQ(log.count("GPU crowd probe"), 4u) << "a probe that disappears gets no line";
  EXPECT_EQ(log.count("GPU crowd readiness: probes=0 empty=0 missing_resources=0 missing_main=0 missing_prepass=0 "
                      "missing_shadow=0"),
            1u);

  // Four seconds after the last summary another would be due, so the count staying at 3 is the
  // switch's doing.
  judge_probes(s.tables, probes, table, state, t0 + 9s, false);
  EXPECT_EQ(log.count("GPU crowd readiness:"), 3u) << "no summary without the diagnostics switch";
}

TEST(CrowdReadiness, APoisonedTableIsLeftAlone) {
  Scene s;
  impostor::ObservationTable table;
  ReadinessState state;
  const auto t0 = Clock::now();
  // A record of this moment and of the generation asked for below, so neither age nor generation
  // explains the Pending read at the end.
  table.records[kProbe.bits] = impostor::Observation{t0, 5, 1};
  table.poisoned = true;
  // The refusal is an empty result rather than zeroed counters, and it comes before either the
  // table or the view key snapshot is touched.
  EXPECT_FALSE(judge_probes(s.tables, ExtractedProbes{{s.probe}}, table, state, t0, true));
  EXPECT_EQ(table.records.size(), 1u);
  EXPECT_FALSE(state.view_keys) << "the view key snapshot is left as it was";
  EXPECT_EQ(stored(table, kProbe, 5, t0), ProbeState::Pending) << "readers see no verdict";
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
