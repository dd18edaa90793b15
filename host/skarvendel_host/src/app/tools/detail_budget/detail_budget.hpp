#pragma once
// The render budget report's lines for the environment's detail: with every render budget report
// ("--rt-perf" or "--profile"), at INFO under the performance log,
//   model-lod-budget managed_models=.. reduced_models=.. selected_triangles=..     (the model levels')
//   detail-budget relief_patches=.. .. grass_sites=.. grass_clumps=.. .. local_fog_steps=..
//     relief_rt_instances=.. decor_rt_instances=.. grass_rt_instances=..
// the first when the model levels' statistics exist, the second when the relief's, the grass's and the
// atmosphere's all do. Its last three count the relief's, the dungeon decor's and the grass's meshes
// that carry a ray-traced mesh (the relief's and the decor's as the static proxies give them, the
// grass's silhouettes as the grass gives them), which the ray-traced scene takes in.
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

// The relief's, the decor's and the grass's meshes in the ray-traced scene.
struct TracedDetail {
  std::uint64_t relief = 0, decor = 0, grass = 0;
  friend bool operator==(const TracedDetail&, const TracedDetail&) = default;
};
TracedDetail traced_detail(ecs::World& world);

std::string model_lod_budget_line(const v2a_env_art::ModelLodSceneStats& models);
std::string detail_budget_line(const v2a_env::terrain::ReliefSceneStats& relief,
                               const v2a_env_art::GrassSceneStats& grass,
                               const atmosphere::AtmosphereSceneStats& atmosphere, const TracedDetail& traced);

// Writes the lines once for each render budget report, in its frame.
void report_detail_budgets(ecs::World& world);

// Adds the report after the render budget report; nothing without the performance reports.
struct DetailBudgetPlugin : engine::NamedPlugin<DetailBudgetPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::detail_budget::DetailBudgetPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::detail_budget
