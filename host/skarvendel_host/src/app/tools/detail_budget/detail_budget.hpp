#pragma once
// The render budget report's lines for the environment's detail: with every render budget report
// ("--rt-perf" or "--profile"), at INFO under the performance log,
//   model-lod-budget managed_models=.. reduced_models=.. selected_triangles=..     (the model levels')
//   detail-budget relief_patches=.. .. grass_sites=.. grass_clumps=.. .. local_fog_steps=..
// the first when the model levels' statistics exist, the second when the relief's, the grass's and the
// atmosphere's all do.
//   app.add_plugins(DetailBudgetPlugin{});   // after the performance reports and the modules counted
#include <cstdint>
#include <string>
#include <string_view>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/look/v2a_env_art/grass_colonies.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_terrain/relief_lods.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::detail_budget {

std::string model_lod_budget_line(const v2a_env_art::ModelLodSceneStats& models);
std::string detail_budget_line(const v2a_env::terrain::ReliefSceneStats& relief,
                               const v2a_env_art::GrassSceneStats& grass,
                               const atmosphere::AtmosphereSceneStats& atmosphere);

// Writes the lines once for each render budget report, in its frame.
void report_detail_budgets(ecs::Local<std::uint64_t> seen, ecs::OptRes<raytrace::RenderBudgetReports> reports,
                           ecs::OptRes<v2a_env_art::ModelLodSceneStats> models,
                           ecs::OptRes<v2a_env::terrain::ReliefSceneStats> relief,
                           ecs::OptRes<v2a_env_art::GrassSceneStats> grass,
                           ecs::OptRes<atmosphere::AtmosphereSceneStats> atmosphere);

// Adds the report after the render budget report; nothing without the performance reports.
struct DetailBudgetPlugin : engine::NamedPlugin<DetailBudgetPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::detail_budget::DetailBudgetPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::detail_budget
