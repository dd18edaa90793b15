/*
 * Each frame's image events are turned into prepared model textures: new images are classified by
 * path, filtered, given mip chains or taken as they are, then shared, reduced and written back.
 * `update_model_frame` runs these steps in a fixed order, and `update_model_mips` calls it with
 * the app's resources. All routes end in a `WorkRecord`, so sharing and reduction are written once
 * for in-frame chains, background chains and block-compressed textures. Three resources carry
 * state between frames: the byte counts, the alias tables and the list of pending background
 * tasks. `forget_image` must clear an image from all three when it is removed, or later textures
 * could be matched against an image that is gone.
 */
#include "app/assets/model_mips/model_mips.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/assets/model_mips/scenery_mips_services.hpp"
#include "app/frame/load_timing.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::model_mips {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::model_mips";

// The length test has to come first: `std::equal` is given no end for `b` and would read past it
// if `b` were shorter. Only A to Z are folded, so the result does not depend on the locale.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_rgba8(engine::TextureFormat f) {
  return f == engine::TextureFormat::Rgba8Unorm || f == engine::TextureFormat::Rgba8UnormSrgb;
}

// Sides halve per level and stop at 1, so a 64 x 4 texture is 8 x 1 at level 3. Shifting a 32-bit
// value by 32 or more is undefined in C++, hence the separate case.
std::uint32_t level_side(std::uint32_t side, std::uint32_t level) {
  return level >= 32 ? 1 : std::max(1u, side >> level);
}

// Bytes of levels [0, count) of a texture.
std::uint64_t levels_bytes(engine::TextureFormat format, std::uint32_t width, std::uint32_t height,
                           std::uint32_t count) {
  std::uint64_t total = 0;
  for (std::uint32_t l = 0; l < count; ++l)
    total += engine::level_size(format, level_side(width, l), level_side(height, l));
  return total;
}

// Rounds down to whole MiB, so 1,572,864 bytes show as 1. Used for log text only; the budget test
// compares bytes.
std::uint64_t mib(std::uint64_t bytes) { return bytes >> 20; }

// The key is computed from the base level as it was loaded, before any level is dropped, so two
// equal files still match when their stored sizes later differ. The sampler goes into the key
// because a slot moved to the kept image also takes over that image's sampler. A chain of zero
// levels means the data could not be used and gives no record.
std::optional<WorkRecord> mips_record(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                                      engine::TextureFormat format, const engine::ImageSampler& sampler, ImageId id,
                                      ModelTextureClass kind) {
  MipChain chain = build_rgba_mip_chain(data, width, height);
  if (chain.levels == 0) return std::nullopt;
  return WorkRecord{texture_content_key(data, width, height, format, sampler),
                    id,
                    width,
                    height,
                    kind,
                    std::move(chain.data),
                    chain.levels};
}

// One in-frame candidate; its texels stay in the image store, which nothing changes while the tasks run.
struct Candidate {
  // `data` is a view, not a copy. It stays valid only until the write-back replaces the image's
  // texels, so the tasks that use it must have finished by then.
  ImageId id;
  ModelTextureClass kind;
  std::span<const std::uint8_t> data;
  std::uint32_t width, height;
  engine::TextureFormat format;
  engine::ImageSampler sampler;
};

std::optional<WorkRecord> scoped_mips_task(const Candidate& c) {
  return mips_record(c.data, c.width, c.height, c.format, c.sampler, c.id, c.kind);
}

// A sampler without its own descriptor gets one that clamps at the edges and allows all levels up
// to 32. An existing descriptor keeps its address modes, so a repeating texture still repeats;
// only the filters and the anisotropy are overwritten.
void set_trilinear(engine::ImageSampler& sampler) {
  if (!sampler.descriptor) {
    engine::ImageSamplerDescriptor d;
    d.address_mode_u = d.address_mode_v = d.address_mode_w = engine::AddressMode::ClampToEdge;
    d.lod_min_clamp = 0.0f;
    d.lod_max_clamp = 32.0f;
    d.compare.reset();
    d.border_color.reset();
    sampler.descriptor = d;
  }
  auto& d = *sampler.descriptor;
  d.mag_filter = d.min_filter = d.mipmap_filter = engine::FilterMode::Linear;
  d.anisotropy_clamp = 8;
}

