#pragma once
// The texture pool (plugin `TexturePoolPlugin`): keeps the full-resolution scenery textures of the
// converted environment within a video-memory budget by dropping their top mip levels when the budget
// is tight and restoring them, nearest first, when there is room.
//   - An image joins once a drawn scenery material uses it and the model-mip module knows it (2D, one
//     layer, at least two levels, data of exactly its chain's length); it leaves when it disappears,
//     changes size outside the pool or is forgotten by the model-mip module.
//   - Once a second (or at once after an out-of-memory error) the budget pass weighs every tracked
//     texture by its nearest distance to the view focus: it drops levels, farthest for their size first,
//     until resident bytes are at most 31/32 of the effective budget, or raises them, nearest first,
//     up to 15/16 of it and 48 MiB per pass (nothing in a pass forced by an out-of-memory error).
//   - The effective budget is the smallest of the base budget (video_memory.hpp), the video-memory
//     pressure cap and the out-of-memory cap (out_of_memory.hpp).
// "SKARVENDEL_TEXTURE_POOL" set to 0 (surrounding white space allowed) turns the pool off;
// "SKARVENDEL_TEXTURE_POOL_DEBUG" (anything but exactly "0") logs every level change.
// The systems are plain functions over the pool and the image store (with the time passed in), so that
// tests drive them on a fake clock; the plugin feeds them from the app.
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/assets/model_mips/model_mips.hpp"
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::texture_pool {

using model_mips::EnvLookup;
using model_mips::ImageId;

inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();
inline constexpr float kUnseenWeight = 100000.0f;

struct TrackedTexture {
  std::vector<std::uint64_t> level_sizes;              // [k] = bytes of levels k..last; one per level plus a final 0
  std::optional<std::vector<std::uint8_t>> full_data;  // the loaded chain, kept while reduced
  engine::TextureFormat format = engine::TextureFormat::Rgba8UnormSrgb;
  std::uint32_t width = 0, height = 0, mip_count = 0;
  std::uint32_t level = 0;  // top levels dropped now
  float weight = kUnseenWeight;
};

// One GPU memory heap as the device reports it.
struct MemoryHeapInfo {
  std::optional<std::uint64_t> budget, usage;
  std::uint64_t size = 0;
  bool device_local = false;
};

// A measurement of video memory. backend_state: 1 the backend reported a budget, 0 a device without a
// device-local heap, 2 not reported.
struct VideoMemoryReport {
  std::optional<std::uint64_t> override_bytes;
  std::optional<std::uint64_t> allocator_reserved;
  std::uint8_t backend_state = 2;
  std::uint64_t budget = 0;
  std::optional<std::uint64_t> usage, heap_size;
  std::vector<MemoryHeapInfo> heaps;
  std::string source;
  bool unified = false;
};

struct TexturePool {
  std::optional<std::uint64_t> video_memory_cap, out_of_memory_cap;
  std::optional<VideoMemoryReport> report;
  std::vector<ImageId> changed_textures;
  std::deque<std::pair<std::uint32_t, ImageId>> recent_uploads;
  std::vector<double> out_of_memory_times;
  std::unordered_map<ImageId, TrackedTexture> tracked;
  std::unordered_set<ImageId> used_textures;
  std::unordered_map<ImageId, float> nearest_distances;
  std::uint64_t base_budget = 1536 * kMiB;
  std::uint64_t resident_bytes = 0;
  // The baked impostor sheets, which take their bytes out of the scenery textures' budget.
  std::uint64_t impostor_sheet_bytes = 0;
  std::size_t impostor_sheets = 0;
  double last_pass_time = -INFINITY, last_video_memory_check = -INFINITY, last_full_query = -INFINITY,
         last_summary_log = -INFINITY;
  double grace_end = -INFINITY;
  std::uint64_t levels_dropped_total = 0, levels_raised_total = 0, reuploads_total = 0, out_of_memory_count = 0,
                absorbed_errors = 0;
  double pass_ms_total = 0, pass_ms_max = 0;
  std::uint64_t passes = 0;
  double pending_ms = 0;
  std::uint32_t minimum_side = 128;
  std::uint32_t frame_number = 0;
  bool enabled = true;
  bool pass_active = false;
  bool force = false;
  bool budget_initialised = false;
};

// The text without ASCII white space at either end.
std::string_view trim_white_space(std::string_view text);
// The smallest of the base budget and the two caps that are set.
std::uint64_t effective_budget(const TexturePool& pool);
// What the scenery textures may hold: the effective budget less the impostor sheets' bytes (none stays none).
std::uint64_t scenery_budget(const TexturePool& pool);
// Off only when the value, trimmed, is exactly "0".
bool texture_pool_enabled(const std::optional<std::string>& value);

// Level sizes of a chain; none for a format without a block size (depth).
std::optional<std::vector<std::uint64_t>> mip_chain_sizes(engine::TextureFormat format, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t mip_count);
struct ReducedImage {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0, height = 0, mip_count = 0;
};
// Levels n.. of a full chain; none when n >= mip_count or the data is not exactly the chain's length.
std::optional<ReducedImage> reduced_image_data(std::span<const std::uint8_t> full, engine::TextureFormat format,
                                               std::uint32_t width, std::uint32_t height, std::uint32_t mip_count,
                                               std::uint32_t n);
// "{} MiB resident in {} scenery textures ({} reduced), target {} MiB|none", followed by
// ", {} impostor sheets of {} bytes" when there are any.
std::string texture_pool_summary(const TexturePool& pool);

// Deepest level a texture may drop to: the largest k in mip_count-1..1 whose level keeps the larger side
// at least `minimum_side`, the smaller at least 8 and both whole blocks; 0 when none.
std::uint32_t max_drop_level(const TrackedTexture& texture, std::uint32_t minimum_side);

// A pass's view of one tracked texture: its level sizes (the texture's own list, which a pass does not
// change), its priority (the distance of its nearest use, kUnseenWeight without one; also stored as the
// texture's weight), its current level and its start mip (`max_drop_level` at the target side).
struct TextureMipStart {
  ImageId id;
  TrackedTexture* texture = nullptr;
  std::span<const std::uint64_t> level_sizes;
  float priority = kUnseenWeight;
  std::uint32_t level = 0, start = 0;
};
// One texture's entry: stores its priority as its weight and finds its start mip.
TextureMipStart collect_pool_entries(ImageId id, TrackedTexture& t,
                                     const std::unordered_map<ImageId, float>& priorities, std::uint32_t target_side);
std::vector<TextureMipStart> texture_mip_start(std::unordered_map<ImageId, TrackedTexture>& textures,
                                               const std::unordered_map<ImageId, float>& priorities,
                                               std::uint32_t target_side);

// ---- per-frame steps

// Starts a pass when forced or a second after the last one.
void gate_texture_pool_pass(TexturePool& pool, double now);
// Counts the frame, notes added and modified images (kept 6 frames) and forgets removed ones.
void track_image_events(TexturePool& pool, std::span<const engine::AssetEvent<engine::Image>> events);
// Pass frames only: drops tracked images that no longer match, then tracks used scenery textures.
using IsScenery = std::function<bool(ImageId)>;
void track_scenery_textures(TexturePool& pool, const engine::Assets<engine::Image>& images,
                            const model_mips::ModelTextureStats& stats, const IsScenery& is_scenery);
// Pass frames only: one drawn material's textures at the distance of its nearest entity.
void note_material_distance(TexturePool& pool, std::span<const std::optional<ImageId>> images, float distance);
// The distance an entity lends its material: at least 1, three times as far when it is not visible.
float entity_texture_distance(float dx, float dz, bool visible);

struct PassOutcome {
  bool ran = false;
  std::uint64_t dropped = 0, raised = 0, reuploads = 0;
  double ms = 0;
};
using ImageName = std::function<std::string(ImageId)>;
// The budget pass (does nothing unless the pass is active).
PassOutcome update_texture_pool(TexturePool& pool, engine::Assets<engine::Image>& images, double now,
                                bool per_image_log = false, const ImageName& name = {});

// Resource: whether the pool logs each level change ("SKARVENDEL_TEXTURE_POOL_DEBUG").
struct TexturePoolDebug {
  bool per_image = false;
};
bool texture_pool_debug_enabled(const std::optional<std::string>& value);

// Material kind M joins the pool through model_mips::MaterialTextures<M>: while a pass is active its
// materials on drawn entities lend their nearest distance to their images, and after a pass that
// changed images, the materials naming them are marked modified.
template <class M>
void refresh_changed_materials(const TexturePool& pool, engine::Assets<M>& materials) {
  if (pool.changed_textures.empty()) return;
  std::unordered_set<ImageId> changed(pool.changed_textures.begin(), pool.changed_textures.end());
  for (const auto& [id, material] : materials.iter()) {
    for (auto slot : model_mips::MaterialTextures<M>::slots) {
      const auto& handle = material->*slot;
      if (handle && changed.contains(handle->id())) {
        materials.get_mut(id);
        break;
      }
    }
  }
}

struct TexturePoolPlugin : engine::NamedPlugin<TexturePoolPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::texture_pool::TexturePoolPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::texture_pool
