/*
 * Draws a frame's HD images over the classic interface frame on the CPU and hands the result to
 * the interface upload. Once per update the record's draws, maps and tables are copied into a
 * scene when the frame tag changed, and images missing from the cache are decoded on worker
 * threads. The classic frame is then enlarged by a whole factor and the scene blended over it in
 * bands of rows. Decoding and compositing both finish before the call returns, so the scene and
 * cache in HdState change only while no worker reads them. When a step fails the upload is left
 * untouched and the classic frame stays.
 */
#include "app/interface/hd2d/hd2d.hpp"
#include "app/interface/hd2d/item_compositor_services.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "app/world/art/hd_sheets.hpp"
#include "app/frame/core_frame.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "engine/asset/image.hpp"
#include "hd_packs/pack_layout.hpp"
#include "app/frame/workers/bounded_pool.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::hd2d {

namespace hd_pack = morvellian::hd_pack;

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::hd2d";

// Rounds to the nearest integer and saturates, so a colour brightened past the range, say 300,
// becomes 255 instead of wrapping.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Source-over of one colour (straight alpha, 0..255 floats) onto the pixel.
void blend(std::uint8_t* px, float r, float g, float b, float a) {
  // Only the alpha is clamped here; the colours may exceed 255 and are limited after mixing. For
  // example, 200 at alpha 128 over 100 gives k = 0.502 and 100.4 + 49.8, stored as 150.
  const float k = std::clamp(a, 0.0f, 255.0f) / 255.0f;
  if (k <= 0.0f) return;
  px[0] = to_byte(r * k + px[0] * (1.0f - k));
  px[1] = to_byte(g * k + px[1] * (1.0f - k));
  px[2] = to_byte(b * k + px[2] * (1.0f - k));
  // The alpha is mixed as if the source were 255, so a pixel that was opaque stays opaque whatever
  // is blended onto it.
  px[3] = to_byte(255.0f * k + px[3] * (1.0f - k));
}

// The half-open pixel range whose centres lie in [start, start + length).
std::pair<std::int64_t, std::int64_t> covered(float start, float length) {
  // A rectangle that is not finite or has no positive extent covers nothing; the equal bounds make
  // the caller's loops empty.
  if (!std::isfinite(start) || !std::isfinite(length) || length <= 0.0f) return {0, 0};
  // Pixel x has its centre at x + 0.5, so the first one covered is the ceiling of start - 0.5.
  // Start 1.5 with length 2 gives 1 and 3: pixels 1 and 2, with centres 1.5 and 2.5. Since the end
  // is exclusive, a rectangle starting exactly where another ends shares no pixel with it.
  const double lo = std::ceil(static_cast<double>(start) - 0.5);
  const double hi = std::ceil(static_cast<double>(start) + length - 0.5);
  // Bounding the values before the cast matters because converting a double outside the integer's
  // range is undefined.
  const double limit = 1 << 30;
  return {static_cast<std::int64_t>(std::clamp(lo, -limit, limit)),
          static_cast<std::int64_t>(std::clamp(hi, -limit, limit))};
}

// The path made absolute and normal, for the containment test.
std::filesystem::path normal_path(const std::filesystem::path& p) {
  // weakly_canonical resolves links and ".." in the part of the path that exists and accepts a
  // missing tail. If it reports an error, the path is only normalised as text.
  std::error_code ec;
  auto abs = std::filesystem::weakly_canonical(p, ec);
  if (ec) abs = std::filesystem::absolute(p, ec).lexically_normal();
  return abs;
}