// Undoes everything recorded for a removed image: its background task, its byte count, its strong
// handle on a kept image and its key. Safe to call for an image that none of the tables know, as
// each lookup may find nothing.
void forget_image(ImageId id, ModelTextureStats& stats, TextureAliases& aliases, AsyncSceneryMips& async) {
  cancel_scenery_mips(async, id);
  if (auto it = stats.bytes.find(id); it != stats.bytes.end()) {
    // The minimum keeps the unsigned total from wrapping below zero.
    stats.bytes_on_gpu -= std::min(stats.bytes_on_gpu, it->second);
    stats.bytes.erase(it);
  }
  aliases.aliases.erase(id);
  if (auto it = aliases.key_by_image.find(id); it != aliases.key_by_image.end()) {
    // A folded image has the same key as the image it was folded into. The key's entry is dropped
    // only when this image is the kept one; otherwise removing a duplicate would make the real
    // keeper unfindable.
    if (auto kept = aliases.kept_by_key.find(it->second); kept != aliases.kept_by_key.end() && kept->second == id)
      aliases.kept_by_key.erase(kept);
    aliases.key_by_image.erase(it);
  }
}

// Folds the record's image into the image that already keeps its content; false when there is none.
bool fold_into_kept(WorkRecord& record, engine::Assets<Image>& images, ModelTextureStats& stats,
                    TextureAliases& aliases) {
  auto kept = aliases.kept_by_key.find(record.key);
  // An image is never folded into itself, which matters when the same id is added again. A keeper
  // that has left the store does not count either; the caller then registers this record's image
  // as the new keeper.
  if (kept == aliases.kept_by_key.end() || kept->second == record.id || !kept->second.is_index() ||
      !images.contains(kept->second))
    return false;
  // The handle is taken before anything is changed, so a failure here leaves the record whole and
  // it goes on as an ordinary texture.
  auto handle = images.get_strong_handle(kept->second);
  if (!handle) return false;
  Image* image = images.get_mut(record.id);
  if (!image) return true;
  const engine::FormatInfo info = engine::format_info(image->format);
  // Levels are stored largest first, so the last block belongs to the smallest level. For RGBA8
  // that is 4 bytes, one texel. The image stays valid at the size of one block until the materials
  // that name it have been moved to the kept image.
  const std::size_t block = std::min<std::size_t>(info.block_bytes, record.data.size());
  image->data = std::vector<std::uint8_t>(record.data.end() - static_cast<std::ptrdiff_t>(block), record.data.end());
  image->size.width = info.block_width;
  image->size.height = info.block_height;
  image->mip_level_count = 1;
  image->dirty_regions.clear();
  // This strong handle keeps the kept image alive for as long as the folded one is known;
  // `forget_image` releases it.
  aliases.aliases.insert_or_assign(record.id, std::move(*handle));
  aliases.key_by_image.insert_or_assign(record.id, record.key);
  ++aliases.folded;
  ++stats.duplicates;
  stats.bytes_saved += record.data.size();
  return true;
}

// Steps c to h for a record whose image keeps its content; false when the image is gone.
bool reduce_and_write(WorkRecord& record, engine::Assets<Image>& images, ModelTextureStats& stats) {
  const Image* current = images.get(record.id);
  if (!current) return false;
  const engine::TextureFormat format = current->format;
  const engine::FormatInfo info = engine::format_info(format);
  const ModelTextureLimits& limits = stats.limits;

  // The test uses the size before reduction. With a budget of 100, 90 counted and 20 to come, 110
  // is over and one more level may go. A budget of 0 turns the test off, and being over it never
  // refuses a texture.
  const bool over_budget = limits.budget != 0 && stats.bytes_on_gpu + record.data.size() > limits.budget;
  if (over_budget && !stats.budget_warned) {
    module_logger(kModule)->warn(
        "model textures passed the {} MiB GPU budget; further model textures load at half size "
        "(SKARVENDEL_MODEL_TEXTURE_BUDGET_MB, 0 = no budget)",
        mib(limits.budget));
    stats.budget_warned = true;
  }
  // A limit of 0 means no limit, so it must not enter the minimum. Scenery with maxima 1024 and
  // 2048 for models gets 1024; with a scenery maximum of 0 it follows the model maximum.
  std::uint32_t limit = limits.model_max;
  if (record.kind == ModelTextureClass::Scenery && limits.scenery_max != 0)
    limit = limits.model_max != 0 ? std::min(limits.scenery_max, limits.model_max) : limits.scenery_max;
  std::uint32_t drop = levels_to_drop(record.width, record.height, record.mip_levels, limit, over_budget,
                                      info.block_width, info.block_height);
  if (drop > 0) {
    // The dropped levels are one run of bytes at the front. An RGBA8 texture of 1024 x 1024 with
    // 11 levels and a drop of 1 loses 4,194,304 bytes and becomes 512 x 512 with 10 levels. The
    // dropped size must be computed before `record.width` and `record.height` change.
    const std::uint64_t dropped = levels_bytes(format, record.width, record.height, drop);
    if (dropped <= record.data.size()) {
      record.data.erase(record.data.begin(), record.data.begin() + static_cast<std::ptrdiff_t>(dropped));
      record.width = level_side(record.width, drop);
      record.height = level_side(record.height, drop);
      record.mip_levels -= drop;
      ++stats.reduced;
      stats.bytes_saved += dropped;
    } else {
      drop = 0;
    }
  }

  // Data, size and level count have to change together, since the byte layout is derived from the
  // other two.
  Image* image = images.get_mut(record.id);
  const std::uint64_t bytes = record.data.size();
  image->data = std::move(record.data);
  image->size.width = record.width;
  image->size.height = record.height;
  image->mip_level_count = record.mip_levels;
  image->dirty_regions.clear();
  set_trilinear(image->sampler);
  // An image that was counted before has its old bytes taken out first, so `bytes_on_gpu` stays
  // the sum of the map.
  if (auto it = stats.bytes.find(record.id); it != stats.bytes.end())
    stats.bytes_on_gpu -= std::min(stats.bytes_on_gpu, it->second);
  stats.bytes.insert_or_assign(record.id, bytes);
  stats.bytes_on_gpu += bytes;
  return drop > 0;
}

}  // namespace

