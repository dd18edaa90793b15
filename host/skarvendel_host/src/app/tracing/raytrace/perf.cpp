/*
 * Counts what the renderer is asked to draw, times how long the GPU takes to finish a frame, and
 * writes the totals to the log. `PerfPlugin::build` wires it up: systems in the `Last` schedule
 * refresh the triangle inventory, log the budgets and step the frame-time window, while a system
 * in the render world waits for the GPU. The two worlds share one locked list of wait samples,
 * filled by `record_gpu_wait` and emptied through `take`. The inventory remembers triangle counts,
 * so a mesh whose data has been released can still be counted. Byte and triangle figures are
 * computed from asset data, not read back from the GPU.
 */
#include "app/tracing/raytrace/perf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "app/tracing/raytrace/perf_window.hpp"
#include "app/tracing/raytrace/view_stats.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// 64 shifted left by 20 is 67,108,864 bytes. `ImageSummaryMark::due` adds this to the last
// summarised total.
constexpr std::uint64_t kImageSummaryStep = 64ull << 20;
constexpr std::size_t kLargestImages = 20;

// A light shines when its intensity is above 0 and it is visible (a light without the flag counts as
// visible).
bool shining(float intensity, const engine::InheritedVisibility* visibility) {
  return intensity > 0 && (!visibility || visibility->get());
}

// Writes each category as its name with (image count, bytes), for example {"other": (2, 300),
// "v2a": (1, 50)}. The map is ordered, so the categories come out by name and successive log lines
// can be compared.
std::string categories_text(const std::map<std::string_view, std::pair<std::uint64_t, std::uint64_t>>& map) {
  std::string out = "{";
  for (const auto& [name, figures] : map) {
    // The text has length 1 only while it holds just the opening brace, so the first entry gets no
    // separator.
    if (out.size() > 1) out += ", ";
    out += fmt::format("\"{}\": ({}, {})", name, figures.first, figures.second);
  }
  return out + "}";
}

// Goes over the images a second time, because the caller only summed them. Without a server no
// image has a path, so each one lands in "generated" and is listed by its id.
void log_image_summary(std::uint64_t total, const engine::Assets<engine::Image>& images,
                       const engine::AssetServer* server, spdlog::logger& log) {
  struct Record {
    std::uint64_t bytes;
    std::string source;
    std::uint32_t width, height;
  };
  // The keys are views, which is sound because `image_category` returns string literals and never
  // a view into a path's text.
  std::map<std::string_view, std::pair<std::uint64_t, std::uint64_t>> categories;
  std::vector<Record> records;
  for (const auto& [id, image] : images.iter()) {
    const std::uint64_t bytes = estimate_image_bytes(*image);
    const std::optional<engine::AssetPath> path = server ? server->get_path(id) : std::nullopt;
    auto& figures = categories[image_category(path)];
    ++figures.first;
    figures.second += bytes;
    records.push_back({bytes, path ? path->to_string() : id.debug_text(), image->width(), image->height()});
  }
  log.info("image-budget-summary total_bytes={} categories={}", total, categories_text(categories));
  const std::size_t shown = std::min(records.size(), kLargestImages);
  // Only the front `shown` records are put in order, largest first; the rest stay unsorted and are
  // not read. With fewer than 20 images the whole list is sorted. Images of equal size may come
  // out in either order.
  std::partial_sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(shown), records.end(),
                    [](const Record& a, const Record& b) { return a.bytes > b.bytes; });
  for (std::size_t i = 0; i < shown; ++i)
    log.info("image-budget bytes={} size={}x{} source={}", records[i].bytes, records[i].width, records[i].height,
             records[i].source);
}

// Held in an `ecs::Local`, so the elapsed time and the image mark carry over from one run of the
// system to the next.
struct BudgetReportState {
  ReportTimer timer;
  ImageSummaryMark images;
};