bool inside_folder(const std::filesystem::path& folder, const std::filesystem::path& file) {
  const auto root = normal_path(folder), path = normal_path(file);
  const auto rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

// The draw kinds told apart here. A draw of another kind is sampled from its image as a tile is,
// but is hidden through the interface map as a fill is.
constexpr std::uint8_t kTileKind = 0, kSpriteKind = 1, kFillKind = 3;

// The map that hides a draw where the classic frame stands in front of it, with the bits of its values
// that count: the tiles' draw order (v: drawn after the first v tiles, 65535 after the whole world), the
// sprites' occlusion mask (the 1-based number of the highest sprite painted over, bit 15 marks a
// see-through area) and the interface layers' owner map (v: the layers before the v-th are hidden).
std::pair<const Hd2dMap*, std::uint16_t> hiding_map(const Hd2dScene& scene, const HostHdLayerRecord& item) {
  if (item.kind == kTileKind) return {&scene.tile_map, 0xFFFF};
  // Dropping bit 15 keeps the see-through mark out of the comparison: 0x8003 counts as 3.
  if (item.kind == kSpriteKind) return {&scene.sprite_map, 0x7FFF};
  return {&scene.interface_map, 0xFFFF};
}

// Each map has one value per frame pixel (rows of its width); a draw of list index i is hidden where the
// value is at least i + 1. Pixels beyond the map hide nothing.
bool hidden_at(const Hd2dMap& map, std::uint16_t bits, const HostHdLayerRecord& item, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= map.width || y >= map.height) return false;
  const std::size_t at = static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
  // A draw with index 2 is hidden by values of 3 and up, and a value of 0 hides no draw of index 0
  // or above. The position is also checked against the texel count, because the map's width and
  // height are stored apart from its texels. Widening to 64 bits keeps index + 1 from overflowing.
  return at < map.texels.size() && std::int64_t{map.texels[at] & bits} >= std::int64_t{item.index} + 1;
}

// The texels are copied so that the scene can be drawn again after the view it came from is gone.
Hd2dMap copy_map(const core::HdMapView& view) {
  return {{view.texels.begin(), view.texels.end()}, view.width, view.height, view.area};
}

// An indexed image holds a palette index in each pixel it covers, as a grey level (red, green and blue
// equal); the first covered pixel that is not one, by row.
std::optional<std::pair<std::uint32_t, std::uint32_t>> first_non_index(std::span<const std::uint8_t> rgba,
                                                                       std::uint32_t width) {
  // Testing the width first keeps the divisions below from dividing by zero. With width 10, the
  // byte offset 92 is pixel 23, reported as (3, 2).
  for (std::size_t at = 0; width > 0 && at + 4 <= rgba.size(); at += 4) {
    const std::uint8_t* p = rgba.data() + at;
    // Pixels with alpha 0 may hold any colour, since blending skips them and their index never
    // shows.
    if (p[3] != 0 && (p[0] != p[1] || p[0] != p[2]))
      return std::pair{static_cast<std::uint32_t>(at / 4 % width), static_cast<std::uint32_t>(at / 4 / width)};
  }
  return std::nullopt;
}

// The colour an indexed texel shows: its index through the draw's colour translation (when the record has
// that table), then the record's palette.
std::array<float, 3> indexed_colour(const Hd2dScene& scene, const HostHdLayerRecord& item, std::uint8_t index) {
  if (item.translation >= 0) {
    // Each table takes 256 bytes, so translation 2 maps index 5 through byte 517. A negative
    // translation, or a table that does not fit in the copied data, leaves the index as it is.
    const std::size_t table = static_cast<std::size_t>(item.translation) * 256;
    if (table + 256 <= scene.translations.size()) index = scene.translations[table + index];
  }
  // A full palette is 256 entries of 4 bytes. With a shorter one the index itself is drawn as a
  // grey level.
  if (scene.palette.size() < 1024) return {float(index), float(index), float(index)};
  // The entry's fourth byte is not read; the opacity of an indexed texel comes from the image's
  // own alpha.
  const std::uint8_t* c = scene.palette.data() + std::size_t{index} * 4;
  return {float(c[0]), float(c[1]), float(c[2])};
}

}  // namespace