// Only the two nearest folders count: `env/models/tree.glb` is scenery, while
// `env/models/trees/tree.glb` is an ordinary model.
std::optional<ModelTextureClass> classify_model_texture_path(const engine::AssetPath& path) {
  const std::string ext = path.extension();
  if (ext != "glb" && ext != "gltf") return std::nullopt;
  const std::filesystem::path file(path.path());
  const std::filesystem::path folder = file.parent_path();
  if (ascii_iequals(folder.filename().string(), "models") &&
      ascii_iequals(folder.parent_path().filename().string(), "env"))
    return ModelTextureClass::Scenery;
  return ModelTextureClass::Model;
}

std::optional<ModelTextureClass> classify_model_texture(ImageId id, const engine::AssetServer& server) {
  auto path = server.get_path(id);
  if (!path) return std::nullopt;
  return classify_model_texture_path(*path);
}

AsyncSceneryMips AsyncSceneryMips::from_environment(const EnvLookup& env) {
  AsyncSceneryMips async;
  async.enabled = env("SKARVENDEL_ASYNC_MODEL_MIPS") != "0";
  return async;
}

// Accepts only a single-layer RGBA8 image without further levels whose data fits its size exactly,
// for example 8192 bytes for 64 x 32. The product is computed in 64 bits so that large sides
// cannot overflow. The 1 x 1 placeholders fail the side test and so are never taken up again.
bool is_mip_candidate(const Image& image) {
  return image.data && image.mip_level_count == 1 && image.size.depth_or_array_layers == 1 && is_rgba8(image.format) &&
         image.width() >= 32 && image.height() >= 32 &&
         image.data->size() == std::uint64_t{image.width()} * image.height() * 4;
}

std::vector<MipCandidate> filter_mip_candidates(std::vector<MipCandidate> list, const engine::Assets<Image>& images) {
  std::erase_if(list, [&](const MipCandidate& entry) {
    const Image* image = images.get(entry.first);
    return image == nullptr || !is_mip_candidate(*image);
  });
  return list;
}

// For block-compressed textures, whose levels can be cut off but are not built here. The exact
// size match at the end is what lets `reduce_and_write` cut at a level boundary. The block area
// test comes before the remainders, so a block side of 0 never becomes a divisor.
bool is_reducible_texture(const Image& image) {
  const engine::FormatInfo info = engine::format_info(image.format);
  if (!image.data || image.size.depth_or_array_layers != 1 || info.block_width * info.block_height <= 1 ||
      info.block_bytes == 0)
    return false;
  if (image.width() < 32 || image.height() < 32 || image.width() % info.block_width ||
      image.height() % info.block_height)
    return false;
  if (image.mip_level_count == 0 || image.mip_level_count > 32) return false;
  return image.data->size() == levels_bytes(image.format, image.width(), image.height(), image.mip_level_count);
}

