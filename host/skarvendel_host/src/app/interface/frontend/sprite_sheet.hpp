#pragma once
// The front end's flat animations (the queen portrait's idle animations, the logo's) as sprite sheets:
// a JSON manifest in the front-end assets folder whose pages are images of equally sized frames in a
// grid. `load_sprite_sheet` accepts a manifest only when its numbers are in range and its pages are
// plain names of files in the folder; otherwise, silently, there is no animation.
// `load_sprite_animation` loads an accepted sheet's pages as interface art; `sprite_sheet_frame` gives
// the page and pixel rectangle of the frame shown at a time, looping.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/manifest/records.hpp"
#include "engine/asset/image.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/ui.hpp"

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

// A checked sheet with its pages asked of the asset server, one handle per page name, in order.
struct SpriteAnimation {
  SpriteSheetManifest manifest;
  std::vector<engine::Handle<engine::Image>> pages;
};

// The sheet of `folder`/`name` with its pages loaded through the "abs" source (linear, clamped).
std::optional<SpriteAnimation> load_sprite_animation(const engine::AssetServer& server,
                                                     const std::filesystem::path& folder, std::string_view name);

// The frame shown at `t` seconds: n = floor(max(t, 0) * fps) (saturating, NaN 0), i = n mod frames;
// its page and its cell in the page, in pixels. Only for a checked manifest.
struct SheetCell {
  std::size_t page = 0;
  engine::Rect rect;
};
SheetCell sheet_cell(const SpriteSheetManifest& m, float t);
// The frame's index n mod frames at `t`.
std::uint32_t sheet_frame_index(const SpriteSheetManifest& m, float t);

// The page image and pixel rectangle of the frame shown at `t`.
std::pair<engine::Handle<engine::Image>, engine::Rect> sprite_sheet_frame(const SpriteAnimation& sheet, float t);

// Every page of the sheet is loaded with its dependencies.
bool sheet_pages_loaded(const engine::AssetServer& server, const SpriteAnimation& sheet);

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
