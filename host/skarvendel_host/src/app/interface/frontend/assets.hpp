#pragma once
// The front end's art, gathered once at start-up into `FrontendAssets`: the queen portrait and the logo
// with their sprite-sheet loops, the camp background, the intro voice-over, the stage's floor and wall
// textures and flame art, the two interface fonts and the two button images of the converted interface
// art. Every file is optional: a missing or malformed one leaves its field empty, silently.
//   frontend_assets_folder  SKARVENDEL_FRONTEND_ASSETS as given; else SKARVENDEL_ASSETS/frontend when it
//                           exists; else beside the program host-assets/frontend, assets/frontend or
//                           frontend; else the source tree's assets/frontend
//   plan_frontend_assets    which files exist and what the interface art manifest gives (no loading)
//   load_frontend_assets    Startup system: loads the plan and inserts `FrontendAssets`
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/interface/frontend/sprite_sheet.hpp"
#include "ecs/world.hpp"
#include "engine/asset/image.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/font.hpp"

namespace skarvendel_host {
struct HostOptions;
}

namespace skarvendel_host::app::frontend {

using ImageRect = std::pair<engine::Handle<engine::Image>, engine::Rect>;

struct FrontendAssets {
  std::optional<SpriteAnimation> queen_standing_idle, queen_idle, logo_idle;
  engine::Handle<engine::Font> exocet_font{}, formal_font{};  // the engine's default font when none is found
  std::optional<engine::Handle<engine::Image>> queen_portrait, logo, camp_background;
  std::optional<engine::Handle<engine::AudioSource>> intro_voice;
  std::optional<engine::Handle<engine::Image>> floor_texture, wall_texture, firebolt_plate;
  std::optional<ImageRect> pause_button, arrow_right;
  bool torch_model_available = false;
};

// Where the files come from.
struct FrontendFolders {
  std::filesystem::path frontend;                  // the front-end assets folder
  std::optional<std::filesystem::path> converted;  // "--v2a-dir"
  std::optional<std::filesystem::path> hd;         // "--hd-dir"
  std::optional<std::filesystem::path> program;    // the running program's folder
  std::filesystem::path source_assets;             // the source tree's assets folder
};

// The front-end folder by its four rules (environment values: null when unset).
std::filesystem::path frontend_assets_folder(const char* frontend_env, const char* assets_env,
                                             const std::optional<std::filesystem::path>& program_dir,
                                             const std::filesystem::path& source_assets);

// The interface art's font and button files, checked.
struct InterfaceArtPlan {
  std::optional<std::filesystem::path> exocet_font, formal_font;
  std::optional<std::pair<std::filesystem::path, engine::Rect>> pause_button, arrow_right;
};
// <ui folder>/ui.resolved.json read as JSON: "fonts" -> key -> "file" and "images" -> name -> "file" must be
// safe relative names of existing files; the pause button's rectangle comes from its first frame's "rect"
// ([x, y, w, h], non-numbers x 0, y 0, w 1, h 1; else (0, 0)-(530, 78)), the arrow's from its second
// frame's (non-numbers x 0, y 0, w 54, h 44; without one no arrow).
InterfaceArtPlan plan_interface_art(const std::filesystem::path& ui_folder);

// Every file the front end would load, by path; the stage textures as the first candidate that exists.
struct FrontendAssetPlan {
  std::optional<std::filesystem::path> queen_portrait, logo, camp_background, intro_voice, floor_texture, wall_texture,
      firebolt_plate;
  bool torch_model_available = false;
  InterfaceArtPlan interface_art;
};
FrontendAssetPlan plan_frontend_assets(const FrontendFolders& folders);

// The folders for these options and the process environment.
FrontendFolders frontend_folders(const HostOptions& options);

void load_frontend_assets(ecs::World& world);

}  // namespace skarvendel_host::app::frontend
