/*
 * Keeps sprite sheet textures in step with what is on screen. Each run of the streaming turns the
 * shown ids into a set of sheet keys, collects finished loads, forgets stale sheets, then refills
 * a queue and starts tasks from it. A task receives nothing but a path: it checks the file's
 * header, decodes it, halves it and builds the mip chain, and the next poll that finds it finished
 * moves the image into the engine's assets. Queue, states and generation counter live in
 * `EntityArt` and are touched only by the streaming, not by the tasks.
 */
#include "app/world/art/hd_sheets.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "hd_packs/pack_layout.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::art {

namespace hd_pack = morvellian::hd_pack;

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::art";

// Colours every fully transparent pixel next to opaque ones (alpha of at least 128) with their mean, so
// that filtering into the transparent border does not darken the sprite; alpha stays 0.
void fill_transparent(std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  // The neighbour bounds below use `h - 1`, `w - 1` and `blocks - 1`, which would wrap around for
  // an empty image.
  if (h == 0 || w == 0) return;
  bool any_clear = false;
  for (std::size_t i = 3; i < px.size(); i += 4) any_clear = any_clear || px[i] == 0;
  if (!any_clear) return;
  // Colour is taken from pixels of alpha 128 or more and written to pixels of alpha 0, so a pixel
  // filled here never feeds another and the fill reaches exactly one pixel outward.
  const std::vector<std::uint8_t> copy = px;
  // Each row is split into runs of 32 pixels, the last one possibly shorter: a width of 33 gives 2
  // blocks.
  const std::uint32_t blocks = (w + 31) / 32;
  std::vector<bool> marked(std::size_t{blocks} * h, false);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (copy[(std::size_t{y} * w + x) * 4 + 3] >= 128) marked[std::size_t{y} * blocks + x / 32] = true;
  for (std::uint32_t r = 0; r < h; ++r) {
    for (std::uint32_t b = 0; b < blocks; ++b) {
      // A pixel's neighbours lie in its own block or one directly beside it, in this row or the
      // next, so a block with no mark around it can be skipped without missing a pixel.
      bool near = false;
      for (std::uint32_t rr = r ? r - 1 : 0; rr <= std::min(r + 1, h - 1) && !near; ++rr)
        for (std::uint32_t bb = b ? b - 1 : 0; bb <= std::min(b + 1, blocks - 1) && !near; ++bb)
          near = marked[std::size_t{rr} * blocks + bb];
      if (!near) continue;
      for (std::uint32_t x = b * 32; x < std::min(w, b * 32 + 32); ++x) {
        const std::size_t at = (std::size_t{r} * w + x) * 4;
        if (copy[at + 3] != 0) continue;
        std::uint32_t sum[3] = {0, 0, 0}, n = 0;
        for (std::uint32_t yy = r ? r - 1 : 0; yy <= std::min(r + 1, h - 1); ++yy)
          for (std::uint32_t xx = x ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx) {
            const std::size_t o = (std::size_t{yy} * w + xx) * 4;
            if (copy[o + 3] < 128) continue;
            for (int c = 0; c < 3; ++c) sum[c] += copy[o + c];
            ++n;
          }
        // With no opaque neighbour the old colour stays. The mean rounds down: 200 and 101 give
        // 301 / 2 = 150.
        if (n)
          for (int c = 0; c < 3; ++c) px[at + c] = static_cast<std::uint8_t>(sum[c] / n);
      }
    }
  }
}

}  // namespace

// A failed sheet has a state too, so it is not asked for again until that state is forgotten.
bool sheet_wanted(const std::map<SheetKey, SheetState>& states, const std::deque<SheetKey>& queue,
                  const SheetKey& key) {
  if (states.contains(key)) return false;
  return std::find(queue.begin(), queue.end(), key) == queue.end();
}

