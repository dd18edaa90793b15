/*
 * Keeps the scenery textures inside a memory budget by dropping their largest mip levels and
 * restoring them when there is room. In a tick the gate decides whether a pass runs, tracking
 * refreshes the set of managed images, distances are noted per image, and `update_texture_pool`
 * plans new levels and applies them. `TexturePool` carries the shared state between these steps.
 * `resident_bytes` has to equal the sum of the tracked images' sizes at their current level, so
 * the code that adds, removes or resizes an entry adjusts it too.
 */
#include "app/world/texture_pool/texture_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <queue>

#include "app/frame/log.hpp"

namespace skarvendel_host::app::texture_pool {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::texture_pool";
// Spreads the re-uploads of returning detail over several passes instead of sending them all in
// one tick.
constexpr std::uint64_t kRaiseLimitPerPass = 48 * kMiB;

// Shifting a 32-bit value by 32 or more is undefined, hence the early 1. Sides round down and stop
// at 1: 100 at level 3 gives 12.
std::uint32_t level_side(std::uint32_t side, std::uint32_t level) {
  return level >= 32 ? 1 : std::max(1u, side >> level);
}

// `mip_chain_sizes` gives none for an untrackable format, which keeps such images out of the pool.
bool trackable_format(engine::TextureFormat format) { return format != engine::TextureFormat::Depth32Float; }

std::string_view format_name(engine::TextureFormat f) {
  using F = engine::TextureFormat;
  switch (f) {
    case F::R8Unorm: return "R8Unorm";
    case F::Rg8Unorm: return "Rg8Unorm";
    case F::Rgba8Unorm: return "Rgba8Unorm";
    case F::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case F::Bgra8Unorm: return "Bgra8Unorm";
    case F::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case F::R16Unorm: return "R16Unorm";
    case F::Rgba16Unorm: return "Rgba16Unorm";
    case F::Rgba16Float: return "Rgba16Float";
    case F::R32Float: return "R32Float";
    case F::Rgba32Float: return "Rgba32Float";
    case F::Depth32Float: return "Depth32Float";
    case F::Bc1RgbaUnorm: return "Bc1RgbaUnorm";
    case F::Bc1RgbaUnormSrgb: return "Bc1RgbaUnormSrgb";
    case F::Bc2RgbaUnorm: return "Bc2RgbaUnorm";
    case F::Bc2RgbaUnormSrgb: return "Bc2RgbaUnormSrgb";
    case F::Bc3RgbaUnorm: return "Bc3RgbaUnorm";
    case F::Bc3RgbaUnormSrgb: return "Bc3RgbaUnormSrgb";
    case F::Bc4RUnorm: return "Bc4RUnorm";
    case F::Bc4RSnorm: return "Bc4RSnorm";
    case F::Bc5RgUnorm: return "Bc5RgUnorm";
    case F::Bc5RgSnorm: return "Bc5RgSnorm";
    case F::Bc6hRgbUfloat: return "Bc6hRgbUfloat";
    case F::Bc6hRgbFloat: return "Bc6hRgbFloat";
    case F::Bc7RgbaUnorm: return "Bc7RgbaUnorm";
    case F::Bc7RgbaUnormSrgb: return "Bc7RgbaUnormSrgb";
  }
  return "unknown";
}

// weight / 2^min(level, 62)
float scaled(float weight, std::uint32_t level) { return std::ldexp(weight, -static_cast<int>(std::min(level, 62u))); }

}  // namespace

// The result is a view into the argument's characters, so it must not outlive them. Text of
// nothing but white space gives an empty view.
std::string_view trim_white_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The lowest of the base budget and the caps that are set. A cap can therefore never raise the
// target above the base.
std::uint64_t effective_budget(const TexturePool& pool) {
  std::uint64_t b = pool.base_budget;
  if (pool.video_memory_cap) b = std::min(b, *pool.video_memory_cap);
  if (pool.out_of_memory_cap) b = std::min(b, *pool.out_of_memory_cap);
  return b;
}