std::variant<HdImage, std::string> load_rgba_image_file(const std::string& path, std::uint8_t flag, std::int32_t width,
                                                        std::int32_t height) {
  auto decoded = art::read_rgba8_image_file(path);
  if (!decoded) return decoded.error();
  HdImage image;
  image.own_width = decoded->width();
  image.own_height = decoded->height();
  image.rgba = std::move(*decoded->data);
  // Forces the buffer to exactly the size the dimensions promise, because compositing reads texels
  // by position without checking the buffer's length.
  image.rgba.resize(std::size_t{image.own_width} * image.own_height * 4);
  if (flag != 0)
    if (auto bad = first_non_index(image.rgba, image.own_width))
      return fmt::format("pixel ({}, {}) is no palette index: its red, green and blue differ", bad->first, bad->second);
  // The shown size counts only when both sides are positive: 64 x 0 falls back to the file's own
  // size. A 256 x 256 file shown at 64 x 64 has 4 texels per shown pixel each way.
  const bool sized = width > 0 && height > 0;
  image.width = sized ? static_cast<std::uint32_t>(width) : image.own_width;
  image.height = sized ? static_cast<std::uint32_t>(height) : image.own_height;
  image.flag = flag;
  return image;
}

Hd2dTextureResult load_hd_texture_job(const Hd2dTextureRequest& request) {
  // The id and generation are set before anything can fail, so a result without an image can still
  // be cached under them.
  Hd2dTextureResult result{request.id, request.generation, nullptr};
  if (!request.path) return result;
  auto loaded = load_rgba_image_file(*request.path, request.flag, request.width, request.height);
  if (auto* image = std::get_if<HdImage>(&loaded))
    result.image = std::make_shared<const HdImage>(std::move(*image));
  else
    module_logger(kModule)->warn("HD texture {}: {}", *request.path, std::get<std::string>(loaded));
  return result;
}

std::optional<std::vector<Hd2dTextureResult>> hd2d_load_textures(const std::vector<Hd2dTextureRequest>& requests,
                                                                 std::size_t max_workers) {
  // The list has its full size before the workers start, and each job writes only its own slot, so
  // the results need no lock and keep the request order.
  std::vector<Hd2dTextureResult> results(requests.size());
  const workers::PoolRun run = workers::run_bounded(
      requests.size(), max_workers, [&](std::size_t i) { results[i] = load_hd_texture_job(requests[i]); });
  if (!run.ok) return std::nullopt;
  return results;
}

std::vector<std::pair<std::int32_t, std::int32_t>> hd2d_band_rows(std::uint32_t height, std::uint32_t bands) {
  // Rounds up, so the bands cover all rows: height 10 in 8 bands gives 2 rows each and 5 bands.
  // The result is at least 1 for any height above 0, without which the loop below would not
  // advance.
  const std::uint32_t per = height == 0 ? 1 : (height + std::max(bands, 1u) - 1) / std::max(bands, 1u);
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (std::uint32_t first = 0; first < height; first += per)
    out.emplace_back(static_cast<std::int32_t>(first), static_cast<std::int32_t>(std::min(height, first + per)));
  return out;
}

