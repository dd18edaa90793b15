#pragma once
// Asset paths of files outside the host's asset folders. The host's "abs" asset source reads a file by
// its absolute path, written "abs://" followed by the path; a path that begins with a separator would give
// "abs:///", so every such occurrence is written "abs://".
#include <filesystem>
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

}  // namespace skarvendel_host::app