void report_render_budgets(ecs::Local<BudgetReportState> state, ecs::OptRes<engine::RealTime> time,
                           ecs::OptRes<engine::Assets<engine::Mesh>> meshes, ecs::Res<MeshTriangleInventory> inventory,
                           ecs::OptRes<engine::Assets<engine::Image>> images, ecs::OptRes<engine::AssetServer> server,
                           ecs::Query<const engine::Mesh3d&, const engine::ViewVisibility&> visible,
                           ecs::Query<const RaytracingMesh3d&> traced,
                           ecs::Query<const engine::PointLight&, ecs::Opt<engine::InheritedVisibility>> points,
                           ecs::Query<const engine::SpotLight&, ecs::Opt<engine::InheritedVisibility>> spots,
                           ecs::Query<const engine::VolumetricFog&> fogs,
                           ecs::Query<const engine::FogVolume&> fog_volume_entities,
                           ecs::ResMut<RenderBudgetReports> reports) {
  // The timer advances only when there is a clock, and the frames between reports leave here
  // before any asset is walked.
  if (!time || !state->timer.advance(time->delta_secs())) return;
  // Stands in for an absent mesh store, so that `mesh_triangle_count` can still answer from the
  // inventory.
  static const engine::Assets<engine::Mesh> kNoMeshes;
  const engine::Assets<engine::Mesh>& mesh_store = meshes ? *meshes : kNoMeshes;
  std::uint64_t visible_instances = 0, visible_triangles = 0, visible_unavailable = 0;
  for (auto [mesh, view] : visible) {
    if (!view.get()) continue;
    ++visible_instances;
    // This tests whether a count is known, not whether it is above 0: a line mesh has a known
    // count of 0 and must not be tallied as unavailable. Unknown meshes are tallied apart, so the
    // triangle total covers only the known ones.
    if (auto n = mesh_triangle_count(mesh_store, *inventory, mesh.handle))
      visible_triangles += *n;
    else
      ++visible_unavailable;
  }
  std::uint64_t rt_instances = 0, rt_triangles = 0, rt_unavailable = 0;
  // Ray-traced instances are counted without looking at view visibility, so these figures can
  // exceed the visible ones.
  for (const RaytracingMesh3d& mesh : traced) {
    ++rt_instances;
    if (auto n = mesh_triangle_count(mesh_store, *inventory, mesh.handle))
      rt_triangles += *n;
    else
      ++rt_unavailable;
  }
  std::uint64_t image_total = 0;
  if (images)
    for (const auto& [id, image] : images->iter()) {
      const std::uint64_t bytes = estimate_image_bytes(*image);
      // The sum stops at the largest value instead of wrapping. Comparing against the remaining
      // room keeps the test itself from overflowing: with 10 bytes of room left, a 20-byte image
      // gives the maximum.
      image_total = bytes > std::numeric_limits<std::uint64_t>::max() - image_total
                        ? std::numeric_limits<std::uint64_t>::max()
                        : image_total + bytes;
    }
  const auto log = module_logger(kPerfLog);
  // `due` moves its mark when it returns true, so it must be called once per report and the
  // summary must follow at once. Since it sits behind the timer, a summary appears only in a frame
  // that also writes the budget lines.
  if (images && state->images.due(image_total)) log_image_summary(image_total, *images, server.get(), *log);

  std::uint64_t point_lights = 0, spot_lights = 0, shadow_sources = 0, active_points = 0, active_spots = 0;
  std::uint64_t fog_volumes = 0;
  for ([[maybe_unused]] const engine::FogVolume& v : fog_volume_entities) ++fog_volumes;
  std::uint32_t fog_steps = 0;
  for (auto [light, visibility] : points) {
    ++point_lights;
    if (!shining(light.intensity, visibility)) continue;
    ++active_points;
    // Reached only by shining lights, so a dark or hidden light with shadows enabled still counts
    // in `point_lights` but not here.
    shadow_sources += light.shadows_enabled;
  }
  for (auto [light, visibility] : spots) {
    ++spot_lights;
    if (!shining(light.intensity, visibility)) continue;
    ++active_spots;
    shadow_sources += light.shadows_enabled;
  }
  // With several fogs the highest step count is reported, and 0 when there is none.
  for (const engine::VolumetricFog& fog : fogs) fog_steps = std::max(fog_steps, fog.step_count);
  log->info(
      "scene-budget visible_mesh_instances={} visible_asset_triangles={} visible_triangle_count_unavailable={} "
      "rt_instances={} rt_asset_triangles={} rt_triangle_count_unavailable={} image_asset_bytes={} point_lights={} "
      "spot_lights={} shadow_sources={} fog_volumes={} fog_steps={} draw_calls=unavailable "
      "particle_overdraw=unavailable",
      visible_instances, visible_triangles, visible_unavailable, rt_instances, rt_triangles, rt_unavailable,
      image_total, point_lights, spot_lights, shadow_sources, fog_volumes, fog_steps);
  log->info("source-budget active_point_lights={} active_spot_lights={}", active_points, active_spots);
  // Raised after both lines are logged and only in a reporting frame, so a system ordered after
  // this one can compare it with the value it saw before.
  ++reports.get_mut().count;
}