std::tuple<std::vector<std::uint8_t>, std::uint32_t, std::uint32_t> downsample_half(std::span<const std::uint8_t> rgba,
                                                                                    std::uint32_t w, std::uint32_t h) {
  // Odd sides round down and lose their last row or column: a width of 5 gives 2, made from
  // columns 0 to 3. A side never falls below 1.
  const std::uint32_t nw = w < 2 ? 1 : w / 2, nh = h < 2 ? 1 : h / 2;
  std::vector<std::uint8_t> out(std::size_t{nw} * nh * 4, 0);
  // Too short a buffer is not reported: the caller gets a fully transparent image of the halved
  // size.
  if (w == 0 || h == 0 || rgba.size() < std::size_t{w} * h * 4) return {std::move(out), nw, nh};
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t x = 0; x < nw; ++x) {
      // The clamp only acts on a side of 1, where the same pixel is then counted twice.
      const std::uint32_t xs[2] = {std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
      const std::uint32_t ys[2] = {std::min(2 * y, h - 1), std::min(2 * y + 1, h - 1)};
      std::uint32_t a_sum = 0, c_sum[3] = {0, 0, 0};
      for (std::uint32_t sy : ys)
        for (std::uint32_t sx : xs) {
          const std::size_t o = (std::size_t{sy} * w + sx) * 4;
          const std::uint32_t a = rgba[o + 3];
          a_sum += a;
          // Weighting by alpha keeps the colour of transparent pixels out of the mean. The largest
          // sum, 4 * 255 * 255, fits easily in 32 bits.
          for (int c = 0; c < 3; ++c) c_sum[c] += rgba[o + c] * a;
        }
      const std::size_t at = (std::size_t{y} * nw + x) * 4;
      // One pixel of red 200 and alpha 255 beside three clear ones gives (51000 + 127) / 255 =
      // 200, so red is kept, while alpha becomes (255 + 2) / 4 = 64. A wholly clear block stays
      // black.
      if (a_sum > 0)
        for (int c = 0; c < 3; ++c) out[at + c] = static_cast<std::uint8_t>((c_sum[c] + a_sum / 2) / a_sum);
      out[at + 3] = static_cast<std::uint8_t>((a_sum + 2) / 4);
    }
  return {std::move(out), nw, nh};
}

engine::Image build_sheet_mips(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width > 1 && height > 1) std::tie(rgba, width, height) = downsample_half(rgba, width, height);
  // Has to follow the halving, which writes black into every block that is wholly clear.
  fill_transparent(rgba, width, height);
  // The levels are packed one after another without gaps, largest first. A 1024 x 512 file starts
  // at 512 x 256 and reaches the limit of six at 16 x 8; a small sheet stops earlier, at 1 x 1.
  std::vector<std::uint8_t> data = rgba;
  std::uint32_t levels = 1, w = width, h = height;
  while ((w >= 2 || h >= 2) && levels < 6) {
    std::tie(rgba, w, h) = downsample_half(rgba, w, h);
    data.insert(data.end(), rgba.begin(), rgba.end());
    ++levels;
  }
  engine::Image image;
  image.size = {width, height, 1};
  image.mip_level_count = levels;
  image.format = engine::TextureFormat::Rgba8UnormSrgb;
  image.data = std::move(data);
  image.sampler = engine::ImageSampler::linear();
  image.asset_usage = engine::RenderAssetUsages::RENDER_WORLD;
  return image;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // The file is opened at its end, so the position is its size; a failed query gives -1, which
  // becomes 0.
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::array<std::uint8_t, hd_pack::ImageHeaderBytes> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  // A file shorter than the header buffer passes on just the bytes that were read.
  return hd_pack::ImageSize(std::span(head.data(), static_cast<std::size_t>(in.gcount())), size);
}

std::expected<engine::Image, std::string> read_rgba8_image_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot be read");
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The unchecked uses of `size` and of the first byte below rely on this check having turned away
  // empty and unreadable files.
  if (const auto refusal = hd_pack::ImageHeaderRefusal(bytes, bytes.size()))
    return std::unexpected(std::string(*refusal));
  const auto size = hd_pack::ImageSize(bytes, bytes.size());
  // The header's size is what the decoder would allocate: it is bounded before anything is decoded.
  if (!hd_pack::IsImageSizeAllowed(size->first, size->second))
    return std::unexpected(fmt::format("{} x {} pixels, beyond the {} x {} the host decodes", size->first, size->second,
                                       hd_pack::MaxImageSide, hd_pack::MaxImageSide));
  // 0x89 is the first byte of the PNG signature; everything else that passed the header check goes
  // to the WebP decoder.
  auto decoded = bytes.front() == 0x89 ? engine::decode_png(bytes) : engine::decode_webp(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  // `load_hd_sheet_task` dereferences the data without a test of its own and relies on this one.
  if (!decoded->data || decoded->format != engine::TextureFormat::Rgba8UnormSrgb)
    return std::unexpected("not 8-bit RGBA");
  return std::move(*decoded);
}

