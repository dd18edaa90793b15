/*
 * Compares the portals seen this frame with those kept from the previous one and clears temporal
 * histories when a resting one has disappeared. reset_histories_on_portal_expiry gathers
 * candidates from SceneState, picks a focus and passes both to track_portals, which decides and
 * also replaces the stored list. PortalTracking is the only memory between frames, so the
 * comparison needs one call a frame.
 */
#include "app/tracing/raytrace/portal_reset.hpp"

#include <algorithm>
#include <cmath>

#include "app/world/camera/camera.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"
#include "nerith_rt/denoise.hpp"
#include "varnel/realtime/settings.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// Both limits are squared to compare without a root: an offset of (9, 0, 10) gives 181 and is
// within 196, (10, 0, 10) gives 200 and is not.
constexpr float kNearSquared = 14.0f * 14.0f;
constexpr float kStillSquared = 0.01f * 0.01f;

float distance_squared(engine::Vec3 a, engine::Vec3 b) {
  const engine::Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

bool track_portals(PortalTracking& tracking, const std::vector<std::pair<std::uint32_t, engine::Vec3>>& current,
                   engine::Vec3 focus, std::uint32_t level_generation, std::uint8_t level_type,
                   std::uint8_t level_number) {
  // Without a valid record of this same level nothing can expire, so a level change that drops
  // every portal causes no reset.
  const bool same_scene = tracking.valid && tracking.level_generation == level_generation &&
                          tracking.level_type == level_type && tracking.level_number == level_number;
  const auto tracked = [&](std::uint32_t id) -> const TrackedPortal* {
    for (const TrackedPortal& p : tracking.portals)
      if (p.id == id) return &p;
    return nullptr;
  };
  bool expired = false;
  // The search covers all of `current`, not just the near ones, so a portal that the player merely
  // walks away from is not taken for a vanished one.
  if (same_scene)
    for (const TrackedPortal& p : tracking.portals)
      if (p.stationary && distance_squared(p.position, focus) <= kNearSquared &&
          std::none_of(current.begin(), current.end(), [&](const auto& c) { return c.first == p.id; }))
        expired = true;
  std::vector<TrackedPortal> next;
  for (const auto& [id, position] : current) {
    // Written as a negated <= so that a NaN distance is skipped too.
    if (!(distance_squared(position, focus) <= kNearSquared)) continue;
    const TrackedPortal* before = same_scene ? tracked(id) : nullptr;
    // A portal first seen counts as stationary; one step above 0.01 between two calls clears the
    // flag for as long as it stays tracked.
    const bool stationary =
        !before || (before->stationary && distance_squared(before->position, position) <= kStillSquared);
    next.push_back({id, position, stationary});
  }
  // Replaced last, because `before` points into the old list while `next` is being built.
  tracking = {std::move(next), true, level_generation, level_type, level_number};
  return expired;
}

void reset_histories_on_portal_expiry(ecs::World& world) {
  auto& tracking = world.resource_mut<PortalTracking>();
  const auto* state = world.get_resource<RtState>();
  const auto* scene = world.get_resource<SceneState>();
  // Dropping the record here makes the first frame after a pause only record portals, never report
  // one.
  if (!state || !state->applied_on || !scene || scene->in_game == 0 || scene->level_revision == 0) {
    tracking = {};
    return;
  }
  std::vector<std::pair<std::uint32_t, engine::Vec3>> current;
  for (const HostEntity& e : scene->entities)
    if (e.kind == 5 && (e.type == 10 || e.type == 65) && std::isfinite(e.x) && std::isfinite(e.height) &&
        std::isfinite(e.z))
      current.emplace_back(e.id, engine::Vec3{e.x, e.height, e.z});
  engine::Vec3 focus = scene->anchor;
  if (const auto* f = world.get_resource<camera::CameraFocusPoint>(); f && f->valid) focus = f->point;
  // The call has already stored the new list when it returns false, so the early return loses
  // nothing.
  if (!track_portals(tracking, current, focus, scene->level_revision, scene->level_type, scene->level_number)) return;
  engine::render::detail::for_each<ecs::Mut<varnel::realtime::VarnelLighting>, ecs::With<camera::MainCamera>>(
      world, [](auto lighting) {
        auto l = lighting.get();
        l.reset = true;
        lighting.set_if_neq(l);
      });
  // The denoiser and anti-aliasing are reset only on a main camera that also carries the
  // ray-traced lighting.
  engine::render::detail::for_each<ecs::Mut<nerith_rt::VarnelDenoiser>, ecs::With<camera::MainCamera>,
                                   ecs::With<varnel::realtime::VarnelLighting>>(world, [](auto denoiser) {
    auto d = denoiser.get();
    d.reset = true;
    denoiser.set_if_neq(d);
  });
  engine::render::detail::for_each<ecs::Mut<engine::TemporalAntiAliasing>, ecs::With<camera::MainCamera>,
                                   ecs::With<varnel::realtime::VarnelLighting>>(world, [](auto taa) {
    auto t = taa.get();
    t.reset = true;
    taa.set_if_neq(t);
  });
  module_logger("skarvendel_host::app::raytrace")->info("RT histories reset after nearby stationary portal expiry");
}

}  // namespace skarvendel_host::app::raytrace
