/*
 * Collects frame times while a level is really being shown and logs their mean, median and 95th
 * percentile once 2 seconds are full. `update_raytrace_perf` reads the frame's state from the
 * world into a plain input, and `step_perf_window` decides from it and the kept `PerfWindow`
 * whether the frame is sampled, discarded or completes a window. The core timings and GPU waits
 * pile up elsewhere and are emptied here on discarded frames as well as on reports, so they cover
 * about the same frames as the frame times. Occlusion events must be gathered before the update
 * runs, since it consumes them.
 */
#include "app/tracing/raytrace/perf_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <tuple>

#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"
#include "nerith_rt/skinning.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

std::string_view visibility_name(std::uint8_t v) {
  // Any other value, `kPerfUndecided` included, reads as "visible".
  return v == kPerfOccluded ? "occluded" : v == kPerfOffscreen ? "offscreen" : "visible";
}

}  // namespace

// Takes the list by value because it sorts it; the caller's order is untouched.
PerfFigures perf_figures(std::vector<double> samples) {
  if (samples.empty()) return {};
  // `std::strong_order` ranks NaN too. A plain less-than would not be a valid ordering with a NaN
  // in the list, and `std::sort` needs one.
  std::sort(samples.begin(), samples.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  double sum = 0;
  for (const double s : samples) sum += s;
  const std::size_t n = samples.size();
  // The median's rank is n / 2 and the 95th percentile's (n - 1) x 0.95; on few samples the second falls
  // below the first (n = 2 gives ranks 1 and 0), so it never takes a rank under the median's.
  const std::size_t median = n / 2;
  const auto p95 = std::max(median, static_cast<std::size_t>(std::floor(static_cast<double>(n - 1) * 0.95)));
  // For an even count the median is the upper of the two middle values, not their average: 1, 2,
  // 3, 4 gives a mean of 2.5 and rank 2, so p50 is 3, and p95 takes the same rank. For 100 samples
  // the ranks are 50 and 94.
  return {sum / static_cast<double>(n), samples[median], samples[p95]};
}

// Touches only `w` and reads only `in`, so it can be run without a world. The order matters:
// visibility depends on the updated occlusion, and both kinds of restart must set `settle` before
// the frame is considered for sampling.
PerfStep step_perf_window(PerfWindow& w, const PerfFrameInput& in) {
  PerfStep out;
  // 1. Occlusion of the live primary windows.
  const auto primary = [&](std::uint64_t e) {
    return std::any_of(in.primary_windows.begin(), in.primary_windows.end(),
                       [&](const auto& p) { return p.first == e; });
  };
  // Copied before the events are applied, to compare the net result: a window covered and
  // uncovered within one frame counts as no change.
  const std::set<std::uint64_t> before = w.occluded;
  for (const auto& [e, occluded] : in.occlusion_events) {
    if (!primary(e)) continue;
    if (occluded)
      w.occluded.insert(e);
    else
      w.occluded.erase(e);
  }
  const bool occlusion_changed = w.occluded != before;
  // Done after the comparison, so forgetting a window that is gone does not itself count as an
  // occlusion change. Otherwise a closed window would restart the sampling even if another stays
  // visible.
  std::erase_if(w.occluded, [&](std::uint64_t e) { return !primary(e); });
  // 2. Visibility.
  std::uint8_t visibility = kPerfOccluded;
  // Offscreen output ignores the windows altogether. Otherwise one visible, uncovered primary
  // window is enough, and with no primary window the state stays occluded.
  if (in.offscreen) {
    visibility = kPerfOffscreen;
  } else {
    for (const auto& [e, visible] : in.primary_windows)
      if (visible && !w.occluded.contains(e)) visibility = kPerfVisible;
  }
  // 3. A visibility change restarts the window and is told.
  if (visibility != w.visibility || occlusion_changed) {
    // Also runs on the very first frame, because the kept visibility starts as `kPerfUndecided`,
    // which no frame produces.
    w.frames.clear();
    w.seconds = 0;
    w.visibility = visibility;
    w.settle = 2;
    out.visibility_line = fmt::format("rt-perf visibility={} occluded={} sampling={}", visibility_name(visibility),
                                      visibility == kPerfOccluded ? "true" : "false",
                                      visibility == kPerfOccluded ? "suspended" : "settling");
  }
  // 4. A configuration change restarts it silently.
  const std::uint8_t rt = in.rt_on ? 1 : 0;
  // `w.rt` is 2 only until the first frame has passed here; from then on it is 0 or 1. A new field
  // that should restart the window must be both compared here and stored below.
  if (w.rt == 2 || in.scene_key != w.scene_key || rt != w.rt || in.quality != w.quality || in.width != w.width ||
      in.height != w.height) {
    w.frames.clear();
    w.seconds = 0;
    w.scene_key = in.scene_key;
    w.rt = rt;
    w.quality = in.quality;
    w.width = in.width;
    w.height = in.height;
    w.settle = 2;
  }
  // 5. Sampling.
  const bool measured = in.scene_key != 0 && in.in_level && visibility != kPerfOccluded;
  // The frame of the change is itself the first settling frame: `settle` goes from 2 to 1 there
  // and to 0 on the next measured frame, and the third is sampled.
  if (measured && w.settle == 0) {
    w.frames.push_back(in.delta_seconds * 1000.0);
    w.seconds += in.delta_seconds;
    // With frames of 0.25 s the eighth fills the window. The samples and seconds are not reset
    // here; the caller has to do it, or each later frame would report again.
    out.report = w.seconds >= 2.0;
    return out;
  }
  // Only measured frames count towards settling, so time spent occluded or outside a level does
  // not use it up. `settle` is above 0 here, because a measured frame with 0 has already returned,
  // so it cannot wrap.
  if (measured) --w.settle;
  // 6. What this frame gathered is not reported.
  out.discard = true;
  return out;
}

std::pair<std::string, std::string> perf_report_lines(const PerfReport& r) {
  const PerfFigures frame = perf_figures(r.frames), gpu = perf_figures(r.gpu_waits);
  // A core stage that ran reads at least the line's last place: the snapshot copy takes a few microseconds,
  // which two places in milliseconds would show as 0.00, the figure of a stage that never ran.
  const auto stage = [](const std::vector<double>& samples) {
    PerfFigures f = perf_figures(samples);
    // 0.003 ms becomes 0.01, while an exact 0 stays 0.
    for (double* v : {&f.mean, &f.p50, &f.p95})
      if (*v > 0.0) *v = std::max(*v, 0.01);
    return f;
  };
  const PerfFigures tick = stage(r.core_tick), snap = stage(r.snapshot), check = stage(r.checkpoint);
  const std::string_view visibility = visibility_name(r.visibility);
  // `occluded=false` is fixed text: `step_perf_window` takes no samples while occluded, so a full
  // window is never an occluded one.
  std::string profile = fmt::format(
      "host-profile gpu_synchronized={} core_tick_ms p50={:.2f} p95={:.2f} snapshot_ms p50={:.2f} p95={:.2f} "
      "flecs_checkpoint_ms p50={:.2f} p95={:.2f} visibility={} occluded=false",
      r.rt_perf, tick.p50, tick.p95, snap.p50, snap.p95, check.p50, check.p95, visibility);
  // An index past the table's end falls back to "low" instead of reading outside it.
  const std::string_view quality = r.quality < std::size(kQualityNames) ? kQualityNames[r.quality] : "low";
  std::string perf = fmt::format(
      "rt-perf rt={} quality={} level={} type={} res={}x{} frames={} frame_ms mean={:.2f} p50={:.2f} p95={:.2f} "
      "gpu_wait_ms mean={:.2f} p50={:.2f} p95={:.2f} monsters={} skinned_proxies={}/{} ({} verts) light_proxies={} "
      "visibility={} occluded=false",
      r.rt_on ? "on" : "off", quality, r.level, r.level_type, r.width, r.height, r.frames.size(), frame.mean, frame.p50,
      frame.p95, gpu.mean, gpu.p50, gpu.p95, r.monsters, r.skinned_proxies, r.skinned_proxies_total, r.skinned_vertices,
      r.light_proxies, visibility);
  return {std::move(profile), std::move(perf)};
}

void collect_window_occlusion(ecs::MessageReader<engine::WindowOccluded> events,
                              ecs::ResMut<PerfOcclusionEvents> gathered) {
  for (const engine::WindowOccluded& e : events.read())
    gathered.get_mut().events.emplace_back(e.window.bits, e.occluded);
}

void update_raytrace_perf(ecs::World& world) {
  if (!world.get_resource<PerfWindow>()) world.insert_resource(PerfWindow{});
  if (!world.get_resource<PerfOcclusionEvents>()) world.insert_resource(PerfOcclusionEvents{});
  const HostOptions* options = world.get_resource<HostOptions>();
  const SceneState* scene = world.get_resource<SceneState>();
  const RtConfig* rt = world.get_resource<RtConfig>();
  PerfFrameInput in;
  if (const auto* time = world.get_resource<engine::RealTime>())
    in.delta_seconds = std::chrono::duration<double>(time->delta()).count();
  // The events are moved out, and the explicit clear then guarantees an empty list, since a
  // moved-from vector is only promised to be valid. Leftover events would be applied again next
  // frame.
  in.occlusion_events = std::move(world.resource_mut<PerfOcclusionEvents>().events);
  world.resource_mut<PerfOcclusionEvents>().events.clear();
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  engine::render::detail::for_each<ecs::Entity, const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](auto item) {
        auto [e, w] = item;
        in.primary_windows.emplace_back(e.bits, w.visible);
        // With several primary windows the last one visited sets the size, while all of them count
        // for visibility.
        size = {w.resolution.physical_width, w.resolution.physical_height};
      });
  // Without a primary window, as when rendering offscreen, the configured size is used.
  if (!size && options) size = {options->window_width, options->window_height};
  in.offscreen = options && options->offscreen;
  // A key of 0 stands for no level and keeps the frame from being measured.
  in.scene_key = scene ? scene->level_revision : 0;
  in.in_level = scene && scene->in_game != 0;
  in.rt_on = rt && rt->enabled;
  in.quality = rt ? rt->quality : 0;
  if (size) std::tie(in.width, in.height) = *size;

  PerfWindow& window = world.resource_mut<PerfWindow>();
  const PerfStep step = step_perf_window(window, in);
  auto log = module_logger("skarvendel_host::app::raytrace::perf");
  if (step.visibility_line) log->info("{}", *step.visibility_line);
  CoreTimings* timings = world.get_resource_mut<CoreTimings>();
  const GpuWaitSamples* waits = world.get_resource<GpuWaitSamples>();
  // Settling and unmeasured frames empty both sources, so their timings do not leak into the next
  // window's figures.
  if (step.discard) {
    if (timings) *timings = CoreTimings{};
    if (waits) (void)waits->take();
    return;
  }
  // The window is still filling: core timings and GPU waits are left to gather alongside its
  // frames.
  if (!step.report) return;
  PerfReport report;
  // Emptying the list and the seconds starts the next window. `settle` remains 0, so it samples
  // from the next frame on without settling again.
  report.frames = std::move(window.frames);
  window.frames.clear();
  window.seconds = 0;
  if (waits) report.gpu_waits = waits->take();
  if (timings) {
    report.core_tick = std::move(timings->tick);
    report.snapshot = std::move(timings->snapshot);
    report.checkpoint = std::move(timings->checkpoint);
    *timings = CoreTimings{};
  }
  // Printed as `gpu_synchronized`; a profile run without it shows GPU waits of 0.00 when no
  // samples were added.
  report.rt_perf = options && options->rt_perf;
  report.rt_on = in.rt_on;
  report.quality = in.quality;
  report.level = scene ? scene->level_number : 0;
  report.level_type = scene ? scene->level_type : 0;
  report.visibility = window.visibility;
  report.width = in.width;
  report.height = in.height;
  // Only entities of kind 1 are counted as monsters.
  if (scene)
    report.monsters = static_cast<std::size_t>(
        std::count_if(scene->entities.begin(), scene->entities.end(), [](const HostEntity& e) { return e.kind == 1; }));
  engine::render::detail::for_each<ecs::Entity, ecs::With<RtLightProxy>>(world,
                                                                         [&](ecs::Entity) { ++report.light_proxies; });
  // The skinned meshes' proxies: those that kept or got one this frame, of the candidates, and their vertices.
  if (const auto* skins = world.get_resource<nerith_rt::SkinStats>()) {
    report.skinned_proxies = static_cast<std::uint32_t>(skins->proxy_count);
    report.skinned_proxies_total = static_cast<std::uint32_t>(skins->candidate_count);
    report.skinned_vertices = static_cast<std::uint32_t>(skins->vertex_total);
  }
  const auto [profile, perf] = perf_report_lines(report);
  log->info("{}", profile);
  log->info("{}", perf);
}

}  // namespace skarvendel_host::app::raytrace