std::optional<WorkRecord> scenery_mips_task(std::vector<std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                                            engine::TextureFormat format, const engine::ImageSampler& sampler,
                                            ImageId id, const std::atomic<bool>* cancelled) {
  // The flag is read once, before the costly work; a chain already being built runs to its end.
  // Relaxed order is enough because no other data is passed through the flag.
  if (cancelled && cancelled->load(std::memory_order_relaxed)) return std::nullopt;
  return mips_record(data, width, height, format, sampler, id, ModelTextureClass::Scenery);
}

std::vector<MipCandidate> swap_in_mip_placeholders(std::vector<MipCandidate> list, engine::Assets<Image>& images,
                                                   AsyncSceneryMips& async, engine::TaskPool& background) {
  std::vector<MipCandidate> rest;
  for (auto& [id, kind] : list) {
    if (kind != ModelTextureClass::Scenery) {
      rest.emplace_back(id, kind);
      continue;
    }
    // The image is first looked up for reading, and `get_mut` is called only when there is data to
    // take. An entry without data is neither given a task nor returned.
    Image* image = images.get(id) && images.get(id)->data ? images.get_mut(id) : nullptr;
    if (!image) continue;
    std::vector<std::uint8_t> data = std::move(*image->data);
    // The real size must be read before it is set to 1 x 1 below, as both the centre offset and
    // the task need it.
    const std::uint32_t width = image->width(), height = image->height();
    // Row `height / 2`, column `width / 2`, 4 bytes per texel: for 64 x 32 that is (64 * 16 + 32)
    // * 4 = 4224. If the data were too short, the placeholder would stay at zero bytes.
    const std::size_t centre = (std::size_t{width} * (height / 2) + width / 2) * 4;
    std::vector<std::uint8_t> texel(4, 0);
    if (centre + 4 <= data.size()) std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(centre), 4, texel.begin());
    image->data = std::move(texel);
    image->size.width = 1;
    image->size.height = 1;
    image->dirty_regions.clear();
    // The flag is shared between the pending entry and the task, so it outlives the entry when
    // that is erased while the task still runs.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto task = background.spawn([data = std::move(data), width, height, format = image->format,
                                  sampler = image->sampler, id = id, cancelled]() mutable {
      return generate_model_mips(std::move(data), width, height, format, sampler, id, cancelled.get());
    });
    async.pending.push_back({id, std::move(task), std::move(cancelled)});
    async.changed = true;
  }
  return rest;
}

void cancel_scenery_mips(AsyncSceneryMips& async, ImageId id) {
  auto it =
      std::find_if(async.pending.begin(), async.pending.end(), [&](const PendingMipTask& p) { return p.id == id; });
  // Finding nothing is normal: most removed images have no task waiting.
  if (it == async.pending.end()) return;
  it->cancelled->store(true, std::memory_order_relaxed);
  async.pending.erase(it);
  async.changed = true;
}

// With no budget pressure, 4096 x 4096 and a limit of 1024 give 2 (4096, 2048, 1024). Over budget,
// the side of 1024 is still at least 512, so the result is 3. A 4096 x 64 texture stops at 1,
// because level 2 would be 16 high, and so may stay above the limit.
std::uint32_t levels_to_drop(std::uint32_t width, std::uint32_t height, std::uint32_t mip_levels, std::uint32_t limit,
                             bool over_budget, std::uint32_t block_width, std::uint32_t block_height) {
  auto larger = [&](std::uint32_t l) { return std::max(level_side(width, l), level_side(height, l)); };
  auto smaller = [&](std::uint32_t l) { return std::min(level_side(width, l), level_side(height, l)); };
  std::uint32_t d = 0;
  if (limit != 0)
    while (d < 32 && larger(d) > limit && smaller(d + 1) >= 32) ++d;
  if (over_budget && larger(d) >= 512 && smaller(d + 1) >= 32) ++d;
  // At least one level always remains, and the test for 0 keeps the subtraction from wrapping. The
  // loop after it steps back to a level of whole blocks: with 4 x 4 blocks, a width of 100 cannot
  // drop to 50. Level 0 is not tested here; `is_reducible_texture` has already checked it.
  d = std::min(d, mip_levels == 0 ? 0 : mip_levels - 1);
  while (d > 0 && (level_side(width, d) % block_width != 0 || level_side(height, d) % block_height != 0)) --d;
  return d;
}

