#pragma once
// Asset paths of files outside the host's asset folders. The host's "abs" asset source reads a file by
// its absolute path, written "abs://" followed by the path; a path that begins with a separator would give
// "abs:///", so every such occurrence is written "abs://".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skarvendel_host::app {

// `path` with every "abs:///" replaced by "abs://", found left to right without overlap, in one pass
// ("abs:////a" gives "abs:///a"); all other text unchanged.
inline std::string normalize_abs_asset_path(std::string_view path) {
  constexpr std::string_view from = "abs:///";
  std::string out;
  out.reserve(path.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = path.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(path.substr(at, hit - at));
    out.append("abs://");
  }
  out.append(path.substr(at));
  return out;
}

// "abs://" followed by the path's display form, normalised.
inline std::string abs_asset_path(const std::filesystem::path& full) {
  return normalize_abs_asset_path("abs://" + full.string());
}

// The folder of one area of the host's own art ("frontend", "brightness"): <SKARVENDEL_ASSETS>/<area> when
// it exists; else beside the program host-assets/<area>, assets/<area> or <area>, the first that exists;
// else the source tree's assets/<area>.
inline std::filesystem::path host_assets_folder(std::string_view area, const char* assets_env,
                                                const std::optional<std::filesystem::path>& program_dir,
                                                const std::filesystem::path& source_assets) {
  namespace fs = std::filesystem;
  const auto is_folder = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  };
  if (assets_env && is_folder(fs::path(assets_env) / area)) return fs::path(assets_env) / area;
  if (program_dir)
    for (const fs::path& sub : {fs::path("host-assets") / area, fs::path("assets") / area, fs::path(area)})
      if (is_folder(*program_dir / sub)) return *program_dir / sub;
  return source_assets / area;
}

// The running program's folder, when the system tells it.
inline std::optional<std::filesystem::path> running_program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace skarvendel_host::app
