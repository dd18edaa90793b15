/*
 * Turns a JSON manifest into a sprite sheet, checking the numbers first and then each page name
 * against the folder. The first failed check ends the load with the same empty result as a missing
 * file.
 */
#include "app/frontend/sprite_sheet.hpp"

#include <cmath>
#include <fstream>
#include <iterator>

namespace skarvendel_host::app::frontend {

std::expected<SpriteSheetManifest, manifest::ReadError> read_sprite_sheet_manifest(std::string_view text) {
  return manifest::read_json<SpriteSheetManifest>(text);
}

std::optional<SpriteSheet> load_sprite_sheet(const std::filesystem::path& folder, std::string_view name) {
  std::ifstream in(folder / std::filesystem::path(name), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto read = read_sprite_sheet_manifest(text);
  if (!read) return std::nullopt;
  const SpriteSheetManifest& m = *read;
  if (!std::isfinite(m.fps) || m.fps < 1.0f || m.fps > 120.0f) return std::nullopt;
  if (m.frames < 1 || m.frames > 1200) return std::nullopt;
  if (m.columns == 0 || m.rows == 0 || m.frame_width == 0 || m.frame_height == 0 || m.frames_per_page == 0)
    return std::nullopt;
  // Widened to 64 bits because a 32-bit product can wrap: 65536 x 65536 would become 0.
  if (std::uint64_t{m.columns} * m.rows < m.frames_per_page) return std::nullopt;
  if (std::uint64_t{m.columns} * m.frame_width > 8192 || std::uint64_t{m.rows} * m.frame_height > 8192)
    return std::nullopt;
  // Rounds up: 50 frames at 16 per page need (50 + 15) / 16 = 4 pages. Surplus pages pass, but are
  // checked below like the others.
  if (m.pages.size() < (std::uint64_t{m.frames} + m.frames_per_page - 1) / m.frames_per_page) return std::nullopt;
  SpriteSheet sheet;
  for (const std::string& page : m.pages) {
    const std::filesystem::path p(page);
    // Joining a rooted path to `folder` would discard the folder.
    if (page.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return std::nullopt;
    for (const auto& part : p)
      if (part == "..") return std::nullopt;
    // With an error code, a failed file query returns false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / p, ec)) return std::nullopt;
    sheet.pages.push_back(folder / p);
  }
  // Moved last, since `m` refers to the same manifest.
  sheet.manifest = std::move(*read);
  return sheet;
}

}  // namespace skarvendel_host::app::frontend
