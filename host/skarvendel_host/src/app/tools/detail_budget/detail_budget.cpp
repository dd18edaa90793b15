#include "app/tools/detail_budget/detail_budget.hpp"

#include <fmt/format.h>

#include "log.hpp"

namespace skarvendel_host::app::detail_budget {

std::string model_lod_budget_line(const v2a_env_art::ModelLodSceneStats& models) {
  return fmt::format("model-lod-budget managed_models={} reduced_models={} selected_triangles={}", models.entities,
                     models.reduced, models.triangles);
}

std::string detail_budget_line(const v2a_env::terrain::ReliefSceneStats& relief,
                               const v2a_env_art::GrassSceneStats& grass,
                               const atmosphere::AtmosphereSceneStats& atmosphere) {
  return fmt::format(
      "detail-budget relief_patches={} relief_triangles={} relief_instances={} relief_far_instances={} "
      "grass_sites={} grass_clumps={} grass_shadow_clumps={} grass_triangles={} grass_rt_clumps={} "
      "grass_rt_triangles={} emitters={} particle_cards={} local_fog_volumes={} local_fog_steps={}",
      relief.patches, relief.triangles, relief.visible, relief.far_shown, grass.sites, grass.clumps,
      grass.shadow_clumps, grass.triangles, grass.rt_clumps, grass.rt_triangles, atmosphere.emitters,
      atmosphere.particle_cards, atmosphere.local_fog_volumes, atmosphere.local_fog_steps);
}

void report_detail_budgets(ecs::Local<std::uint64_t> seen, ecs::OptRes<raytrace::RenderBudgetReports> reports,
                           ecs::OptRes<v2a_env_art::ModelLodSceneStats> models,
                           ecs::OptRes<v2a_env::terrain::ReliefSceneStats> relief,
                           ecs::OptRes<v2a_env_art::GrassSceneStats> grass,
                           ecs::OptRes<atmosphere::AtmosphereSceneStats> atmosphere) {
  if (!reports || reports->count == *seen) return;
  *seen = reports->count;
  const auto log = module_logger(raytrace::kPerfLog);
  if (models) log->info("{}", model_lod_budget_line(*models));
  if (relief && grass && atmosphere) log->info("{}", detail_budget_line(*relief, *grass, *atmosphere));
}

void DetailBudgetPlugin::build(engine::App& app) {
  if (!app.world().contains_resource<raytrace::RenderBudgetReports>()) return;
  app.add_systems(engine::Last,
                  ecs::system(&report_detail_budgets, "skarvendel_host::app::detail_budget::report_detail_budgets")
                      .after<raytrace::RenderBudgetReport>());
}

}  // namespace skarvendel_host::app::detail_budget
