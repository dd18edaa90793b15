#pragma once
// The front end's flat animations (the queen portrait's idle animations, the logo's) as sprite sheets:
// a JSON manifest in the front-end assets folder whose pages are images of equally sized frames in a
// grid. `load_sprite_sheet` accepts a manifest only when its numbers are in range and its pages are
// plain names of files in the folder; otherwise, silently, there is no animation.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/manifest/records.hpp"

namespace skarvendel_host::app::frontend {

// Every field is required; the array form lists them in this order.
struct SpriteSheetManifest {
  float fps = 0;
  std::uint32_t frames = 0, columns = 0, rows = 0, frame_width = 0, frame_height = 0, frames_per_page = 0;
  std::vector<std::string> pages;
};

struct SpriteSheet {
  SpriteSheetManifest manifest;
  std::vector<std::filesystem::path> pages;  // the page files, in page order
};

std::expected<SpriteSheetManifest, manifest::ReadError> read_sprite_sheet_manifest(std::string_view text);

// The sheet of `folder`/`name` ("queen-idle.json", "queen-standing-idle.json", "logo-idle.json"): fps
// finite and 1..120, 1..1200 frames, non-zero grid and cell sizes, the grid holding a page's frames, a
// page at most 8192 pixels each way, enough pages, each a relative name without ".." that exists.
std::optional<SpriteSheet> load_sprite_sheet(const std::filesystem::path& folder, std::string_view name);

}  // namespace skarvendel_host::app::frontend

namespace skarvendel_host::app::manifest {

template <>
struct RecordInfo<frontend::SpriteSheetManifest> {
  using R = frontend::SpriteSheetManifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple{field("fps", &R::fps, Presence::Required),
                                            field("frames", &R::frames, Presence::Required),
                                            field("columns", &R::columns, Presence::Required),
                                            field("rows", &R::rows, Presence::Required),
                                            field("frame_width", &R::frame_width, Presence::Required),
                                            field("frame_height", &R::frame_height, Presence::Required),
                                            field("frames_per_page", &R::frames_per_page, Presence::Required),
                                            field("pages", &R::pages, Presence::Required)};
};

}  // namespace skarvendel_host::app::manifest