// Unset means enabled; "0" disables, also with white space around it.
bool texture_pool_enabled(const std::optional<std::string>& value) { return !value || trim_white_space(*value) != "0"; }

// Unset means off here, the opposite default of the pool's own switch.
bool texture_pool_debug_enabled(const std::optional<std::string>& value) { return value && *value != "0"; }

// Entry k holds the bytes of level k and all smaller ones, with a closing 0. Levels of 64, 16 and
// 4 bytes give {84, 20, 4, 0}. So entry k is the size of an image whose first k levels are
// dropped, and the difference of two neighbours is the size of a single level.
std::optional<std::vector<std::uint64_t>> mip_chain_sizes(engine::TextureFormat format, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t mip_count) {
  if (!trackable_format(format)) return std::nullopt;
  std::vector<std::uint64_t> sizes(std::size_t{mip_count} + 1, 0);
  for (std::uint32_t k = mip_count; k-- > 0;)
    sizes[k] = sizes[k + 1] + engine::level_size(format, level_side(width, k), level_side(height, k));
  return sizes;
}

// The chain is stored largest level first, so dropping n levels means keeping the tail of the
// data. `full` has to be the complete chain, and n must leave at least one level; otherwise the
// result is none.
std::optional<ReducedImage> reduced_image_data(std::span<const std::uint8_t> full, engine::TextureFormat format,
                                               std::uint32_t width, std::uint32_t height, std::uint32_t mip_count,
                                               std::uint32_t n) {
  if (n >= mip_count) return std::nullopt;
  auto sizes = mip_chain_sizes(format, width, height, mip_count);
  if (!sizes || full.size() != (*sizes)[0]) return std::nullopt;
  const std::size_t keep = (*sizes)[n];
  ReducedImage out;
  out.data.assign(full.end() - static_cast<std::ptrdiff_t>(keep), full.end());
  out.width = level_side(width, n);
  out.height = level_side(height, n);
  out.mip_count = mip_count - n;
  return out;
}

std::uint64_t scenery_budget(const TexturePool& pool) {
  const std::uint64_t budget = effective_budget(pool);
  // The no-budget value is passed through unchanged, because callers compare against it and
  // subtracting the sheets would turn it into an ordinary number.
  if (budget == kNoBudget) return budget;
  // The values are unsigned, so sheets larger than the budget have to be caught before the
  // subtraction; nothing is left for scenery then.
  return budget > pool.impostor_sheet_bytes ? budget - pool.impostor_sheet_bytes : 0;
}

std::string texture_pool_summary(const TexturePool& pool) {
  std::size_t reduced = 0;
  for (const auto& [id, t] : pool.tracked) reduced += t.level > 0;
  const std::uint64_t target = effective_budget(pool);
  std::string out = fmt::format("{} MiB resident in {} scenery textures ({} reduced), target {}",
                                pool.resident_bytes / kMiB, pool.tracked.size(), reduced,
                                target == kNoBudget ? std::string("none") : fmt::format("{} MiB", target / kMiB));
  if (pool.impostor_sheets > 0)
    out += fmt::format(", {} impostor sheets of {} bytes", pool.impostor_sheets, pool.impostor_sheet_bytes);
  return out;
}

// Searches from the smallest level up and returns the deepest that can serve as the new top level.
// 1024x512 with 11 levels and a minimum side of 256 gives 2 (256x128); with 32 it gives 5 (32x16).
// The minimum applies to the larger side, and the smaller side needs 8. Sides must be whole
// blocks, as graphics APIs demand of the top level of a block-compressed texture. With one level
// or none the answer is 0.
std::uint32_t max_drop_level(const TrackedTexture& t, std::uint32_t minimum_side) {
  const auto info = engine::format_info(t.format);
  for (std::uint32_t k = t.mip_count == 0 ? 0 : t.mip_count - 1; k >= 1; --k) {
    const std::uint32_t w = level_side(t.width, k), h = level_side(t.height, k);
    if (std::max(w, h) >= minimum_side && std::min(w, h) >= 8 && w % info.block_width == 0 &&
        h % info.block_height == 0)
      return k;
  }
  return 0;
}

