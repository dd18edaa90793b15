#include "assets/setup_report.hpp"

#include <fmt/format.h>

#include "assets/installs.hpp"
#include "assets/path_rules.hpp"
#include "assets/sound_packs.hpp"
#include "assets/user_dirs.hpp"
#include "error.hpp"

namespace launcher::assets {
namespace {

namespace fs = std::filesystem;

SetupStatus not_checked_yet(const std::optional<fs::path>& folder, std::string_view missing, std::string_view what) {
  if (!folder) return {std::string(missing), std::nullopt, false};
  return {fmt::format("This launcher does not check {} yet", what), folder, false};
}

}  // namespace

SetupStatus game_executable_status(const std::optional<fs::path>& game) {
  if (!game || game->empty()) return {"Choose the game executable in Launch options", std::nullopt, false};
  std::error_code ec;
  const fs::path resolved = fs::canonical(*game, ec);
  if (ec) {
    return {fmt::format("Cannot resolve game executable {}: {}", game->string(), os_error_text(ec)), *game, false};
  }
  if (auto checked = require_nonempty_regular_file(resolved); !checked) {
    return {checked.error().text, *game, false};
  }
  return {"Game executable found", resolved, true};
}

SetupReport converted_cache_status(const std::optional<fs::path>& game, const std::optional<fs::path>& data_dir,
                                   const std::optional<fs::path>& hd_dir, const std::optional<fs::path>& cache_dir,
                                   const std::optional<fs::path>& sound_dir) {
  SetupReport report;
  report.executable = game_executable_status(game);
  report.data = find_classic_data(data_dir);
  report.hd = not_checked_yet(hd_dir, "Choose an HD pack", "HD packs");
  const std::optional<fs::path> models =
      cache_dir ? std::optional<fs::path>(converted_models_root(*cache_dir)) : std::nullopt;
  constexpr std::string_view kNoCache = "Select or import the converted V2A cache";
  report.models = not_checked_yet(models, kNoCache, "converted characters");
  report.environment = not_checked_yet(models, kNoCache, "converted world assets");
  report.interface = not_checked_yet(models, kNoCache, "the converted interface");
  report.portal = not_checked_yet(models, kNoCache, "the converted town portal");
  std::optional<fs::path> sounds = sound_dir;
  if (!sounds) {
    if (auto dirs = user_data_dirs()) sounds = dirs->mods;
  }
  report.v2_sounds = sound_pack_status(sounds, "v2sounds");
  report.v2a_classic_sounds = sound_pack_status(sounds, "v2a-sounds-classic");
  report.v2a_remastered_sounds = sound_pack_status(sounds, "v2a-sounds-advanced");
  return report;
}

}  // namespace launcher::assets
