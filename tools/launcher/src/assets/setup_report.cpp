/*
 * Fills the report by handing each configured path to the check for its part. A failed check marks
 * only its own line, so the later checks still run. The four converted components share one models
 * root, and the three sound packs share one parent folder.
 */
#include "assets/setup_report.hpp"

#include <fmt/format.h>

#include "assets/converted_cache.hpp"
#include "assets/hd_pack.hpp"
#include "assets/installs.hpp"
#include "assets/path_rules.hpp"
#include "assets/sound_packs.hpp"
#include "assets/user_dirs.hpp"
#include "error.hpp"

namespace launcher::assets {
namespace {

namespace fs = std::filesystem;

SetupStatus hd_status(const std::optional<fs::path>& hd_dir) {
  if (!hd_dir) return {"Choose an HD pack", std::nullopt, false};
  const auto root = find_hd_root(*hd_dir, true);
  // The root found serves only for display, as the inspection starts again from the chosen folder.
  // When a root exists but the inspection fails, the line still points at that root.
  const fs::path shown = root ? *root : *hd_dir;
  auto inspected = inspect_hd_pack(*hd_dir, true);
  if (!inspected) return {inspected.error().text, shown, false};
  return {std::move(*inspected), shown, true};
}

}  // namespace

SetupStatus game_executable_status(const std::optional<fs::path>& game) {
  if (!game || game->empty()) return {"Choose the game executable in Launch options", std::nullopt, false};
  std::error_code ec;
  // Links are resolved first because the file check below refuses them; a link to a good
  // executable therefore passes, and the line then carries its target. A missing file already
  // fails here. Failure lines keep the path as the user gave it.
  const fs::path resolved = fs::canonical(*game, ec);
  if (ec) {
    return {fmt::format("Cannot resolve game executable {}: {}", game->string(), os_error_text(ec)), *game, false};
  }
  if (auto checked = require_nonempty_regular_file(resolved); !checked) {
    return {checked.error().text, *game, false};
  }
  return {"Game executable found", resolved, true};
}

SetupCheck converted_cache_status(const std::optional<fs::path>& game, const std::optional<fs::path>& data_dir,
                                  const std::optional<fs::path>& hd_dir, const std::optional<fs::path>& cache_dir,
                                  const std::optional<fs::path>& sound_dir) {
  SetupCheck report;
  report.executable = game_executable_status(game);
  report.data = find_classic_data(data_dir);
  report.hd = hd_status(hd_dir);
  // Without a cache folder this stays empty, and all four component checks receive no path. With
  // "/c" that holds a "glb" folder, they look below "/c/glb".
  const std::optional<fs::path> models =
      cache_dir ? std::optional<fs::path>(converted_models_root(*cache_dir)) : std::nullopt;
  report.models = check_converted_component(models, "mapping.resolved.json", "mapping");
  report.environment = check_converted_component(models, "env/env.resolved.json", "environment");
  report.interface = check_converted_component(models, "ui/ui.resolved.json", "ui");
  report.portal = check_converted_component(models, "vfx/town_portal/portal.resolved.json", "portal");
  std::optional<fs::path> sounds = sound_dir;
  // The user's mods folder is only a fallback for an unset sound folder. If it cannot be
  // determined either, sounds stays empty and each pack line asks for an import.
  if (!sounds) {
    if (auto dirs = user_data_dirs()) sounds = dirs->mods;
  }
  report.v2_sounds = sound_pack_status(sounds, "v2sounds");
  report.v2a_classic_sounds = sound_pack_status(sounds, "v2a-sounds-classic");
  report.v2a_remastered_sounds = sound_pack_status(sounds, "v2a-sounds-advanced");
  return report;
}

}  // namespace launcher::assets
