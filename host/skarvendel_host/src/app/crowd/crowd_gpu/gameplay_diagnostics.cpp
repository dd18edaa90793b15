/*
 * Counts, at intervals, the monsters marked as handed to the crowd and its prewarm actors, and
 * writes the totals as one log line. The time of the last line lives in a world resource, so the
 * interval holds from run to run.
 */
#include "app/crowd/crowd_gpu/gameplay_diagnostics.hpp"

#include <cstdint>

#include "app/crowd/crowd_gpu/present.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu {

void gameplay_diagnostics(ecs::World& world) {
  const auto* scene = world.get_resource<SceneState>();
  const auto* time = world.get_resource<engine::Time>();
  auto* state = world.get_resource_mut<GameplayDiagnosticsState>();
  if (!scene || !time || !state || !scene->in_game) return;
  const double now = time->elapsed_secs_f64();
  if (now - state->last_line < 2.0) return;
  // Stored before the level test, so the two seconds also pass while info is off, and the entity
  // walks below are skipped for that interval. After a line at 2.0, a run at 3.9 returns above and
  // one at 4.0 counts again.
  state->last_line = now;
  auto log = module_logger(kGameplayLog);
  if (!log->should_log(spdlog::level::info)) return;
  std::uint64_t active = 0, prewarms = 0, parked = 0;
  engine::render::detail::for_each<const entities::GpuCrowdActive&>(world,
                                                                    [&](const entities::GpuCrowdActive&) { ++active; });
  engine::render::detail::for_each<ecs::Entity, const CrowdPrewarm&>(world, [&](auto item) {
    auto [e, prewarm] = item;
    (void)prewarm;
    ++prewarms;
    const auto* v = world.get<engine::Visibility>(e);
    if (v && *v == engine::Visibility::Hidden) ++parked;
  });
  log->info(
      "GPU crowd gameplay: active_actors={} prewarm_probes={} parked_probes={} camera_env=0 local_env=0 irradiance=0",
      active, prewarms, parked);
}

}  // namespace skarvendel_host::app::crowd_gpu
