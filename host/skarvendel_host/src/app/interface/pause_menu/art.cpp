/*
 * Turns the converted interface art into image and font handles in three stages: find the folder,
 * read and check its manifest into a plan, then ask the asset server for the planned files.
 * Nothing is requested until the whole plan has passed, so a bad entry cannot leave partly loaded
 * artwork. Errors travel up as text and end in the last function, which logs them and returns
 * empty artwork.
 */
#include "app/interface/pause_menu/art.hpp"

#include <fmt/format.h>

#include <limits>

#include "app/world/art/image_presets.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "app/interface/pause_menu/art_manifest.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::pause_menu {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::pause_menu";
constexpr std::string_view kManifestName = "ui.resolved.json";

}  // namespace

std::expected<std::vector<engine::Rect>, std::string> options_frame_rects(std::span<const FrameDescription> frames,
                                                                          std::uint32_t width, std::uint32_t height,
                                                                          std::string_view name) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::vector<engine::Rect> out;
  for (const FrameDescription& f : frames) {
    const auto [x, y, w, h] = f.rect;
    // The comparison with kMax comes before each sum because the sum could wrap: x = 4294967290
    // with w = 10 wraps to 4 and would pass for a width of 64. A frame may touch the far edge, as
    // x = 48 with w = 16 does there.
    if (w == 0 || h == 0 || x > kMax - w || x + w > width || y > kMax - h || y + h > height)
      return std::unexpected(fmt::format("invalid {} frame", name));
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    out.push_back({{fx, fy}, {fx + static_cast<float>(w), fy + static_cast<float>(h)}});
  }
  return out;
}

std::optional<fs::path> art_folder(const std::optional<std::string>& v2a_dir, const char* home) {
  if (v2a_dir) {
    const fs::path ui = fs::path(*v2a_dir) / "ui";
    // With an error code the check gives false instead of throwing, so an unreadable folder falls
    // through to the one under HOME.
    std::error_code ec;
    if (fs::exists(ui / kManifestName, ec)) return ui;
  }
  // Returned without looking for the manifest; if it is absent, plan_art reports the reading
  // error.
  if (home) return fs::path(home) / "Library" / "Application Support" / "skarvendel" / "v2a-models" / "glb" / "ui";
  return std::nullopt;
}

std::expected<fs::path, std::string> resolve_art_path(const fs::path& folder, const std::string& relative) {
  const fs::path p(relative);
  // A path can have a root without being absolute on some platforms, and joining it would discard
  // part or all of `folder`.
  if (p.is_absolute() || p.has_root_path()) return std::unexpected("unsafe UI asset path");
  // Compares whole components, so "icons/../a.png" is refused while "a..b.png" passes.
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
    // Skipped before any check, so a bad path or frame in another image does not cost the menu its
    // artwork.
    if (!name.starts_with("options_")) continue;
    auto file = resolve_art_path(folder, image.file);
    if (!file) return std::unexpected(file.error());
    // An image without frames is one frame of the whole image.
    std::vector<engine::Rect> whole = {{{0, 0}, {static_cast<float>(image.width), static_cast<float>(image.height)}}};
    // Either branch gives at least one rectangle on success, which keeps the promise that an
    // image's frames are never empty.
    auto frames = image.frames.empty() ? std::expected<std::vector<engine::Rect>, std::string>(std::move(whole))
                                       : options_frame_rects(image.frames, image.width, image.height, name);
    if (!frames) return std::unexpected(frames.error());
    plan.images[name] = {std::move(*file), std::move(*frames)};
  }
  // Each slot points into `plan`, so one loop body fills both fonts; a font the manifest does not
  // name leaves its slot empty.
  for (auto [name, slot] : {std::pair{"exocet", &plan.title_font}, std::pair{"formal", &plan.body_font}}) {
    const auto it = read->fonts.find(name);
    if (it == read->fonts.end()) continue;
    auto file = resolve_art_path(folder, it->second.file);
    if (!file) return std::unexpected(file.error());
    std::error_code ec;
    // A missing font file is no error and leaves the default font, whereas an unsafe font path
    // above fails the whole plan.
    if (fs::is_regular_file(*file, ec)) *slot = std::move(*file);
  }
  return plan;
}

PauseMenuArt load_art(const engine::AssetServer& server, const ArtPlan& plan) {
  PauseMenuArt art;
  for (const auto& [name, image] : plan.images)
    art.images[name] = {server.load_with_settings<engine::Image, engine::ImageLoaderSettings>(
                            abs_asset_path(image.file), &app::art::linear_clamp_sampler_settings),
                        image.frames};
  // An empty slot leaves the default handle in place.
  if (plan.title_font) art.title_font = server.load<engine::Font>(abs_asset_path(*plan.title_font));
  if (plan.body_font) art.body_font = server.load<engine::Font>(abs_asset_path(*plan.body_font));
  return art;
}

PauseMenuArt load_pause_menu_art(const engine::AssetServer& server, const HostOptions& options, const char* home) {
  const auto folder = art_folder(options.v2a_dir, home);
  // Having no folder at all is silent; only a folder whose plan fails is logged.
  if (!folder) return {};
  const auto plan = plan_art(*folder);
  if (!plan) {
    module_logger(kModule)->warn("Pause menu artwork unavailable: {}; using styled fallback", plan.error());
    return {};
  }
  return load_art(server, *plan);
}

}  // namespace skarvendel_host::app::pause_menu