// The entry points at `t` inside the map, so that texture must not be erased while the entry is in
// use. An image without a noted distance gets `kUnseenWeight`, which makes it ineligible for
// raising.
TextureMipStart collect_pool_entries(ImageId id, TrackedTexture& t,
                                     const std::unordered_map<ImageId, float>& priorities, std::uint32_t target_side) {
  const auto it = priorities.find(id);
  t.weight = it == priorities.end() ? kUnseenWeight : it->second;
  return {id, &t, t.level_sizes, t.weight, t.level, max_drop_level(t, target_side)};
}

std::vector<TextureMipStart> texture_mip_start(std::unordered_map<ImageId, TrackedTexture>& textures,
                                               const std::unordered_map<ImageId, float>& priorities,
                                               std::uint32_t target_side) {
  std::vector<TextureMipStart> out;
  out.reserve(textures.size());
  for (auto& [id, t] : textures) out.push_back(collect_pool_entries(id, t, priorities, target_side));
  return out;
}

// Clearing the distances starts a new collection, so they have to be noted between this call and
// `update_texture_pool`. `force` is only read here; the pass clears it.
void gate_texture_pool_pass(TexturePool& pool, double now) {
  pool.pass_active = pool.force || now - pool.last_pass_time >= 1.0;
  if (pool.pass_active) {
    pool.last_pass_time = now;
    pool.nearest_distances.clear();
  }
}

// Counts one frame per call, even without events. A removed or unused image has to be noted by a
// material again before it can join the pool.
void track_image_events(TexturePool& pool, std::span<const engine::AssetEvent<engine::Image>> events) {
  using Kind = engine::AssetEvent<engine::Image>::Kind;
  pool.frame_number += 1;
  for (const auto& e : events) {
    if (e.kind == Kind::Added || e.kind == Kind::Modified)
      pool.recent_uploads.emplace_back(pool.frame_number, e.id);
    else if (e.kind == Kind::Removed || e.kind == Kind::Unused)
      pool.used_textures.erase(e.id);
  }
  // Entries are appended with rising frame numbers, so the oldest is in front and the loop can
  // stop at the first young one. At frame 20 an upload from frame 13 leaves and one from 14 stays.
  while (!pool.recent_uploads.empty() &&
         static_cast<std::uint32_t>(pool.frame_number - pool.recent_uploads.front().first) >= 7)
    pool.recent_uploads.pop_front();
}

// Does nothing outside an active pass. Membership is checked against the current images before new
// ones join, so an image whose contents were replaced can leave and join again in the same call.
void track_scenery_textures(TexturePool& pool, const engine::Assets<engine::Image>& images,
                            const model_mips::ModelTextureStats& stats, const IsScenery& is_scenery) {
  if (!pool.pass_active) return;
  // 1. Tracked images that no longer match leave the pool.
  std::vector<ImageId> gone;
  for (const auto& [id, t] : pool.tracked) {
    const engine::Image* image = images.get(id);
    // The image must still have exactly the shape the pool gave it. Any other size or level count
    // means that something else changed it, and the stored sizes no longer describe it.
    const bool stays = image && image->width() == level_side(t.width, t.level) &&
                       image->height() == level_side(t.height, t.level) &&
                       image->mip_level_count == t.mip_count - t.level && stats.bytes.contains(id);
    // Collected first and erased afterwards, because erasing inside the loop would invalidate its
    // iterator.
    if (!stays) gone.push_back(id);
  }
  for (ImageId id : gone) {
    auto it = pool.tracked.find(id);
    // Takes off the size at the current level, not the full size, and has to happen before the
    // entry is erased.
    pool.resident_bytes -= it->second.level_sizes[it->second.level];
    pool.tracked.erase(it);
  }
  // 2. Used scenery textures join.
  for (const auto& [id, bytes] : stats.bytes) {
    if (pool.tracked.contains(id) || !pool.used_textures.contains(id) || !is_scenery(id)) continue;
    const engine::Image* image = images.get(id);
    if (!image || image->size.depth_or_array_layers != 1 || image->mip_level_count < 2 || !image->data) continue;
    auto sizes = mip_chain_sizes(image->format, image->width(), image->height(), image->mip_level_count);
    // Cutting off the tail later relies on the data being exactly one complete, tightly packed
    // chain.
    if (!sizes || image->data->size() != (*sizes)[0]) continue;
    pool.resident_bytes += image->data->size();
    TrackedTexture t;
    t.level_sizes = std::move(*sizes);
    t.format = image->format;
    t.width = image->width();
    t.height = image->height();
    t.mip_count = image->mip_level_count;
    pool.tracked.emplace(id, std::move(t));
  }
}