void hd2d_composite_item(const Hd2dScene& scene, const Hd2dTextureCache& cache, const HostHdLayerRecord& item,
                         std::span<std::uint8_t> band, std::uint32_t width, std::int32_t first_row,
                         std::int32_t end_row, std::uint32_t scale) {
  if (width == 0 || end_row <= first_row || scale == 0) return;
  const std::size_t pitch = std::size_t{width} * 4;
  // The pixel writes below have no bounds check of their own; they rely on the band holding all
  // its rows.
  if (band.size() < pitch * static_cast<std::size_t>(end_row - first_row)) return;
  // The record's rectangles are in classic pixels: in the frame each one is `scale` pixels.
  const float k = static_cast<float>(scale);
  const std::array<float, 4> dest{item.destination[0] * k, item.destination[1] * k, item.destination[2] * k,
                                  item.destination[3] * k};
  auto [x0, x1] = covered(dest[0], dest[2]);
  auto [y0, y1] = covered(dest[1], dest[3]);
  // Clipping narrows only the pixel range. Sampling still counts from the unclipped destination,
  // so an image crossing two bands continues without a shift.
  x0 = std::max<std::int64_t>(x0, 0);
  x1 = std::min<std::int64_t>(x1, width);
  y0 = std::max<std::int64_t>(y0, first_row);
  y1 = std::min<std::int64_t>(y1, end_row);
  // A sprite's clip field holds its sheet cell; other draws are clipped to theirs when it is not empty.
  if (item.kind != kSpriteKind && item.clip[2] > 0 && item.clip[3] > 0) {
    // The clip is in classic pixels as well: x 10 and width 20 at scale 3 allow columns 30 to 89.
    x0 = std::max<std::int64_t>(x0, std::int64_t{item.clip[0]} * scale);
    x1 = std::min<std::int64_t>(x1, (std::int64_t{item.clip[0]} + item.clip[2]) * scale);
    y0 = std::max<std::int64_t>(y0, std::int64_t{item.clip[1]} * scale);
    y1 = std::min<std::int64_t>(y1, (std::int64_t{item.clip[1]} + item.clip[3]) * scale);
  }
  if (x0 >= x1 || y0 >= y1) return;
  // An opacity that is not finite draws nothing. Light has no upper limit, so values above 1
  // brighten until the bytes saturate.
  const float opacity = std::isfinite(item.opacity) ? std::clamp(item.opacity, 0.0f, 1.0f) : 0.0f;
  const float light = std::isfinite(item.light) ? std::max(item.light, 0.0f) : 0.0f;
  // Takes frame coordinates; the band's bytes begin at first_row, hence the subtraction.
  auto pixel = [&](std::int64_t x, std::int64_t y) { return band.data() + (y - first_row) * pitch + x * 4; };
  const auto [map, bits] = hiding_map(scene, item);

  // The maps stay at classic size, so at scale 3 the frame columns 6 to 8 all read map column 2.
  // The coordinates are already clipped to 0 or more, so the division rounds down.
  const auto hidden = [&](std::int64_t x, std::int64_t y) {
    return hidden_at(*map, bits, item, x / static_cast<std::int64_t>(scale), y / static_cast<std::int64_t>(scale));
  };

  if (item.kind == kFillKind) {  // a fill of its colour
    // Red is in the lowest byte and alpha in the highest: 0x80402010 is red 16, green 32, blue 64,
    // alpha 128. Tint and light do not apply to fills.
    const float r = item.colour & 0xFF, g = (item.colour >> 8) & 0xFF, b = (item.colour >> 16) & 0xFF;
    const float a = static_cast<float>(item.colour >> 24) * opacity;
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x)
        if (!hidden(x, y)) blend(pixel(x, y), r, g, b, a);
    return;
  }
  const auto found = cache.find(item.imageId);
  // An image that is missing or could not be loaded leaves the pixels below it as they were.
  if (found == cache.end() || !found->second.image) return;
  const HdImage& image = *found->second.image;
  if (image.own_width == 0 || image.own_height == 0 || image.width == 0 || image.height == 0) return;
  // Texels per shown pixel; source rectangles are given in the shown size, whatever the file's
  // resolution.
  const double sx = image.own_width / static_cast<double>(image.width);
  const double sy = image.own_height / static_cast<double>(image.height);
  for (std::int64_t y = y0; y < y1; ++y) {
    // Maps the pixel's centre into the source rectangle and takes the nearest texel. Horizontally,
    // with destination x 40 and width 64, source x 32 and width 16, and 4 texels per shown pixel,
    // column 40 gives u = 32.125 and texel 128, and column 41 gives 32.375 and texel 129.
    const double v = item.source[1] + (y + 0.5 - dest[1]) / dest[3] * item.source[3];
    // A source rectangle reaching past the image repeats its border texel, and the read stays
    // within the buffer.
    const auto ty = static_cast<std::int64_t>(std::clamp(std::floor(v * sy), 0.0, image.own_height - 1.0));
    for (std::int64_t x = x0; x < x1; ++x) {
      const double u = item.source[0] + (x + 0.5 - dest[0]) / dest[2] * item.source[2];
      const auto tx = static_cast<std::int64_t>(std::clamp(std::floor(u * sx), 0.0, image.own_width - 1.0));
      if (hidden(x, y)) continue;
      const std::uint8_t* t = image.rgba.data() + (static_cast<std::size_t>(ty) * image.own_width + tx) * 4;
      const std::array<float, 3> c = image.flag != 0 ? indexed_colour(scene, item, t[0])
                                                     : std::array<float, 3>{float(t[0]), float(t[1]), float(t[2])};
      // Light and the colour tint change only the colour; the tint's fourth value and the opacity
      // scale the alpha.
      blend(pixel(x, y), c[0] * item.tint[0] * light, c[1] * item.tint[1] * light, c[2] * item.tint[2] * light,
            t[3] * item.tint[3] * opacity);
    }
  }
}

