/*
 * Logs how much environment detail the scene carries, once for each new render budget report. The
 * system compares the report counter with the last count it handled, and on a change formats the
 * statistics resources that exist into log lines. For the detail line it also walks the world and
 * sorts the ray-traced meshes into relief, grass and decor.
 */
#include "app/tools/detail_budget/detail_budget.hpp"

#include <fmt/format.h>

#include <optional>

#include "app/frame/rt_config.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_terrain/relief.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::detail_budget {

std::string model_lod_budget_line(const v2a_env_art::ModelLodSceneStats& models) {
  return fmt::format("model-lod-budget managed_models={} reduced_models={} selected_triangles={}", models.entities,
                     models.reduced, models.triangles);
}

TracedDetail traced_detail(ecs::World& world) {
  TracedDetail out;
  // A mesh lands in at most one bucket: relief is tested first, then grass, then decor, and a mesh
  // that matches none is not counted.
  engine::render::detail::for_each<ecs::Entity, ecs::With<raytrace::RaytracingMesh3d>>(world, [&](ecs::Entity e) {
    if (world.has<v2a_env::terrain::ReliefLod>(e)) {
      ++out.relief;
      return;
    }
    if (world.has<v2a_env_art::GrassRtProxy>(e)) {
      ++out.grass;
      return;
    }
    // A decor prop's meshes lie a few levels under its streamed root.
    std::optional<ecs::Entity> at = e;
    // The climb starts at the mesh itself and looks at no more than 32 entities, so a marker 31
    // parents up is still found and one further up is not; a missing parent ends it early.
    for (int depth = 0; at && depth < 32; ++depth) {
      if (world.has<v2a_env_art::DecorModel>(*at)) {
        ++out.decor;
        return;
      }
      const auto* parent = world.get<ecs::ChildOf>(*at);
      at = parent ? std::optional(parent->parent) : std::nullopt;
    }
  });
  return out;
}

std::string detail_budget_line(const v2a_env::terrain::ReliefSceneStats& relief,
                               const v2a_env_art::GrassSceneStats& grass,
                               const atmosphere::AtmosphereSceneStats& atmosphere, const TracedDetail& traced) {
  return fmt::format(
      "detail-budget relief_patches={} relief_triangles={} relief_instances={} relief_far_instances={} "
      "grass_sites={} grass_clumps={} grass_shadow_clumps={} grass_triangles={} grass_rt_clumps={} "
      "grass_rt_triangles={} emitters={} particle_cards={} local_fog_volumes={} local_fog_steps={} "
      "relief_rt_instances={} decor_rt_instances={} grass_rt_instances={}",
      relief.patches, relief.triangles, relief.visible, relief.far_shown, grass.sites, grass.clumps,
      grass.shadow_clumps, grass.triangles, grass.rt_clumps, grass.rt_triangles, atmosphere.emitters,
      atmosphere.particle_cards, atmosphere.local_fog_volumes, atmosphere.local_fog_steps, traced.relief, traced.decor,
      traced.grass);
}

namespace {
struct ReportsSeen {
  std::uint64_t count = 0;
};
}  // namespace

void report_detail_budgets(ecs::World& world) {
  const auto* reports = world.get_resource<raytrace::RenderBudgetReports>();
  // The counter resource is made on the first run with a count of 0, so nothing is logged until
  // the first report raises the count.
  if (!world.get_resource<ReportsSeen>()) world.insert_resource(ReportsSeen{});
  auto& seen = world.resource_mut<ReportsSeen>();
  if (!reports || reports->count == seen.count) return;
  // Stored before the statistics are looked up, so a report that comes while some are missing is
  // used up and not logged later.
  seen.count = reports->count;
  const auto log = module_logger(raytrace::kPerfLog);
  if (const auto* models = world.get_resource<v2a_env_art::ModelLodSceneStats>())
    log->info("{}", model_lod_budget_line(*models));
  const auto* relief = world.get_resource<v2a_env::terrain::ReliefSceneStats>();
  const auto* grass = world.get_resource<v2a_env_art::GrassSceneStats>();
  const auto* atmosphere = world.get_resource<atmosphere::AtmosphereSceneStats>();
  // The walk over the world runs only when all three statistics exist, so its cost falls on frames
  // that log the line.
  if (relief && grass && atmosphere)
    log->info("{}", detail_budget_line(*relief, *grass, *atmosphere, traced_detail(world)));
}

void DetailBudgetPlugin::build(engine::App& app) {
  // Checked once at build time: the plugin that inserts the report resource has to be added before
  // this one, or the system is never registered.
  if (!app.world().contains_resource<raytrace::RenderBudgetReports>()) return;
  // Ordered after the budget report so that a count raised in this frame is seen in this frame.
  app.add_systems(engine::Last,
                  ecs::system(&report_detail_budgets, "skarvendel_host::app::detail_budget::report_detail_budgets")
                      .after<raytrace::RenderBudgetReport>());
}

}  // namespace skarvendel_host::app::detail_budget
