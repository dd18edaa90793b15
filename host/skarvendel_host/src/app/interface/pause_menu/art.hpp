#pragma once
// The pause menu's artwork: images whose names begin with "options_" and the "exocet" (title) and
// "formal" (body) fonts of the converted interface art (ui/ui.resolved.json), loaded once at assembly
// through the asset server's "abs" source, the images with the clamping linear sampler. Paths are checked
// (no absolute path, no ".." component), frames must lie inside their image; any fault gives the empty
// artwork (default fonts, no images) and one warning, and the menu draws its styled fallback.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/asset_path.hpp"
#include "app/interface/pause_menu/art_manifest.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/font.hpp"

namespace skarvendel_host {
struct HostOptions;
}

namespace skarvendel_host::app::pause_menu {

struct ArtImage {
  engine::Handle<engine::Image> image;
  std::vector<engine::Rect> frames;  // never empty: left, top, right, bottom in image pixels
};

struct PauseMenuArt {
  engine::Handle<engine::Font> title_font, body_font;  // the engine's default font when not given
  std::map<std::string, ArtImage> images;
};

// The interface art folder: <--v2a-dir>/ui when it holds ui.resolved.json, else the converter's folder
// under HOME ("Library/Application Support/skarvendel/v2a-models/glb/ui"), else none.
std::optional<std::filesystem::path> art_folder(const std::optional<std::string>& v2a_dir, const char* home);

// The frames of an "options_" image as float bounds (left, top, right, bottom) in frame order, or
// "invalid {name} frame" for the first frame of zero size, past the image or whose far edge overflows
// 32 bits.
std::expected<std::vector<engine::Rect>, std::string> options_frame_rects(std::span<const FrameDescription> frames,
                                                                          std::uint32_t width, std::uint32_t height,
                                                                          std::string_view name);

// folder + relative path, or "unsafe UI asset path" for an absolute path or one with a ".." component.
std::expected<std::filesystem::path, std::string> resolve_art_path(const std::filesystem::path& folder,
                                                                   const std::string& relative);
// "abs://" followed by the full path, with "abs:///" written "abs://".
using app::abs_asset_path;

// What the manifest asks for, checked: image files with their frames and the font files that exist.
struct ArtPlan {
  struct Image {
    std::filesystem::path file;
    std::vector<engine::Rect> frames;
  };
  std::map<std::string, Image> images;
  std::optional<std::filesystem::path> title_font, body_font;
};
// Reads and checks <folder>/ui.resolved.json; the error text is what the warning names.
std::expected<ArtPlan, std::string> plan_art(const std::filesystem::path& folder);

// The artwork of a plan, its files asked of the asset server.
PauseMenuArt load_art(const engine::AssetServer& server, const ArtPlan& plan);

// The art folder's artwork for these options, or the empty artwork (with one warning when the manifest
// was there but could not be used).
PauseMenuArt load_pause_menu_art(const engine::AssetServer& server, const HostOptions& options, const char* home);

}  // namespace skarvendel_host::app::pause_menu