ModelMipsFrame update_model_frame(std::span<const engine::AssetEvent<Image>> events, engine::Assets<Image>& images,
                                  const ClassifyImage& classify, ModelTextureStats& stats, TextureAliases& aliases,
                                  AsyncSceneryMips& async, engine::TaskPool& compute, engine::TaskPool& background) {
  using Kind = engine::AssetEvent<Image>::Kind;
  ModelMipsFrame frame;
  // 1. Events.
  std::vector<ImageId> added;
  // Only additions and removals matter; other kinds are passed over. Additions are collected and
  // looked up later, so an image added and removed within one frame is simply not found.
  for (const auto& e : events) {
    if (e.kind == Kind::Added)
      added.push_back(e.id);
    else if (e.kind == Kind::Removed)
      forget_image(e.id, stats, aliases, async);
  }
  // 2, 3. Classification and the two filters (no texture is both reducible and a mip candidate).
  std::vector<MipCandidate> candidates;
  std::vector<MipCandidate> reducible;
  for (ImageId id : added) {
    const auto kind = classify(id);
    if (!kind) continue;
    const Image* image = images.get(id);
    if (!image) continue;
    if (is_reducible_texture(*image))
      reducible.emplace_back(id, *kind);
    else
      candidates.emplace_back(id, *kind);
  }
  candidates = filter_mip_candidates(std::move(candidates), images);
  // 4. Scenery goes to the background. Tasks spawned now are polled from the next frame on, so the
  // placeholder always shows for at least one frame, however fast the pool is.
  std::size_t earlier_tasks = async.pending.size();
  if (async.enabled) candidates = spawn_scenery_mips(std::move(candidates), images, async, background);
  // 5. Finished background tasks.
  std::vector<WorkRecord> finished;
  // New tasks are appended at the back, so counting down `earlier_tasks` visits exactly those that
  // were pending before this frame's spawns. Cancelled tasks were already erased in step 1, before
  // the count was taken.
  for (auto it = async.pending.begin(); it != async.pending.end() && earlier_tasks > 0;) {
    --earlier_tasks;
    if (!it->task.is_finished()) {
      ++it;
      continue;
    }
    try {
      if (auto result = it->task.poll_once(); result && *result) finished.push_back(std::move(**result));
    } catch (...) {
      // A failed task yields no record; its texture keeps the placeholder.
    }
    it = async.pending.erase(it);
    async.changed = true;
  }
  if (candidates.empty() && finished.empty() && reducible.empty()) return frame;
  frame.worked = true;
  const auto started = std::chrono::steady_clock::now();

  // 6. In-frame mip chains on the compute pool.
  std::vector<Candidate> copies;
  for (const auto& [id, kind] : candidates) {
    // The lookup cannot fail: the filters of this frame found the image, and nothing has been
    // removed from the store since.
    const Image& image = *images.get(id);
    copies.push_back({id, kind, *image.data, image.width(), image.height(), image.format, image.sampler});
  }
  // Sized before the tasks start and never resized while they run. Each task writes only its own
  // element, so no lock is needed and the results keep the candidates' order whatever order the
  // tasks finish in.
  std::vector<std::optional<WorkRecord>> built(copies.size());
  if (!copies.empty()) {
    compute.scope([&](engine::Scope& scope) {
      for (std::size_t i = 0; i < copies.size(); ++i) scope.spawn([&, i] { built[i] = scoped_mips_task(copies[i]); });
    });
  }
  // 7. Records in order: in-frame, finished background, reducible.
  std::vector<WorkRecord> records;
  // A candidate whose chain could not be built has no record and keeps its texture as loaded.
  // `built` counts only these in-frame chains, not those from the background.
  for (auto& r : built)
    if (r) {
      records.push_back(std::move(*r));
      ++frame.built;
    }
  for (auto& r : finished) records.push_back(std::move(r));
  // These textures keep the levels they came with. The data is copied because the image in the
  // store stays untouched until its record is folded or written back.
  for (const auto& [id, kind] : reducible) {
    const Image& image = *images.get(id);
    records.push_back(
        WorkRecord{texture_content_key(*image.data, image.width(), image.height(), image.format, image.sampler), id,
                   image.width(), image.height(), kind, *image.data, image.mip_level_count});
  }
  // 8. Sharing, reduction and write-back.
  for (WorkRecord& record : records) {
    // Order matters: the first record with a given content becomes the keeper, and later ones in
    // the same loop already fold into it.
    if (fold_into_kept(record, images, stats, aliases)) {
      ++frame.folded;
      continue;
    }
    // A background task may finish for an image that is no longer in the store; registering it as
    // keeper would leave a dead id in the tables.
    if (!images.contains(record.id)) continue;
    aliases.kept_by_key.insert_or_assign(record.key, record.id);
    aliases.key_by_image.insert_or_assign(record.id, record.key);
    if (reduce_and_write(record, images, stats)) ++frame.reduced;
  }
  // 9. A new generation tells the material systems to look at every material.
  if (frame.folded > 0) ++aliases.generation;
  // 10, 11.
  module_logger(kModule)->debug("model textures: +{} ({} reduced, {} duplicates), {} on GPU, {} MiB, {} MiB saved",
                                frame.built, frame.reduced, frame.folded, stats.bytes.size(), mib(stats.bytes_on_gpu),
                                mib(stats.bytes_saved));
  if (loading::load_timing_enabled()) {
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - started;
    loading::record_load_timing("model_mips", ms.count());
  }
  return frame;
}