std::optional<engine::Image> load_hd_sheet_task(const std::string& path) {
  auto decoded = read_rgba8_image_file(path);
  if (!decoded) {
    module_logger(kModule)->warn("HD sprite sheet {}: {}", path, decoded.error());
    return std::nullopt;
  }
  return build_sheet_mips(std::move(*decoded->data), decoded->width(), decoded->height());
}

void stream_hd_sheets(ecs::World& world, const std::vector<std::uint32_t>& shown) {
  if (!world.get_resource<HdSheetStream>()) world.insert_resource(HdSheetStream{});
  auto* art_ptr = world.get_resource_mut<EntityArt>();
  if (!art_ptr) return;
  EntityArt& art = *art_ptr;
  // Ages are counted in runs that found an `EntityArt`, not in time.
  const std::uint64_t now = ++world.resource_mut<HdSheetStream>().sheet_frame_counter;
  std::set<SheetKey> demand_set;
  for (std::uint32_t id : shown) {
    const auto frame = art.hd_frames.find(id);
    if (frame == art.hd_frames.end()) continue;
    if (const auto key = art.sheet_keys.find(frame->second.sheet_id); key != art.sheet_keys.end())
      demand_set.insert(key->second);
  }
  // Must come before the forgetting below, so that a sheet on screen has age 0 however long it was
  // away.
  for (const SheetKey& key : demand_set)
    if (auto s = art.sheet_states.find(key); s != art.sheet_states.end()) s->second.last_used = now;
  bool changed = false;
  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  for (auto it = art.sheet_states.begin(); it != art.sheet_states.end();) {
    SheetState& s = it->second;
    if (auto* loading = std::get_if<SheetState::Loading>(&s.state)) {
      // The outer optional says whether the task has finished, the inner one whether it produced
      // an image.
      if (auto result = loading->task->poll_once()) {
        if (*result)
          s.state = images.add(std::move(**result));
        else
          s.state = SheetState::Failed{};
        changed = true;
      }
    }
    // A running load is never dropped, but one that finishes unwanted can go in this same pass. A
    // sheet last used in run 100 is erased in run 1000; for a failed one this allows a new
    // attempt.
    if (!s.loading() && (now > s.last_used ? now - s.last_used : 0) >= kSheetForgetFrames)
      it = art.sheet_states.erase(it);
    else
      ++it;
  }
  if (changed) ++art.art_generation;
  // Sheets that went out of view while waiting lose their place, so no load is spent on them.
  std::erase_if(art.sheet_queue,
                [&](const SheetKey& k) { return !demand_set.contains(k) || art.sheet_states.contains(k); });
  for (const SheetKey& key : demand_set)  // the set is in key order
    if (sheet_wanted(art.sheet_states, art.sheet_queue, key)) art.sheet_queue.push_back(key);
  const auto loading = static_cast<std::uint64_t>(std::count_if(art.sheet_states.begin(), art.sheet_states.end(),
                                                                [](const auto& s) { return s.second.loading(); }));
  // With one load still running, one more may start; the comparison keeps the unsigned subtraction
  // from wrapping.
  std::uint64_t budget = loading <= kSheetLoadsAtOnce ? kSheetLoadsAtOnce - loading : 0;
  while (budget-- > 0 && !art.sheet_queue.empty()) {
    SheetKey key = art.sheet_queue.front();
    art.sheet_queue.pop_front();
    auto task = std::make_shared<engine::Task<std::optional<engine::Image>>>(
        engine::TaskPools::compute().spawn([path = key.path] { return load_hd_sheet_task(*path); }));
    SheetState state;
    state.state = SheetState::Loading{std::move(task)};
    state.last_used = now;
    // The key is moved from here, so the task has to capture its path first.
    art.sheet_states.insert_or_assign(std::move(key), std::move(state));
  }
  if (now % 120 == 1) {
    std::size_t ready = 0, loading_now = 0;
    for (const auto& [key, s] : art.sheet_states) {
      ready += s.ready();
      loading_now += s.loading();
    }
    module_logger(kModule)->debug("HD sheet demand: {} visible sheets, {} ready, {} loading, {} queued",
                                  demand_set.size(), ready, loading_now, art.sheet_queue.size());
  }
}

}  // namespace skarvendel_host::app::art