// The render world's wait after the frame's submission ("--rt-perf").
void wait_for_gpu_after_submit(ecs::Res<GpuWaitSamples> samples, ecs::OptRes<engine::RenderDevice> device) {
  if (!device || !device->renderer) return;
  gpu::Renderer& renderer = *device->renderer;
  // The call blocks until the submitted work is done or the timeout of 500 ms has passed. The
  // lambda may hold `renderer` by reference because `record_gpu_wait` runs it before returning.
  record_gpu_wait(*samples, [&] { return renderer.wait_for_submitted(kGpuWaitTimeoutNs); });
}

}  // namespace

void record_gpu_wait(const GpuWaitSamples& samples, const std::function<bool()>& wait) {
  // The steady clock never jumps when the system time is set, so the difference cannot be
  // negative. A wait of 0.0042 s is stored as 4.2.
  const auto start = std::chrono::steady_clock::now();
  if (!wait()) return;
  samples.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0);
}

void refresh_mesh_triangle_inventory(ecs::ResMut<MeshTriangleInventory> inventory,
                                     ecs::OptRes<engine::Assets<engine::Mesh>> meshes) {
  // Without a mesh store the old counts are kept, not cleared.
  if (!meshes) return;
  refresh_triangle_inventory(inventory.get_mut(), *meshes);
}

void GpuWaitSamples::add(double ms) const {
  // Goes through `hold` for the lock. A failed allocation in `push_back` marks the list broken,
  // after which later samples are dropped silently.
  hold([&](std::vector<double>& samples) { samples.push_back(ms); });
}

std::vector<double> GpuWaitSamples::take() const {
  std::vector<double> out;
  // The samples are swapped for an empty list under the lock, so one added meanwhile by the render
  // world lands either in this batch or in the next, never in both. For a broken list the body
  // does not run and `out` stays empty.
  hold([&](std::vector<double>& samples) { out = std::exchange(samples, {}); });
  return out;
}

bool render_stats_requested(const char* value) {
  // `std::getenv` gives null for a variable that is not set.
  if (!value) return false;
  if (std::strcmp(value, "1") == 0) return true;
  // The length test comes first: it makes both characters readable and turns away longer words
  // such as "one".
  return std::strlen(value) == 2 && (value[0] == 'o' || value[0] == 'O') && (value[1] == 'n' || value[1] == 'N');
}

std::optional<std::uint64_t> mesh_data_triangles(const engine::Mesh& mesh) {
  // Topology is tested before the data, so a released line or point mesh still has a known count
  // of 0.
  if (mesh.primitive_topology() != engine::PrimitiveTopology::TriangleList) return 0;
  if (mesh.data_released()) return std::nullopt;
  // Indices go before positions because triangles share vertices: a cube with 24 positions and 36
  // indices has 12 triangles, where the positions would give 8. The division drops an incomplete
  // last triangle.
  if (const engine::Indices* indices = mesh.indices()) return indices->len() / 3;
  if (const auto* positions = mesh.attribute(engine::Mesh::ATTRIBUTE_POSITION)) return positions->len() / 3;
  return std::nullopt;
}

std::optional<std::uint64_t> mesh_triangle_count(const engine::Assets<engine::Mesh>& meshes,
                                                 const MeshTriangleInventory& inventory,
                                                 const engine::Handle<engine::Mesh>& handle) {
  const auto id = handle.id();
  // Live data wins over the inventory, which may hold an older count. A released mesh yields
  // nothing here and falls through to the lookup.
  if (const engine::Mesh* mesh = meshes.get(id))
    if (auto n = mesh_data_triangles(*mesh)) return n;
  if (auto it = inventory.counts.find(id.value); it != inventory.counts.end()) return it->second;
  return std::nullopt;
}

void refresh_triangle_inventory(MeshTriangleInventory& inventory, const engine::Assets<engine::Mesh>& meshes) {
  // Entries go only when the store drops the mesh itself. A released mesh is still in the store,
  // so its count survives.
  std::erase_if(inventory.counts,
                [&](const auto& entry) { return !meshes.contains(engine::AssetId<engine::Mesh>{entry.first}); });
  // Nothing is written for an unknown count. A mesh recorded with 1,200 triangles keeps that
  // figure after its data is released; storing 0 instead would lose it.
  for (const auto& [id, mesh] : meshes.iter())
    if (auto n = mesh_data_triangles(*mesh)) inventory.counts[id.value] = *n;
}

