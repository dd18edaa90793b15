#pragma once
// HD 2D mode: the core's classic frame with HD images composited over it on the CPU. The scene is the
// core's HD frame record (its draws in order, its maps and tables) copied when the record changes; the
// texture cache holds each image id's decoded image for the generation it was loaded for, or none when
// it could not be loaded (it is then not tried again until its generation changes). Images are decoded
// one thread per image; the frame is composited in at most eight bands of whole rows, one thread each,
// which gives the same bytes as drawing every item in order over the whole frame.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/frame/workers/bounded_pool.hpp"
#include "app/frame/core/frame_views.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::hd2d {

// A decoded image: tightly packed RGBA8 of its own size, shown at the shown size. An indexed image (flag not
// 0) holds palette indices in its red channel: each texel is drawn in the colour of its index taken through
// the draw's colour translation and the record's palette.
struct HdImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;          // shown size
  std::uint32_t own_width = 0, own_height = 0;  // the file's size
  std::uint8_t flag = 0;
};

struct Hd2dTextureRequest {
  std::int32_t id = 0, generation = 0;
  std::int32_t width = 0, height = 0;  // both non-zero: the shown size
  std::uint8_t flag = 0;
  std::optional<std::string> path;
};

struct Hd2dTextureResult {
  std::int32_t id = 0, generation = 0;
  std::shared_ptr<const HdImage> image;  // null: no path, or the file could not be read or decoded
};

struct Hd2dCacheEntry {
  std::int32_t generation = 0;
  std::shared_ptr<const HdImage> image;
};
using Hd2dTextureCache = std::map<std::int32_t, Hd2dCacheEntry>;

// One 16-bit map of the record, copied.
struct Hd2dMap {
  std::vector<std::uint16_t> texels;
  std::uint32_t width = 0, height = 0;
  std::array<std::int32_t, 4> area{};
};

struct Hd2dScene {
  std::vector<HostHdLayerRecord> items;  // in drawing order
  Hd2dMap tile_map, sprite_map, interface_map;
  std::vector<std::uint8_t> palette, translations;
  std::uint32_t frame_tag = 0;  // the record's frame serial
};

// The local hero's host-rendered picture in the record (a sprite sheet below "hd/render3d/"): its image
// id, which is its key in the texture cache, the record's generation of it and its nominal size. The host
// fills the cache under the key (app/interface/hd_hero); it is never read from a file.
struct HdHeroSlot {
  std::int32_t key = 0, generation = 0;
  std::uint32_t width = 0, height = 0;
};

// A sprite image of the record and the sizes of its first draw: the source cell's width and the width it
// is drawn at.
struct HdSpriteEntry {
  std::int32_t key = 0;
  float first = 0, second = 0;
};

// The HD 2D state, which is also the HD sprite cache: the texture cache, the hero slot and the sprite list
// of the last record taken in.
struct HdState {
  std::filesystem::path pack_folder;  // image files are opened only below it
  Hd2dTextureCache cache;
  std::optional<Hd2dScene> scene;
  std::optional<HdHeroSlot> hero;
  std::vector<HdSpriteEntry> sprites;
};

// The pack folder as the core names it, in this platform's form: the core keeps "\\" separators in it
// (a trailing one too) and turns them into "/" in the file paths it hands out, so the folder is read the
// same way before paths are tested against it.
std::filesystem::path hd2d_pack_folder(std::string_view core_form);

// The record's image is the host-rendered hero picture.
bool is_host_rendered_image(const HostHdImageRecord& image);

// Reads and decodes an image file (PNG or WebP) to RGBA8; the error text when it cannot. With the indexed
// flag every pixel it covers (alpha above 0) must hold a palette index as a grey level, or the image is
// refused naming the first pixel that does not. Thread safe.
std::variant<HdImage, std::string> load_rgba_image_file(const std::string& path, std::uint8_t flag, std::int32_t width,
                                                        std::int32_t height);

// One request's result: without a path its tags and no image, silently; a file that cannot be loaded warns
// "HD texture <path>: <error>" and gives no image.
Hd2dTextureResult load_hd_texture_job(const Hd2dTextureRequest& request);
// One result per request, in request order, loaded on at most `max_workers` threads. None when a load
// failed with an exception: no partial list is handed on.
std::optional<std::vector<Hd2dTextureResult>> hd2d_load_textures(const std::vector<Hd2dTextureRequest>& requests,
                                                                 std::size_t max_workers = workers::worker_limit());

// The bands of a frame of that height: (first row, end row) each, rows per band the height divided by
// `bands` rounded up (1 for height 0), so fewer bands than asked when the rounding leaves fewer.
std::vector<std::pair<std::int32_t, std::int32_t>> hd2d_band_rows(std::uint32_t height, std::uint32_t bands = 8);

// Draws one item into the band (the frame's rows [first_row, end_row), `band` their bytes), clipped to the
// band, the frame width and the item's clip rectangle. Writes only inside the band. The frame may be a whole
// `scale` times the classic frame the record describes: the item's rectangles and the maps are scaled to it,
// so its image is sampled at that many pixels per classic pixel.
void hd2d_composite_item(const Hd2dScene& scene, const Hd2dTextureCache& cache, const HostHdLayerRecord& item,
                         std::span<std::uint8_t> band, std::uint32_t width, std::int32_t first_row,
                         std::int32_t end_row, std::uint32_t scale = 1);

// One band's work: every item of the scene, in order, drawn into the band by composite_hd_item.
void process_hd_chunk(const Hd2dScene& scene, const Hd2dTextureCache& cache, std::span<std::uint8_t> band,
                      std::uint32_t width, std::int32_t first_row, std::int32_t end_row, std::uint32_t scale = 1);

// Draws every item of the scene in order over the frame (RGBA8, width x height, `scale` times the classic
// frame), one worker per band (fewer when threads cannot be started). False, once every band is done, when a
// band's drawing failed.
bool hd2d_composite_bands(std::span<std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                          const Hd2dScene& scene, const Hd2dTextureCache& cache, std::uint32_t bands = 8,
                          std::uint32_t scale = 1);

// The whole multiple of the classic frame (1 to 4, the HD art's densest) at which the HD 2D frame is drawn
// for the layer shown over `area` pixels of the view, so that HD pages show their own pixels there.
std::uint32_t hd2d_frame_scale(engine::Vec2 area, std::uint32_t width, std::uint32_t height);

// Takes the record into the state: loads the images its draws use that the cache lacks at their
// generation (not the host-rendered hero picture), then copies the record into the scene and notes the
// hero slot and the sprite list; a record without draws clears the scene and both. An image
// path outside the pack folder is refused with one warning naming it and cached without image. False
// when the loading failed as a whole (the scene is then left as it was).
bool hd2d_update_scene(HdState& state, const core::HdFrameView& record);

// One frame of the HD 2D presentation: takes the record into the scene when there is none, its frame tag
// changed or it has no draws, then copies the classic frame (RGBA8, width x height) into `out`, each pixel
// `scale` x `scale` times, and composites the scene over the copy at that scale. False, with `out` left
// empty, when there is nothing to composite (no scene, an empty or malformed frame) or the work failed: the
// classic frame is then shown as it is.
bool hd2d_present_frame(HdState& state, const core::HdFrameView& record, std::span<const std::uint8_t> classic,
                        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out,
                        std::uint32_t scale = 1);

// In the HD 2D mode, after the interface layer is staged and before it is uploaded: the whole layer is
// staged again with the HD scene composited over it.
struct Hd2dPlugin : engine::NamedPlugin<Hd2dPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::hd2d::Hd2dPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::hd2d
