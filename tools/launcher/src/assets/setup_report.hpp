// The setup status report: the ten lines of what the game start needs, computed in one pass on the
// job worker. The game executable, the classic data and the three sound packs are checked in full.
//   Least for now: the HD pack and the four converted components of the sequel's art are reported as
// not ready, with a text that says they are not checked yet, whenever a folder is chosen for them.
#pragma once

#include <filesystem>
#include <optional>

#include "assets/setup_status.hpp"

namespace launcher::assets {

SetupReport converted_cache_status(const std::optional<std::filesystem::path>& game,
                                   const std::optional<std::filesystem::path>& data_dir,
                                   const std::optional<std::filesystem::path>& hd_dir,
                                   const std::optional<std::filesystem::path>& cache_dir,
                                   const std::optional<std::filesystem::path>& sound_dir);

// The executable line alone.
SetupStatus game_executable_status(const std::optional<std::filesystem::path>& game);

}  // namespace launcher::assets
