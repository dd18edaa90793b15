#pragma once
// Files a run writes on request of its input (a script's screenshots and reports): each is written whole
// (a temporary name, then renamed) and only below the run's output folder; files it reads back (a saved
// game state) are read from below that folder alike. A path is taken relative to
// that folder, or as an absolute path that must lie below it; a path that leaves it, one that passes
// through a symbolic link, and a folder that does not exist are refused with a text naming the path.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skarvendel_host {

// The path below `root` that `path` names ("shots/a.png"), or the reason it names none.
std::expected<std::string, std::string> output_path_below(const std::filesystem::path& root, std::string_view path);

// Writes `bytes` as the whole new content of `path` below `root`.
std::expected<void, std::string> write_run_output(const std::filesystem::path& root, std::string_view path,
                                                  std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_run_output(const std::filesystem::path& root, std::string_view path,
                                                  std::string_view text);

// The whole content of the regular file `path` below `root`.
std::expected<std::vector<std::uint8_t>, std::string> read_run_input(const std::filesystem::path& root,
                                                                     std::string_view path);

}  // namespace skarvendel_host
