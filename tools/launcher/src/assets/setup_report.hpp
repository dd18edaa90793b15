// The setup status report: the ten lines of what the game start needs, computed in one pass on the
// job worker: the game executable, the classic data, the HD pack (inspected in place), the four
// converted components of the sequel's art and the three sound packs. Every problem becomes the
// message of its line; the report only reads.
#pragma once

#include <filesystem>
#include <optional>

#include "assets/setup_status.hpp"

namespace launcher::assets {

SetupCheck converted_cache_status(const std::optional<std::filesystem::path>& game,
                                  const std::optional<std::filesystem::path>& data_dir,
                                  const std::optional<std::filesystem::path>& hd_dir,
                                  const std::optional<std::filesystem::path>& cache_dir,
                                  const std::optional<std::filesystem::path>& sound_dir);

// The executable line alone.
SetupStatus game_executable_status(const std::optional<std::filesystem::path>& game);

}  // namespace launcher::assets
