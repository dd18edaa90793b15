#pragma once
// The host's performance reports, asked for with "--rt-perf" or "--profile". `PerfPlugin` keeps the
// shared measurement lists (`GpuWaitSamples`, `CoreTimings`), the mesh triangle inventory and, every
// 2 seconds, the render budget report: what the renderer is asked to draw (visible and ray-traced mesh
// instances and their triangles, the estimated GPU size of the images, lights and fog), and, whenever
// the images grew by more than 64 MiB since the last summary, the image budget by source and the twenty
// largest images. With SKARVENDEL_RENDER_STATS "1" or "on" (any case) it also adds the view statistics.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/frame/rt_config.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::raytrace {

// A proxy's change of ray-tracing mesh, gathered while its entities are iterated: a mesh to give it
// (replacing one it has), or none to take its mesh away.
struct RtMeshChange {
  ecs::Entity entity;
  std::optional<engine::Handle<engine::Mesh>> mesh;
};
inline void apply_rt_mesh_changes(ecs::World& world, const std::vector<RtMeshChange>& changes) {
  for (const RtMeshChange& c : changes) {
    if (c.mesh)
      world.insert(c.entity, RaytracingMesh3d{*c.mesh});
    else
      world.remove<RaytracingMesh3d>(c.entity);
  }
}

// Post-submit GPU waits in milliseconds, shared by the main and the render world.
struct GpuWaitSamples {
  struct List {
    std::mutex mutex;
    std::vector<double> samples;
    bool broken = false;  // a holder failed while holding the lock: nothing is added or taken any more
  };
  std::shared_ptr<List> list = std::make_shared<List>();
  // Appends one sample unless the list is broken.
  void add(double ms) const;
  // The samples so far, leaving the list empty (none from a broken list).
  std::vector<double> take() const;
  // Runs `body` on the samples under the lock unless the list is broken; when `body` fails (throws), the
  // list is marked broken for good and the failure goes on.
  template <class F>
  void hold(F&& body) const {
    std::lock_guard lock(list->mutex);
    if (list->broken) return;
    try {
      body(list->samples);
    } catch (...) {
      list->broken = true;
      throw;
    }
  }
};

// The core's stage timings in milliseconds: tick, snapshot and runtime checkpoint.
struct CoreTimings {
  std::vector<double> tick, snapshot, checkpoint;
};

struct AssetIdHash {
  std::size_t operator()(const engine::AssetIdValue& v) const { return ::engine::asset::detail::asset_id_hash(v); }
};

// The last triangle count seen for every mesh of the mesh store.
struct MeshTriangleInventory {
  std::unordered_map<engine::AssetIdValue, std::uint64_t, AssetIdHash> counts;
};

// Whether a SKARVENDEL_RENDER_STATS value asks for the view statistics: exactly "1", or "on" in any case.
bool render_stats_requested(const char* value);

// Triangles of a mesh whose data is here: 0 for any topology but a triangle list, else the indices (or,
// without indices, the positions) divided by 3; none when the data went to the render world or the mesh
// has no positions.
std::optional<std::uint64_t> mesh_data_triangles(const engine::Mesh& mesh);
// The mesh's triangles from its data, else from the inventory; none when neither knows it.
std::optional<std::uint64_t> mesh_triangle_count(const engine::Assets<engine::Mesh>& meshes,
                                                 const MeshTriangleInventory& inventory,
                                                 const engine::Handle<engine::Mesh>& handle);
// Drops the entries of meshes the store no longer holds and records every mesh whose data is here.
void refresh_triangle_inventory(MeshTriangleInventory& inventory, const engine::Assets<engine::Mesh>& meshes);

// The image's estimated GPU bytes: all its mip levels and layers at the format's block size.
std::uint64_t estimate_image_bytes(const engine::Image& image);
// The source category of an image by its asset path: "v2a", "absolute", "generated" (no path or an
// empty one) or "other".
std::string_view image_category(const std::optional<engine::AssetPath>& path);

// A report period: true, restarting, on the frame at which the summed deltas reach 2 s.
struct ReportTimer {
  float elapsed = 0;
  bool advance(float delta_secs);
};

// The image summary's mark: due when the total exceeds the last summarised total by more than 64 MiB.
struct ImageSummaryMark {
  std::uint64_t last = 0;
  bool due(std::uint64_t total);
};

// How long one wait for the GPU may take; a frame whose work takes longer adds no sample.
inline constexpr std::uint64_t kGpuWaitTimeoutNs = 500'000'000;
// Runs `wait` (true when the GPU finished in time) and adds its duration to the samples when it did.
void record_gpu_wait(const GpuWaitSamples& samples, const std::function<bool()>& wait);

// The system that keeps the inventory (the frame's last schedule).
void refresh_mesh_triangle_inventory(ecs::ResMut<MeshTriangleInventory> inventory,
                                     ecs::OptRes<engine::Assets<engine::Mesh>> meshes);

inline constexpr std::string_view kPerfLog = "skarvendel_host::app::raytrace::perf";

// The render budget reports written so far. Modules with budget lines of their own write them in the frame
// this count grows, after the report's set.
struct RenderBudgetReports {
  std::uint64_t count = 0;
};
struct RenderBudgetReport {};

struct PerfPlugin : engine::NamedPlugin<PerfPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::raytrace::perf::PerfPlugin";
  bool timing = false, gpu_wait = false;
  PerfPlugin(bool timing_flag, bool gpu_wait_flag) : timing(timing_flag), gpu_wait(gpu_wait_flag) {}
  void build(engine::App& app) override;
};

// Adds PerfPlugin with both flags set to `flag`.
void add_perf_plugin(bool flag, engine::App& app);

}  // namespace skarvendel_host::app::raytrace