// Hidden entities count as three times as far, so their textures lose detail sooner: offsets 3 and
// 4 give 5 when visible and 15 when hidden. The floor of 1 keeps the weight positive, so halving
// it per level still ranks textures.
float entity_texture_distance(float dx, float dz, bool visible) {
  const float d = std::max(1.0f, std::hypot(dx, dz));
  return visible ? d : d * 3.0f;
}

// An image shared by several materials or entities keeps its smallest distance. It is marked as
// used whatever the distance, which is what lets it join the pool.
void note_material_distance(TexturePool& pool, std::span<const std::optional<ImageId>> images, float distance) {
  for (const auto& id : images) {
    if (!id) continue;
    pool.used_textures.insert(*id);
    auto [it, fresh] = pool.nearest_distances.try_emplace(*id, std::numeric_limits<float>::max());
    if (distance < it->second) it->second = distance;  // false for a NaN distance
  }
}

namespace {

using Entry = TextureMipStart;

// `level` is the level at the time of the push. The heap cannot update items in place, so an item
// whose level differs from the plan is recognised as outdated and discarded.
struct HeapItem {
  std::size_t index;
  float priority;
  std::uint32_t level;
};
struct HeapOrder {
  // Max-heap by priority, then index, then level.
  bool operator()(const HeapItem& a, const HeapItem& b) const {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.index != b.index) return a.index < b.index;
    return a.level < b.level;
  }
};
using DropHeap = std::priority_queue<HeapItem, std::vector<HeapItem>, HeapOrder>;

}  // namespace