void process_hd_chunk(const Hd2dScene& scene, const Hd2dTextureCache& cache, std::span<std::uint8_t> band,
                      std::uint32_t width, std::int32_t first_row, std::int32_t end_row, std::uint32_t scale) {
  // The order matters: each item is blended over what the earlier ones left in the band.
  for (const auto& item : scene.items) composite_hd_item(scene, cache, item, band, width, first_row, end_row, scale);
}

bool hd2d_composite_bands(std::span<std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                          const Hd2dScene& scene, const Hd2dTextureCache& cache, std::uint32_t bands,
                          std::uint32_t scale) {
  const std::size_t pitch = std::size_t{width} * 4;
  if (pitch == 0 || frame.size() < pitch * height) return false;
  const auto rows = hd2d_band_rows(height, bands);
  // One worker per band; the bands share only the scene and the cache, read-only.
  return workers::run_bounded(rows.size(), rows.size(),
                              [&](std::size_t k) {
                                // Each worker gets only the bytes of its own rows. The row ranges
                                // do not overlap, so the workers need no lock.
                                const auto [first, end] = rows[k];
                                const auto bytes = frame.subspan(static_cast<std::size_t>(first) * pitch,
                                                                 static_cast<std::size_t>(end - first) * pitch);
                                process_hd_chunk(scene, cache, bytes, width, first, end, scale);
                              })
      .ok;
}

std::filesystem::path hd2d_pack_folder(std::string_view core_form) {
  std::string folder(core_form);
#ifndef _WIN32
  // Outside Windows a backslash is an ordinary character in a file name, so without this the
  // folder would be read as one oddly named entry.
  std::replace(folder.begin(), folder.end(), '\\', '/');
#endif
  return folder;
}

bool is_host_rendered_image(const HostHdImageRecord& image) {
  // The null test has to come before the string_view, which may not be built from a null pointer.
  return image.kind == 0 && image.packPath != nullptr && std::string_view(image.packPath).starts_with("hd/render3d/");
}

