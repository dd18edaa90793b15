/*
 * Reads sprite sheet manifests, checks them, and works out which page and pixel rectangle to show
 * at a given time. Loading goes from text to parsed manifest to checked page paths and then to
 * image handles, and any failure on the way yields an empty optional. The frame lookups use the
 * manifest and the time alone, so callers keep no playback state. They rely on the limits that
 * `load_sprite_sheet` has checked.
 */
#include "app/interface/frontend/sprite_sheet.hpp"

#include "app/interface/frontend/canvas.hpp"
#include "app/interface/frontend/canvas_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "app/frame/manifest/text_file.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::frontend {

std::expected<SpriteSheetManifest, manifest::ReadError> read_sprite_sheet_manifest(std::string_view text) {
  return manifest::read_json<SpriteSheetManifest>(text);
}

std::optional<SpriteSheet> load_sprite_sheet(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path path = folder / std::filesystem::path(name);
  const auto text = manifest::read_text_file(path, manifest::kSpriteSheetCap);
  if (!text) {
    // A sheet that is not there is no sheet; one that cannot be read is said.
    std::error_code ec;
    // The overload taking an error code is used so that a failing lookup counts as "not there"
    // instead of throwing.
    if (std::filesystem::exists(path, ec))
      module_logger("skarvendel_host::app::frontend")->warn("sprite sheet {}: {}", path.string(), text.error());
    return std::nullopt;
  }
  auto read = read_sprite_sheet_manifest(*text);
  if (!read) return std::nullopt;
  const SpriteSheetManifest& m = *read;
  // Finiteness is tested first because a NaN would pass both range comparisons.
  if (!std::isfinite(m.fps) || m.fps < 1.0f || m.fps > 120.0f) return std::nullopt;
  if (m.frames < 1 || m.frames > 1200) return std::nullopt;
  if (m.columns == 0 || m.rows == 0 || m.frame_width == 0 || m.frame_height == 0 || m.frames_per_page == 0)
    return std::nullopt;
  // Widened to 64 bits so the product cannot wrap: 65536 columns by 65536 rows would be 0 in 32
  // bits.
  if (std::uint64_t{m.columns} * m.rows < m.frames_per_page) return std::nullopt;
  if (std::uint64_t{m.columns} * m.frame_width > 8192 || std::uint64_t{m.rows} * m.frame_height > 8192)
    return std::nullopt;
  // Page count rounded up: 100 frames at 36 per page need (100 + 35) / 36 = 3 pages. Surplus pages
  // are accepted.
  if (m.pages.size() < (std::uint64_t{m.frames} + m.frames_per_page - 1) / m.frames_per_page) return std::nullopt;
  SpriteSheet sheet;
  for (const std::string& page : m.pages) {
    const std::filesystem::path p(page);
    // Joining an absolute path to `folder` would discard `folder`, so such names are refused
    // before the join below.
    if (page.empty() || !relative_asset_path(page) || p.is_absolute() || p.has_root_path()) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / p, ec)) return std::nullopt;
    sheet.pages.push_back(folder / p);
  }
  // `m` refers into `*read`, so the manifest is moved out last, after the final use of `m`.
  sheet.manifest = std::move(*read);
  return sheet;
}

std::optional<SpriteAnimation> load_sprite_animation(const engine::AssetServer& server,
                                                     const std::filesystem::path& folder, std::string_view name) {
  auto sheet = load_sprite_sheet(folder, name);
  if (!sheet) return std::nullopt;
  SpriteAnimation a;
  a.pages.reserve(sheet->pages.size());
  // Handles keep the order of the page files, because `sheet_cell` returns a position in this
  // list.
  for (const auto& page : sheet->pages) a.pages.push_back(load_abs_image(server, page));
  a.manifest = std::move(sheet->manifest);
  return a;
}

namespace {

std::uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  // Converting a double beyond the target's range is undefined behaviour, so large values stop at
  // the maximum before the cast.
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t sheet_frame_index(const SpriteSheetManifest& m, float t) {
  // `std::max` returns its first argument when that is NaN, so a NaN time gets through here and
  // becomes 0 in `saturating_u32`. With 12 fps and 100 frames, t = 10.5 gives n = 126 and frame
  // 26.
  const std::uint32_t n = saturating_u32(std::floor(static_cast<double>(std::max(t, 0.0f)) * m.fps));
  return m.frames ? n % m.frames : 0;
}

SheetCell sheet_cell(const SpriteSheetManifest& m, float t) {
  const std::uint32_t i = sheet_frame_index(m, t);
  const std::uint32_t per = std::max<std::uint32_t>(m.frames_per_page, 1),
                      columns = std::max<std::uint32_t>(m.columns, 1);
  // Position within the page, filled row by row. With 36 frames per page, 6 columns and 128-pixel
  // cells, frame 50 is on page 1 with j = 14, so column 2, row 2 and a corner at (256, 256).
  const std::uint32_t j = i % per;
  const float x = static_cast<float>((j % columns) * m.frame_width),
              y = static_cast<float>((j / columns) * m.frame_height);
  return {i / per,
          engine::Rect{{x, y}, {x + static_cast<float>(m.frame_width), y + static_cast<float>(m.frame_height)}}};
}

std::pair<engine::Handle<engine::Image>, engine::Rect> sprite_sheet_frame(const SpriteAnimation& sheet, float t) {
  const SheetCell c = sheet_cell(sheet.manifest, t);
  // Tested before the clamp below, where `size() - 1` would wrap around on an empty list.
  if (sheet.pages.empty()) return {engine::Handle<engine::Image>{}, c.rect};
  return {sheet.pages[std::min(c.page, sheet.pages.size() - 1)], c.rect};
}

bool sheet_pages_loaded(const engine::AssetServer& server, const SpriteAnimation& sheet) {
  // An animation without pages counts as loaded, since `all_of` is true for an empty range.
  return std::all_of(sheet.pages.begin(), sheet.pages.end(),
                     [&](const auto& page) { return server.is_loaded_with_dependencies(page.id()); });
}

}  // namespace skarvendel_host::app::frontend
