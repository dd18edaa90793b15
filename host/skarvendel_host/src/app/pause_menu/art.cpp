/*
 * Turns the UI manifest on disk into asset handles for the pause menu in three steps: find the
 * folder, plan, load. Planning does the checks and touches no asset server, so a bad manifest is
 * rejected before the first load is requested. Any failure ends in an empty PauseMenuArt.
 */
#include "app/pause_menu/art.hpp"

#include <fmt/format.h>

#include "app/manifest/text_file.hpp"
#include "app/pause_menu/art_manifest.hpp"
#include "host_options.hpp"
#include "log.hpp"

namespace skarvendel_host::app::pause_menu {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::pause_menu";
constexpr std::string_view kManifestName = "ui.resolved.json";

// The frames of an image entry as rectangles: one whole-image frame without any; none for a frame of
// zero size or outside the image.
std::optional<std::vector<engine::Rect>> image_frames(const ImageDescription& d) {
  std::vector<engine::Rect> out;
  if (d.frames.empty()) {
    out.push_back({{0, 0}, {static_cast<float>(d.width), static_cast<float>(d.height)}});
    return out;
  }
  for (const FrameDescription& f : d.frames) {
    const std::uint64_t x = f.rect[0], y = f.rect[1], w = f.rect[2], h = f.rect[3];
    // The rectangle may touch the far edge: in an image 64 wide, x 48 with w 16 passes and w 17
    // fails.
    if (w == 0 || h == 0 || x + w > d.width || y + h > d.height) return std::nullopt;
    out.push_back(
        {{static_cast<float>(x), static_cast<float>(y)}, {static_cast<float>(x + w), static_cast<float>(y + h)}});
  }
  return out;
}

}  // namespace

// The configured folder wins only if it holds the manifest; a lookup error counts as absent. The
// home folder is returned unchecked, so a manifest missing there shows up when plan_art reads it.
std::optional<fs::path> art_folder(const std::optional<std::string>& v2a_dir, const char* home) {
  if (v2a_dir) {
    const fs::path ui = fs::path(*v2a_dir) / "ui";
    std::error_code ec;
    if (fs::exists(ui / kManifestName, ec)) return ui;
  }
  if (home) return fs::path(home) / "Library" / "Application Support" / "skarvendel" / "v2a-models" / "glb" / "ui";
  return std::nullopt;
}

// Refuses every ".." component, even one that would stay inside the folder, such as "a/../b.png".
// Rooted paths must go too, because joining one with operator/ would discard the folder.
std::expected<fs::path, std::string> resolve_art_path(const fs::path& folder, const std::string& relative) {
  const fs::path p(relative);
  if (p.is_absolute() || p.has_root_path()) return std::unexpected("unsafe UI asset path");
  for (const fs::path& part : p)
    if (part == "..") return std::unexpected("unsafe UI asset path");
  return folder / p;
}

std::expected<ArtPlan, std::string> plan_art(const fs::path& folder) {
  const auto text = manifest::read_text_file(folder / kManifestName, manifest::kUiManifestCap);
  if (!text) return std::unexpected(text.error());
  const auto read = read_art_manifest(*text);
  if (!read) return std::unexpected(read.error().text());
  if (read->version != 1) return std::unexpected("unsupported UI manifest");
  ArtPlan plan;
  for (const auto& [name, image] : read->images) {
    // Entries without this prefix are skipped before their path and frames are checked, so a bad
    // one among them does no harm. One bad "options_" entry rejects the whole plan.
    if (!name.starts_with("options_")) continue;
    auto file = resolve_art_path(folder, image.file);
    if (!file) return std::unexpected(file.error());
    auto frames = image_frames(image);
    if (!frames) return std::unexpected(fmt::format("invalid {} frame", name));
    plan.images[name] = {std::move(*file), std::move(*frames)};
  }
  for (auto [name, slot] : {std::pair{"exocet", &plan.title_font}, std::pair{"formal", &plan.body_font}}) {
    const auto it = read->fonts.find(name);
    if (it == read->fonts.end()) continue;
    auto file = resolve_art_path(folder, it->second.file);
    if (!file) return std::unexpected(file.error());
    std::error_code ec;
    // A font that is not listed or not on disk leaves its slot empty, and the plan still succeeds;
    // an unsafe path is an error even so.
    if (fs::is_regular_file(*file, ec)) *slot = std::move(*file);
  }
  return plan;
}

// Expects a plan from plan_art; a font slot left empty there requests no load.
PauseMenuArt load_art(const engine::AssetServer& server, const ArtPlan& plan) {
  PauseMenuArt art;
  for (const auto& [name, image] : plan.images)
    art.images[name] = {server.load<engine::Image>(abs_asset_path(image.file)), image.frames};
  if (plan.title_font) art.title_font = server.load<engine::Font>(abs_asset_path(*plan.title_font));
  if (plan.body_font) art.body_font = server.load<engine::Font>(abs_asset_path(*plan.body_font));
  return art;
}

PauseMenuArt load_pause_menu_art(const engine::AssetServer& server, const HostOptions& options, const char* home) {
  const auto folder = art_folder(options.v2a_dir, home);
  if (!folder) return {};
  const auto plan = plan_art(*folder);
  if (!plan) {
    module_logger(kModule)->warn("Pause menu artwork unavailable: {}; using styled fallback", plan.error());
    return {};
  }
  return load_art(server, *plan);
}

}  // namespace skarvendel_host::app::pause_menu