std::uint64_t estimate_image_bytes(const engine::Image& image) {
  std::uint64_t total = 0;
  for (std::uint32_t level = 0; level < image.mip_level_count; ++level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test on `level`. No side falls
    // below 1: at level 9 a 1024x256 image measures 2x1.
    const std::uint32_t w = std::max<std::uint32_t>(level < 32 ? image.size.width >> level : 0, 1);
    const std::uint32_t h = std::max<std::uint32_t>(level < 32 ? image.size.height >> level : 0, 1);
    // The layer count is not halved from level to level, unlike width and height.
    total += engine::level_size(image.format, w, h, image.size.depth_or_array_layers);
  }
  return total;
}

std::string_view image_category(const std::optional<engine::AssetPath>& path) {
  if (!path) return "generated";
  const std::string text = path->to_string();
  if (text.starts_with("v2a://")) return "v2a";
  if (text.starts_with("abs://")) return "absolute";
  // A path that is present but empty is treated like no path.
  return text.empty() ? "generated" : "other";
}

bool ReportTimer::advance(float delta_secs) {
  elapsed += delta_secs;
  if (elapsed < 2.0f) return false;
  // The excess over 2 s is dropped, not carried over: with frames of 0.3 s the seventh reaches 2.1
  // s, reports, and the next period starts from 0.
  elapsed = 0;
  return true;
}

bool ImageSummaryMark::due(std::uint64_t total) {
  // The mark is capped at the largest value, as a wrapped sum would make almost any total due.
  // From 0, a total of exactly 64 MiB is not due but 65 MiB is, and the next must then exceed 129
  // MiB. `last` only rises, so images that shrink and grow back cause no new summary.
  const std::uint64_t mark = last > std::numeric_limits<std::uint64_t>::max() - kImageSummaryStep
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : last + kImageSummaryStep;
  if (total <= mark) return false;
  last = total;
  return true;
}

void PerfPlugin::build(engine::App& app) {
  const auto* options = app.world().get_resource<HostOptions>();
  // The options are read once, here, so `HostOptions` must be in the world before the plugin is
  // built for its profile flag to count.
  if (!timing && !(options && options->profile)) return;
  GpuWaitSamples samples;
  app.insert_resource(samples);
  app.init_resource<CoreTimings>();
  app.init_resource<MeshTriangleInventory>();
  app.add_systems(engine::Last, ecs::system(&refresh_mesh_triangle_inventory,
                                            "skarvendel_host::app::raytrace::perf::refresh_mesh_triangle_inventory"));
  app.init_resource<RenderBudgetReports>();
  app.add_systems(engine::Last,
                  ecs::system(&report_render_budgets, "skarvendel_host::app::raytrace::perf::report_render_budgets")
                      .in_set<RenderBudgetReport>());
  app.init_resource<PerfOcclusionEvents>();
  // Chained so that this frame's occlusion events are gathered before the window is stepped with
  // them.
  app.add_systems(
      engine::Last,
      ecs::chain(
          ecs::system(&collect_window_occlusion, "skarvendel_host::app::raytrace::perf::collect_window_occlusion"),
          ecs::system(&update_raytrace_perf, "skarvendel_host::app::raytrace::perf::update_raytrace_perf")));
  if (render_stats_requested(std::getenv("SKARVENDEL_RENDER_STATS"))) add_view_stats(app);
  if (engine::SubApp* render = gpu_wait ? app.render_app() : nullptr) {
    render->world().insert_resource(samples);  // a second handle to the same list
    // The Cleanup set places the wait after the frame's submission; earlier in the schedule it
    // would not cover this frame's work.
    render->world()
        .schedules()
        .entry(engine::Render)
        .add_systems(
            ecs::system(&wait_for_gpu_after_submit, "skarvendel_host::app::raytrace::perf::wait_for_gpu_after_submit")
                .in_set(engine::RenderSet::Cleanup));
  }
}

// The plugin is added even when `flag` is false, so a profile option alone still turns the reports
// on, though without GPU waits.
void add_perf_plugin(bool flag, engine::App& app) { app.add_plugins(PerfPlugin{flag, flag}); }

}  // namespace skarvendel_host::app::raytrace