void update_model_mips(ecs::MessageReader<engine::AssetEvent<Image>> events,
                       ecs::OptResMut<engine::Assets<Image>> images, ecs::OptRes<engine::AssetServer> server,
                       ecs::ResMut<ModelTextureStats> stats, ecs::ResMut<TextureAliases> aliases,
                       ecs::ResMut<AsyncSceneryMips> async) {
  const std::vector<engine::AssetEvent<Image>> list = events.read();
  // Pending tasks must be polled even in frames without image events, so an empty list alone is no
  // reason to stop.
  if (!images || (list.empty() && async->pending.empty())) return;
  const engine::AssetServer* assets = server.get();
  ClassifyImage classify = [assets](ImageId id) -> std::optional<ModelTextureClass> {
    return assets ? classify_model_texture(id, *assets) : std::nullopt;
  };
  // The step works past change detection so that an idle frame, such as one that only finds its
  // tasks unfinished, does not mark the resources as changed.
  auto& store = images->bypass_change_detection();
  const ModelMipsFrame frame = update_model_frame(list, store, classify, stats.bypass_change_detection(),
                                                  aliases.bypass_change_detection(), async.bypass_change_detection(),
                                                  engine::TaskPools::compute(), engine::TaskPools::async_compute());
  // Both tests are needed. A frame that only swapped in placeholders returns with `worked` false,
  // yet it altered images and set `changed`.
  if (frame.worked || async->changed) {
    images->set_changed();
    stats.set_changed();
    aliases.set_changed();
    async.set_changed();
  }
}

// An empty slot and an image that was not folded both give none, so a caller can use the result as
// the test for whether to write the slot.
std::optional<engine::Handle<Image>> aliased_texture(const TextureAliases& aliases,
                                                     const std::optional<engine::Handle<Image>>& slot) {
  if (!slot) return std::nullopt;
  auto it = aliases.aliases.find(slot->id());
  if (it == aliases.aliases.end()) return std::nullopt;
  return it->second;
}

namespace {

// Must run after the mips set, so that systems placed in between can still see the flag. Mutable
// access is asked for only when there is something to clear.
void clear_async_changed(ecs::ResMut<AsyncSceneryMips> async) {
  if (async->changed) async.get_mut().changed = false;
}

}  // namespace

// The limits are fixed here for the whole run. The three resources are inserted along with the
// systems that require them.
void ModelMipsPlugin::build(engine::App& app) {
  const EnvLookup env = process_environment();
  const TextureProfile profile =
      choose_texture_profile(env, low_video_memory_marker_path(env), total_physical_memory());
  module_logger(kModule)->info("{}", texture_profile_message(profile));
  ModelTextureStats stats;
  stats.limits = profile.limits;
  app.insert_resource(std::move(stats));
  app.insert_resource(TextureAliases{});
  app.insert_resource(AsyncSceneryMips::from_environment(env));
  app.configure_sets(engine::PostUpdate, ecs::set<ModelMipsSystems>());
  app.add_systems(engine::PostUpdate, ecs::system(&update_model_mips).in_set<ModelMipsSystems>());
  app.add_systems(engine::PostUpdate, ecs::system(&clear_async_changed).after<ModelMipsSystems>());
}

// `add_material_repointing` does nothing when its kind's asset store is absent at the time of the
// call, so the kinds are added here and not in `build`, giving other plugins the chance to insert
// their stores first.
void ModelMipsPlugin::finish(engine::App& app) {
  for (auto add : material_kinds) add(app);
}

}  // namespace skarvendel_host::app::model_mips