bool hd2d_update_scene(HdState& state, const core::HdFrameView& record) {
  // Only the scene, hero and sprites are cleared. The cache is kept, so images need no new
  // decoding when draws return.
  if (record.layers.empty()) {
    state.scene.reset();
    state.hero.reset();
    state.sprites.clear();
    return true;
  }
  std::set<std::int32_t> used;
  std::vector<HdSpriteEntry> sprites;
  for (const auto& layer : record.layers) {
    // Fills have no image, so their imageId must not cause a load.
    if (layer.kind != kFillKind) used.insert(layer.imageId);
    // Only the first draw of each sprite image is noted: if image 7 is drawn 32 wide and then 48
    // wide, 32 is kept.
    if (layer.kind == kSpriteKind &&
        std::none_of(sprites.begin(), sprites.end(), [&](const HdSpriteEntry& e) { return e.key == layer.imageId; }))
      sprites.push_back({layer.imageId, layer.source[2], layer.destination[2]});
  }
  std::optional<HdHeroSlot> hero;
  std::vector<Hd2dTextureRequest> requests;
  // The images are decoded at once, on several threads: together with those held they stay within the
  // pack bounds, each one's size read from its header before any is decoded.
  std::uint64_t pixels = 0;
  // Counts all cached images, including those this record does not use and those about to be
  // replaced by a new generation.
  for (const auto& [id, entry] : state.cache)
    if (entry.image) pixels += std::uint64_t{entry.image->own_width} * entry.image->own_height;
  for (const auto& image : record.images) {
    if (!used.contains(image.id)) continue;
    if (is_host_rendered_image(image)) {
      // The first such picture takes the slot. Any other is skipped too, so none of them becomes a
      // file request.
      if (!hero)
        hero = HdHeroSlot{image.id, image.revision, static_cast<std::uint32_t>(std::max(image.width, 0)),
                          static_cast<std::uint32_t>(std::max(image.height, 0))};
      continue;
    }
    const auto cached = state.cache.find(image.id);
    // An entry without an image matches as well, which is what keeps a failed file from being
    // tried again on each record.
    if (cached != state.cache.end() && cached->second.generation == image.revision) continue;
    Hd2dTextureRequest request{image.id, image.revision, image.width, image.height, image.indexed, std::nullopt};
    if (image.filePath != nullptr && *image.filePath != '\0') {
      // This test comes first because reading the size below already opens the file.
      if (!inside_folder(state.pack_folder, image.filePath)) {
        module_logger(kModule)->warn("HD texture {}: outside the HD pack folder, not opened", image.filePath);
      } else if (const auto size = art::read_image_size(image.filePath);
                 size && hd_pack::IsImageSizeAllowed(size->first, size->second) &&
                 pixels + std::uint64_t{size->first} * size->second > hd_pack::MaxImagesPixels) {
        module_logger(kModule)->warn(
            "HD texture {}: {} x {} pixels would pass the {} the host holds at once, not loaded", image.filePath,
            size->first, size->second, hd_pack::MaxImagesPixels);
      } else {
        // Added as each image is accepted, so the next one is tested against the new total. If the
        // limit were 100 with 70 held, a first image of 20 would pass and a second of 20 would be
        // refused at 110.
        if (size && hd_pack::IsImageSizeAllowed(size->first, size->second))
          pixels += std::uint64_t{size->first} * size->second;
        request.path = image.filePath;
      }
    }
    // Refused images are queued too, without a path. Their empty result then enters the cache and
    // stops the warning from repeating for the same generation.
    requests.push_back(std::move(request));
  }
  if (!requests.empty()) {
    auto results = hd2d_load_textures(requests);
    // Returns before the cache, scene, hero or sprites have been changed.
    if (!results) return false;
    for (auto& result : *results) state.cache[result.id] = {result.generation, std::move(result.image)};
  }
  Hd2dScene scene;
  scene.items.assign(record.layers.begin(), record.layers.end());
  scene.tile_map = copy_map(record.tile_map);
  scene.sprite_map = copy_map(record.sprite_map);
  scene.interface_map = copy_map(record.interface_map);
  scene.palette.assign(record.palette.begin(), record.palette.end());
  scene.translations.assign(record.blocks.begin(), record.blocks.end());
  // hd2d_present_frame compares this tag with the next record's to decide whether the scene can be
  // reused.
  scene.frame_tag = record.header[0];
  state.scene = std::move(scene);
  state.hero = hero;
  state.sprites = std::move(sprites);
  return true;
}

std::uint32_t hd2d_frame_scale(engine::Vec2 area, std::uint32_t width, std::uint32_t height) {
  // Written as negated comparisons so that a NaN area is caught as well.
  if (width == 0 || height == 0 || !(area.x > 0) || !(area.y > 0)) return 1;
  // The tighter side decides: a 1920 x 1080 area over a 640 x 400 frame gives 3 and 2.7, so the
  // scale is 2. An area smaller than the frame still gives 1.
  const double fit = std::min(area.x / width, area.y / height);
  return static_cast<std::uint32_t>(std::clamp(std::floor(fit), 1.0, 4.0));
}

