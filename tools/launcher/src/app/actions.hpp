// Actions and widget logic that several pages and start-up steps share: importing an HD pack (with a
// copy of the pack in use as the base when an add-on goes onto a pack outside the launcher's folder),
// the text of a folder line, the render modes offered, and the requests of the sound import and of
// clearing the launcher's V2A import. The drawing itself belongs to the window.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/launcher_app.hpp"
#include "assets/user_dirs.hpp"
#include "error.hpp"
#include "jobs/worker.hpp"
#include "settings/settings.hpp"

namespace launcher::app {

struct RenderModeInfo {
  std::string_view value;        // stored in render_mode and passed to the game
  std::string_view label;        // shown
  std::string_view description;  // shown on hover
};

inline constexpr std::array<RenderModeInfo, 3> kRenderModes{{
    {"hd", "HD 2D", "The HD art pack's tiles, sprites and interface. Without a pack, the original art."},
    {"classic", "Classic", "The original graphics."},
    {"3d", "3D (preview)", "3D buildings and heroes; the ground uses the original tiles. HD tiles show in HD 2D."},
}};

// "classic" and "3d" exactly name their rows; every other text shows as HD 2D.
const RenderModeInfo& render_mode_info(std::string_view render_mode);

// The line shown for a chosen folder: its display text, or "No folder selected".
std::string path_label_text(const std::optional<fs::path>& path);

// Asks for an HD pack (a folder, or a ZIP file) and starts its install.
void choose_hd_pack(LauncherApp& app, bool pick_folder, const PathPicker& pick);

Result<jobs::SoundImportRequest> build_sound_import_request(const settings::Settings& settings,
                                                            const assets::UserDirs& dirs, const fs::path& v2a_folder);

// Clears the converted V2A art and the V2A sound packs, never touching the sequel's installation,
// the classic data or the managed HD folder.
jobs::ClearImportedAssets clear_import_request(const settings::Settings& settings, const assets::UserDirs& dirs);

}  // namespace launcher::app
