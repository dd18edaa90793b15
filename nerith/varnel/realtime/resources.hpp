#pragma once
// The render world's side of the lit cameras: each frame's copy of their settings, and the GPU buffers
// each lit camera keeps from frame to frame (VarnelLightingResources).
// The engine mirrors a camera into a new render entity every frame, so the buffers are kept by
// main-world camera in VarnelLightingViews; the extraction (varnel/realtime/extract.hpp) drops a
// camera's entry, and with it its buffers, once the camera is inactive, unlit or gone.
// prepare_varnel_lighting_resources makes a camera's buffers the first time it is lit, makes them anew
// when its view size or `restir` changes, and otherwise only rewrites the 48-byte constants.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ecs/world.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "gpu/renderer.hpp"
#include "varnel/realtime/settings.hpp"

namespace varnel::realtime {

inline constexpr std::uint32_t WORLD_CACHE_SIZE = 1u << 20;  // cells; 1024 blocks of 1024
inline constexpr std::uint32_t LIGHT_TILE_COUNT = 128, LIGHT_TILE_SAMPLES = 1024;
inline constexpr std::uint64_t RESERVOIR_STRUCT_SIZE = 48;
inline constexpr std::uint64_t RESOLVED_LIGHT_SAMPLE_STRUCT_SIZE = 24;
inline constexpr std::uint64_t LIGHT_SAMPLE_STRUCT_SIZE = 8;

inline constexpr std::uint32_t NULL_LIGHT_ID = 0xFFFFFFFFu;

// Elements of the light tiles and reservoirs as the shaders read them (shaders/bindings.glsl).
struct LightSample {
  std::uint32_t light_id = NULL_LIGHT_ID;  // light-source index << 16 | triangle index
  std::uint32_t seed = 0;
  friend bool operator==(const LightSample&, const LightSample&) = default;
};
struct Reservoir {
  float sample_point_world_position[3] = {0, 0, 0};
  float unbiased_contribution_weight = 0;
  float radiance[3] = {0, 0, 0};
  float confidence_weight = 0;
  float sample_point_world_normal[2] = {0, 0};  // octahedral, in [0, 1]^2
  LightSample light_sample;                     // the empty reservoir: (NULL_LIGHT_ID, 0)
};
static_assert(sizeof(LightSample) == LIGHT_SAMPLE_STRUCT_SIZE && sizeof(Reservoir) == RESERVOIR_STRUCT_SIZE);

// Byte offsets of the world cache's arrays in its buffer (N = WORLD_CACHE_SIZE cells).
namespace world_cache_layout {
inline constexpr std::uint64_t N = WORLD_CACHE_SIZE;
inline constexpr std::uint64_t checksums = 0;
inline constexpr std::uint64_t life = checksums + 4 * N;
inline constexpr std::uint64_t radiance = life + 4 * N;
inline constexpr std::uint64_t geometry_data = radiance + 16 * N;
inline constexpr std::uint64_t luminance_deltas = geometry_data + 32 * N;
inline constexpr std::uint64_t active_cells_new_radiance = luminance_deltas + 4 * N;
inline constexpr std::uint64_t a = active_cells_new_radiance + 16 * N;
inline constexpr std::uint64_t b = a + 4 * N;
inline constexpr std::uint64_t active_cell_indices = b + 4 * 1024;
inline constexpr std::uint64_t active_cells_count = active_cell_indices + 4 * N;
inline constexpr std::uint64_t size = (active_cells_count + 4 + 15) / 16 * 16;
static_assert(active_cells_count == 88084480 && size == 88084496);
}  // namespace world_cache_layout

// Byte offsets of the ReSTIR counters: the temporal merge's visibility rays walked through the previous
// frame's top level.
namespace restir_counters_layout {
inline constexpr std::uint64_t previous_frame_walks = 0;
inline constexpr std::uint64_t size = 16;
}  // namespace restir_counters_layout

// One GPU buffer, destroyed with the set that holds it.
class LightingBuffer {
 public:
  LightingBuffer() = default;
  LightingBuffer(std::shared_ptr<gpu::Renderer> r, gpu::BufferId id, std::uint64_t size)
      : renderer_(std::move(r)), id_(id), size_(size) {}
  LightingBuffer(LightingBuffer&& o) noexcept { *this = std::move(o); }
  LightingBuffer& operator=(LightingBuffer&& o) noexcept;
  LightingBuffer(const LightingBuffer&) = delete;
  LightingBuffer& operator=(const LightingBuffer&) = delete;
  ~LightingBuffer();
  gpu::BufferId id() const { return id_; }
  std::uint64_t size() const { return size_; }