bool hd2d_present_frame(HdState& state, const core::HdFrameView& record, std::span<const std::uint8_t> classic,
                        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out,
                        std::uint32_t scale) {
  out.clear();
  // With an unchanged tag the scene is reused without copying or loading. A record without draws
  // goes through the update, which clears the scene, and the check below then returns false.
  if (!state.scene || state.scene->frame_tag != record.header[0] || record.layers.empty())
    if (!hd2d_update_scene(state, record)) return false;
  const std::size_t bytes = std::size_t{width} * height * 4;
  if (!state.scene || bytes == 0 || classic.size() != bytes || scale == 0) return false;
  if (scale == 1) {
    out.assign(classic.begin(), classic.end());
  } else {
    // Each classic pixel becomes a square of `scale` x `scale` pixels.
    const std::size_t out_width = std::size_t{width} * scale, out_pitch = out_width * 4;
    out.resize(out_pitch * height * scale);
    for (std::uint32_t y = 0; y < height; ++y) {
      // Only the first of the `scale` output rows is built pixel by pixel; the others are copies
      // of it. At scale 2, classic pixel (3, 1) fills columns 6 and 7 of rows 2 and 3.
      std::uint8_t* row = out.data() + std::size_t{y} * scale * out_pitch;
      const std::uint8_t* from = classic.data() + std::size_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint32_t i = 0; i < scale; ++i)
          std::copy_n(from + std::size_t{x} * 4, 4, row + (std::size_t{x} * scale + i) * 4);
      for (std::uint32_t i = 1; i < scale; ++i) std::copy_n(row, out_pitch, row + i * out_pitch);
    }
  }
  if (hd2d_composite_bands(out, width * scale, height * scale, *state.scene, state.cache, 8, scale)) return true;
  // A failed band may leave the frame partly drawn, so the whole frame is dropped.
  out.clear();
  return false;
}

namespace {

void update_hd2d(ecs::OptRes<CoreFrame> frame, ecs::OptRes<render_mode::RenderMode> mode, ecs::ResMut<HdState> state,
                 ecs::ResMut<ui_overlay::UiUpload> upload, ecs::OptRes<HostOptions> options,
                 ecs::OptRes<render_mode::ClassicScaling> scaling,
                 ecs::Query<const engine::Window&, ecs::With<engine::PrimaryWindow>> windows) {
  if (!frame || !frame->view || !frame->hd || !mode || mode->mode != render_mode::kRenderHd2d) return;
  const core::HostFrameView& view = *frame->view;
  auto& st = state.get_mut();
  // Asked again on later frames for as long as the core gives no folder.
  if (st.pack_folder.empty()) st.pack_folder = hd2d_pack_folder(core::core_hd_pack_dir().value_or(""));
  // The frame is drawn at the multiple of the classic frame that the layer is shown at.
  auto window = windows.single();
  const engine::Vec2 area =
      render_mode::layer_area(ui_overlay::layer_view(options ? &*options : nullptr, window ? &window->get() : nullptr),
                              static_cast<std::int32_t>(view.ui_width), static_cast<std::int32_t>(view.ui_height),
                              scaling && scaling->fit == 0)
          .area;
  const std::uint32_t scale = hd2d_frame_scale(area, view.ui_width, view.ui_height);
  std::vector<std::uint8_t> composed;
  // Returning here keeps the upload as the earlier systems staged it.
  if (!hd2d_present_frame(st, *frame->hd, view.ui_pixels, view.ui_width, view.ui_height, composed, scale)) return;
  auto& up = upload.get_mut();
  up.width = view.ui_width * scale;
  up.height = view.ui_height * scale;
  // The pixels are `scale` times denser, but the shown size stays that of the classic frame, so
  // the layer does not grow on screen.
  up.shown_width = view.ui_width;
  up.shown_height = view.ui_height;
  // HD draws can land anywhere in the frame, so the whole of it is marked for upload.
  up.dirty = {{0, 0}, {up.width, up.height}};
  up.rgba = std::move(composed);
  up.pending = true;
}

}  // namespace

void Hd2dPlugin::build(engine::App& app) {
  app.init_resource<HdState>();
  // The system rewrites what the staging systems left in UiUpload, so it must follow them, and it
  // must precede the upload systems for the composed frame to go out in the same update.
  app.add_systems(engine::Update, ecs::system(&update_hd2d, "skarvendel_host::app::hd2d::compose_hd2d_frame")
                                      .after<ui_overlay::UiStageSystems>()
                                      .before<ui_overlay::UiUploadSystems>());
}

}  // namespace skarvendel_host::app::hd2d
