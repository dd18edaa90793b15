// The render budget report's detail lines: written with each report, after its source line, the model
// levels' line when their statistics exist and the detail line only when the relief's, the grass's and
// the atmosphere's all do; nothing without the performance reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/frame/rt_config.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_terrain/relief.hpp"
#include "app/tools/detail_budget/detail_budget.hpp"
#include "engine/engine.hpp"
#include "engine/time/time.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::detail_budget {
namespace {

struct Stats {
  bool models = true, relief = true, grass = true, atmosphere = true;
};

// An app with the performance reports (a report every 8 frames of 250 ms) and the statistics asked for.
void fill(engine::App& app, bool perf, const Stats& with) {
  app.add_plugins(engine::TimePlugin{});
  engine::ManualTimePlugin clock;
  clock.step = std::chrono::milliseconds(250);
  app.add_plugins(std::move(clock));
  HostOptions options;
  options.profile = perf;
  app.insert_resource(options);
  raytrace::add_perf_plugin(false, app);
  if (with.models) app.insert_resource(v2a_env_art::ModelLodSceneStats{.entities = 7, .reduced = 3, .triangles = 900});
  if (with.relief)
    app.insert_resource(
        v2a_env::terrain::ReliefSceneStats{.patches = 2, .visible = 5, .far_shown = 1, .triangles = 480});
  if (with.grass)
    app.insert_resource(v2a_env_art::GrassSceneStats{
        .sites = 1200, .clumps = 640, .triangles = 51200, .shadow_clumps = 128, .rt_clumps = 0, .rt_triangles = 0});
  if (with.atmosphere)
    app.insert_resource(atmosphere::AtmosphereSceneStats{
        .emitters = 4, .particle_cards = 96, .local_fog_volumes = 1, .local_fog_steps = 8});
  app.add_plugins(DetailBudgetPlugin{});
}

TEST(DetailBudget, EachReportWritesItsLinesAfterTheSourceLine) {
  LogCapture log;
  engine::App app;
  fill(app, true, {});
  for (int frame = 0; frame < 40 && log.count("source-budget") < 2; ++frame) app.update();
  ASSERT_EQ(log.count("source-budget"), 2u) << log.text();
  EXPECT_EQ(log.count("model-lod-budget managed_models=7 reduced_models=3 selected_triangles=900"), 2u) << log.text();
  EXPECT_EQ(log.count("detail-budget relief_patches=2 relief_triangles=480 relief_instances=5 relief_far_instances=1 "
                      "grass_sites=1200 grass_clumps=640 grass_shadow_clumps=128 grass_triangles=51200 "
                      "grass_rt_clumps=0 grass_rt_triangles=0 emitters=4 particle_cards=96 local_fog_volumes=1 "
                      "local_fog_steps=8 relief_rt_instances=0 decor_rt_instances=0 grass_rt_instances=0"),
            2u)
      << log.text();
  const std::string text = log.text();
  EXPECT_LT(text.find("source-budget"), text.find("model-lod-budget"));
  EXPECT_LT(text.find("model-lod-budget"), text.find("detail-budget"));
}

// The traced detail: the relief's, the decor's (anywhere under a prop's streamed root) and the grass's
// meshes with a ray-traced mesh; others, and those without one, are not counted.
TEST(DetailBudget, TheTracedSceneCountsTheReliefsTheDecorsAndTheGrasssMeshes) {
  ecs::World world;
  const auto traced = [] { return raytrace::RaytracingMesh3d{}; };
  world.spawn(v2a_env::terrain::ReliefLod{}, traced());
  world.spawn(v2a_env::terrain::ReliefLod{}, traced());
  world.spawn(v2a_env::terrain::ReliefLod{});  // not traced
  world.spawn(v2a_env_art::GrassRtProxy{}, traced());
  world.spawn(v2a_env_art::GrassRtProxy{});
  const ecs::Entity prop = world.spawn(v2a_env_art::DecorModel{});
  const ecs::Entity node = world.spawn(ecs::ChildOf{prop});
  world.spawn(ecs::ChildOf{node}, traced());
  world.spawn(ecs::ChildOf{prop}, traced());
  world.spawn(traced());  // some other mesh
  EXPECT_EQ(traced_detail(world), (TracedDetail{.relief = 2, .decor = 2, .grass = 1}));
  EXPECT_NE(detail_budget_line({}, {}, {}, traced_detail(world))
                .find("relief_rt_instances=2 decor_rt_instances=2 grass_rt_instances=1"),
            std::string::npos);
}

TEST(DetailBudget, MissingStatisticsLeaveTheirLineOut) {
  for (const Stats& with :
       {Stats{.models = false}, Stats{.relief = false}, Stats{.grass = false}, Stats{.atmosphere = false}}) {
    LogCapture log;
    engine::App app;
    fill(app, true, with);
    for (int frame = 0; frame < 40 && log.count("source-budget") < 1; ++frame) app.update();
    ASSERT_EQ(log.count("source-budget"), 1u) << log.text();
    EXPECT_EQ(log.contains("model-lod-budget"), with.models) << log.text();
    EXPECT_EQ(log.contains("detail-budget"), with.relief && with.grass && with.atmosphere) << log.text();
  }
}

TEST(DetailBudget, WithoutThePerformanceReportsNothingIsWritten) {
  LogCapture log;
  engine::App app;
  fill(app, false, {});
  for (int frame = 0; frame < 20; ++frame) app.update();
  EXPECT_FALSE(log.contains("-budget")) << log.text();
}

}  // namespace
}  // namespace skarvendel_host::app::detail_budget
