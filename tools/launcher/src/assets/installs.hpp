// What the user owns and must provide, recognised in one candidate folder or file, and the small path
// rules that lead from a found folder to the folders around it.
//   The classic data: the main archive VHORDAT.MPQ (or ZOVOR.URU of the restricted edition), told by
//     its name in any case and its archive signature; the result is a status line naming the data
//     folder.
//   The sequel's installation: a store install (".build.info" beside its data folder) or a Steam
//     install (".build.config" inside the data folder); a user's pick of the data folder itself is
//     turned into the installation folder.
//   The importer recipes ("mapping.toml" and "env_mapping.toml") in a tools folder or below it, the
//   sequel's folder in a Steam library, and the folder that holds the converted models.
// Everything here only reads; the sequel tests and folder rules never fail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/setup_status.hpp"
#include "error.hpp"
#include "files/v2a_install.hpp"

namespace launcher::assets {

namespace fs = std::filesystem;

SetupStatus find_classic_data(const std::optional<fs::path>& path);
// "Owned base archive: {file name}", or why the file is no base archive.
Result<std::string> check_base_archive(const fs::path& path);
bool is_base_archive_name(const fs::path& path);

// The installation detection the converter shares (files/v2a_install.hpp).
using files::detect_v2a_install;
using files::V2aInstall;
bool is_v2a_install(const fs::path& folder);
// The installation folder to store for a folder the user picked.
fs::path normalize_v2a_game_dir(const fs::path& picked);
fs::path steam_game_dir(const fs::path& library);

std::optional<fs::path> find_import_tool_dir(const fs::path& folder);
std::optional<fs::path> choose_import_tool_dir(const std::optional<fs::path>& preferred,
                                               const std::vector<fs::path>& candidates);
// folder/glb when that is a folder, else the folder itself.
fs::path converted_models_root(const fs::path& folder);

}  // namespace launcher::assets