// Plans first and applies afterwards: the plan lives in `levels` and `resident`, and images are
// untouched until it is complete. A pass either drops because it is over budget or raises because
// it is not; raising may still drop farther textures to make room.
PassOutcome update_texture_pool(TexturePool& pool, engine::Assets<engine::Image>& images, double now,
                                bool per_image_log, const ImageName& name) {
  PassOutcome out;
  if (!pool.pass_active) return out;
  out.ran = true;
  const auto started = std::chrono::steady_clock::now();
  const bool forced = pool.force;
  // Cleared at once, so that an out-of-memory error after this pass starts a new recovery instead
  // of being merely counted.
  pool.force = false;

  // 2. Working entries.
  std::vector<Entry> entries = texture_mip_start(pool.tracked, pool.nearest_distances, pool.minimum_side);
  // 3, 4.
  std::uint64_t resident = 0;
  std::vector<std::uint32_t> levels(entries.size());
  DropHeap heap;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    resident += e.level_sizes[e.level];
    levels[i] = e.level;
    // Only textures that can lose another level enter the heap. Priority is distance halved per
    // dropped level: a texture at 80 falls to 40 after one drop, so another at 50 goes next.
    if (e.level < e.start) heap.push({i, scaled(e.priority, e.level), e.level});
  }
  auto sizes = [&](std::size_t i) { return entries[i].level_sizes; };
  // Drops one level of the heap's top item (not stale).
  auto drop_top = [&] {
    const HeapItem top = heap.top();
    heap.pop();
    const std::uint32_t k = top.level;
    levels[top.index] = k + 1;
    // The difference of the two sums is the size of level k alone.
    resident -= sizes(top.index)[k] - sizes(top.index)[k + 1];
    if (k + 1 < entries[top.index].start) heap.push({top.index, scaled(entries[top.index].priority, k + 1), k + 1});
  };
  // Raising changes the plan without pushing a new item, so a raised texture's old item becomes
  // stale and it cannot be dropped again in this pass.
  auto stale = [&](const HeapItem& item) { return item.level != levels[item.index]; };

  const std::uint64_t budget = scenery_budget(pool);
  if (resident > budget) {
    // 6. Dropping, farthest for its size first.
    const std::uint64_t target = budget - budget / 32;
    // Stops 1/32 below the budget, while raising fills only up to 1/16 below it. With 640 MiB
    // these marks are 620 and 600, and the gap keeps the pool from alternating between dropping
    // and raising.
    while (resident > target && !heap.empty()) {
      if (stale(heap.top())) {
        heap.pop();
        continue;
      }
      // The heap yields the largest priority first, so everything left has negative infinity too
      // and is not to be dropped.
      if (heap.top().priority == -INFINITY) break;
      drop_top();
    }
  } else {
    // 7. Raising, nearest first.
    struct Candidate {
      std::size_t index;
      float value;
      std::uint32_t level;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].level > 0 && entries[i].priority < kUnseenWeight)
        candidates.push_back({i, scaled(entries[i].priority, entries[i].level - 1), entries[i].level});
    // A NaN would break the ordering that sorting requires of a plain less-than; std::strong_order
    // ranks it as well. Equal values keep their entry order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return std::strong_order(a.value, b.value) < 0; });
    const std::uint64_t target = budget - budget / 16;
    // A forced pass may not raise anything that costs memory, since the card has just run out.
    const std::uint64_t limit = forced ? 0 : kRaiseLimitPerPass;
    std::uint64_t uploaded = 0;
    bool stop = false;
    for (std::size_t c = 0; c < candidates.size() && !stop;) {
      const Candidate& cand = candidates[c];
      // The plan moved this texture since the list was built, by a raise or by a drop to make
      // room. Skipping it limits a raise to one level per texture and pass, and a texture just
      // dropped is not raised back.
      if (cand.level != levels[cand.index]) {
        ++c;
        continue;
      }
      const std::uint64_t cost = sizes(cand.index)[cand.level - 1] - sizes(cand.index)[cand.level];
      // Ends raising for this pass instead of trying a cheaper, farther texture: with 40 MiB
      // planned, a level of 10 MiB would exceed 48.
      if (uploaded + cost > limit) {
        stop = true;
        break;
      }
      bool fits = true;
      while (resident + cost > target) {
        if (heap.empty()) {
          fits = false;
          break;
        }
        if (stale(heap.top())) {
          heap.pop();
          continue;
        }
        // Another texture gives way only if it ranks more than twice as far as the candidate will
        // after its raise. For a candidate value of 20, one at 50 is dropped and one at 40 is not.
        // The margin prevents two textures of similar distance from trading places pass after
        // pass.
        if (heap.top().index != cand.index && heap.top().priority > 2.0f * cand.value) {
          drop_top();
          continue;
        }
        fits = false;
        break;
      }
      if (!fits) {
        ++c;
        continue;
      }
      levels[cand.index] -= 1;
      resident += cost;
      uploaded += cost;
      // Starts again with the nearest candidate; those already moved are skipped by the level
      // test, so the loop comes to an end.
      c = 0;
    }
  }

  // 8. Apply.
  std::unordered_set<ImageId> changed_now;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    TrackedTexture& t = *e.texture;
    const std::uint32_t old_level = t.level, new_level = levels[i];
    if (old_level == new_level) continue;
    // Looks through the const accessor first, because taking the image mutably would trigger an
    // upload even if it is then skipped.
    const engine::Image* seen = images.get(e.id);
    if (!seen) continue;
    // Without a kept copy the image itself has to hold the full chain, as it becomes the source
    // for later levels.
    if (!t.full_data && (!seen->data || seen->data->size() != t.level_sizes[0])) continue;
    engine::Image& image = *images.get_mut(e.id);  // queues Modified: the engine uploads it again
    // The full chain is moved out of the image on the first drop and stays with the tracked entry.
    // Later changes cut from this copy, so detail lost in a reduced image can be restored.
    if (!t.full_data) t.full_data = std::exchange(image.data, std::nullopt);
    if (new_level > 0) {
      auto reduced = reduced_image_data(*t.full_data, t.format, t.width, t.height, t.mip_count, new_level);
      if (!reduced) {
        // Undoes the move above. At a deeper old level the image still holds its reduced data and
        // needs no repair.
        if (old_level == 0) image.data = std::exchange(t.full_data, std::nullopt);
        continue;
      }
      image.data = std::move(reduced->data);
      image.size.width = reduced->width;
      image.size.height = reduced->height;
      image.mip_level_count = reduced->mip_count;
    } else {
      // Back at level 0 the image owns the full chain again and the pool keeps no second copy.
      image.data = std::exchange(t.full_data, std::nullopt);
      image.size.width = t.width;
      image.size.height = t.height;
      image.mip_level_count = t.mip_count;
    }
    t.level = new_level;
    if (new_level > old_level)
      out.dropped += new_level - old_level;
    else
      out.raised += old_level - new_level;
    // Updated together with `t.level` and only after the image was changed, so the skipped entries
    // above leave the total correct.
    pool.resident_bytes = pool.resident_bytes + t.level_sizes[new_level] - t.level_sizes[old_level];
    pool.changed_textures.push_back(e.id);
    changed_now.insert(e.id);
    if (per_image_log)
      module_logger(kModule)->info("texture pool: {} {}x{} {} drop {} -> {} at {:.0f} tiles",
                                   name ? name(e.id) : fmt::format("{}", e.id.index() ? e.id.index()->index : 0),
                                   t.width, t.height, format_name(t.format), old_level, new_level, e.priority);
  }

  // 9. After an out-of-memory error, recent images go up again.
  if (forced) {
    // An image may have several recent uploads but needs to go up only once. Those changed in this
    // pass are already queued.
    std::unordered_set<ImageId> seen;
    for (const auto& [frame, id] : pool.recent_uploads) {
      if (!seen.insert(id).second || changed_now.contains(id)) continue;
      const engine::Image* image = images.get(id);
      if (!image || !image->data) continue;
      // The mutable access alone is what queues the upload; the returned image is not needed.
      images.get_mut(id);
      pool.changed_textures.push_back(id);
      ++out.reuploads;
    }
  }

  // 10. Statistics.
  out.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() + pool.pending_ms;
  // The time gathered before the pass has just been added to this pass's duration, so it must not
  // count again in the next.
  pool.pending_ms = 0;
  pool.levels_dropped_total += out.dropped;
  pool.levels_raised_total += out.raised;
  pool.reuploads_total += out.reuploads;
  pool.passes += 1;
  pool.pass_ms_total += out.ms;
  if (out.ms > pool.pass_ms_max) pool.pass_ms_max = out.ms;

  // 11. Logging.
  const bool changed = out.dropped + out.raised > 0;
  // Forced passes are logged every time, ordinary changes at most once per 5 s at this level.
  // Changes in between go to the debug log and do not restart the interval.
  if (forced || (changed && now - pool.last_summary_log >= 5.0)) {
    module_logger(kModule)->info(
        "texture pool: {}; -{}/+{} levels this tick{}; {:.2f} ms (avg {:.2f} ms, max {:.2f} ms over {} ticks)",
        texture_pool_summary(pool), out.dropped, out.raised,
        forced ? fmt::format(", {} recent images uploaded again after the OOM", out.reuploads) : std::string(), out.ms,
        pool.pass_ms_total / static_cast<double>(pool.passes), pool.pass_ms_max, pool.passes);
    pool.last_summary_log = now;
  } else if (changed) {
    module_logger(kModule)->debug("texture pool: {}; -{}/+{} levels", texture_pool_summary(pool), out.dropped,
                                  out.raised);
  }
  return out;
}

}  // namespace skarvendel_host::app::texture_pool
