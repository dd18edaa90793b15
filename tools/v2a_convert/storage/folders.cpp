/*
 * Turns the paths given on the command line into one ToolAccess, or into the Error that stops the
 * command. The game folder is resolved and probed first, so a wrong folder is reported before the
 * cache folder is created on disk. Game and cache are compared only after both have gone through
 * full_path, because inside() needs both in the same absolute, normalised form.
 */
#include "storage/folders.hpp"

#include <fmt/format.h>

#include <system_error>

namespace v2a_convert::storage {
namespace fs = std::filesystem;
namespace {

// The full path: made absolute against the current folder, "." and ".." resolved in the text, and no
// trailing separator. Nothing needs to exist.
std::expected<fs::path, std::string> full_path(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) return std::unexpected(ec.message());
  absolute = absolute.lexically_normal();
  // Normalising "/games/v2/" leaves an empty last component, which inside() would count as one
  // more folder level; parent_path() drops it. The root "/" has no relative path and is kept.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return fs::path(simplify_path(absolute.string()));
}

// Compares whole components, so "/games/v2-cache" is not inside "/games/v2", while a folder does
// count as inside itself. Symbolic links are not followed.
bool inside(const fs::path& folder, const fs::path& outer) {
  auto f = folder.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++f) {
    if (f == folder.end() || *f != *o) return false;
  }
  return true;
}

}  // namespace

Result<ToolAccess> validate_folders(std::string_view game_text, std::string_view tool_text, const fs::path& cache) {
  auto game = full_path(fs::path(game_text));
  if (!game) return std::unexpected(Error(fmt::format("Invalid V2A folder: {}", game.error())));
  BuildFile build = find_build_file(*game);
  if (build.kind == BuildFile::Kind::None) {
    return std::unexpected(
        Error("Choose your Vhorak II: Ascendant install folder. A Sablegate install has .build.info and Data; a Steam "
              "install has Data/.build.config."));
  }
  auto tool = full_path(fs::path(tool_text));
  if (!tool) return std::unexpected(Error(fmt::format("V2A archive helper unavailable: {}", tool.error())));

  auto cache_failure = [&](const std::string& why) {
    return std::unexpected(Error(fmt::format("Cannot use the conversion cache {}: {}", cache.string(), why)));
  };
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (!ec && !fs::is_directory(cache, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return cache_failure(ec.message());
  auto cache_full = full_path(cache);
  if (!cache_full) return cache_failure(cache_full.error());
  if (inside(*cache_full, *game)) {
    return std::unexpected(Error("The conversion cache must be outside the V2A installation"));
  }
  return ToolAccess(std::move(build), std::move(*cache_full), std::move(*tool));
}

}  // namespace v2a_convert::storage