 private:
  std::shared_ptr<gpu::Renderer> renderer_;
  gpu::BufferId id_ = 0;
  std::uint64_t size_ = 0;
};

struct ViewSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const ViewSize&, const ViewSize&) = default;
};

struct VarnelLightingResources {
  LightingBuffer constants;                          // "varnel_lighting_constants"
  LightingBuffer light_tile_samples;                 // "varnel_lighting_light_tile_samples"
  LightingBuffer light_tile_resolved_samples;        // "varnel_lighting_light_tile_resolved_samples"
  LightingBuffer world_cache;                        // "varnel_lighting_world_cache"
  LightingBuffer world_cache_active_cells_dispatch;  // "varnel_lighting_world_cache_active_cells_dispatch"
  std::optional<std::pair<LightingBuffer, LightingBuffer>> reservoirs;  // "varnel_lighting_reservoirs_a", "_b"
  // With the reservoirs, "varnel_lighting_restir_counters": running totals the ReSTIR passes add to
  // (restir_counters_layout), zero when made.
  std::optional<LightingBuffer> restir_counters;
  ViewSize view_size;
};

// What one camera's set is made of, in the order it is made.
struct LightingBufferSpec {
  std::string_view label;
  gpu::BufferDesc desc;
};
std::vector<LightingBufferSpec> lighting_buffer_specs(ViewSize view, bool restir);

// Render world: one lit camera this frame.
struct LightingView {
  VarnelLighting settings;                                                // this frame's copy
  std::optional<engine::MainPassResolutionOverride> resolution_override;  // the camera's, when it has one
  std::optional<VarnelLightingResources> resources;
  std::optional<VarnelLightingSettings> uniforms;  // the constants written this frame (none: camera skipped)
  // A ReSTIR pass has written the set's reservoirs. Until then they hold whatever the memory held, and
  // the first ReSTIR frame (which may come frames after the set was made, after frames lit by the plain
  // path or not lit at all) runs with the reset constant so that it reads no earlier reservoirs.
  bool reservoirs_written = false;
};

// Render world: the lit cameras by main-world camera, and how many buffer sets have been made so far.
struct VarnelLightingViews {
  std::unordered_map<std::uint64_t, LightingView> views;
  std::uint64_t sets_created = 0;
  std::uint32_t frame_count = 0;  // the main world's frame counter at this frame's extraction
  const LightingView* get(ecs::Entity camera) const {
    auto it = views.find(camera.bits);
    return it == views.end() ? nullptr : &it->second;
  }
};

// The view size of a camera: the override when there is one, else its target's physical size; none
// while the target has no size.
std::optional<ViewSize> lighting_view_size(std::uint32_t physical_width, std::uint32_t physical_height,
                                           const std::optional<engine::MainPassResolutionOverride>& override_size);

// Render schedule, resource preparation: each lit camera's set made or kept and its constants written.
void prepare_varnel_lighting_resources(ecs::World& render);
// Render schedule, resource preparation: RaytracingSceneNeedsPreviousFrameData present exactly while a
// lit camera uses ReSTIR.
void request_previous_frame_scene_data(ecs::World& render);

}  // namespace varnel::realtime
