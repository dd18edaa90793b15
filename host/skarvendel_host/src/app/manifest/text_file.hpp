#pragma once
// Reads a manifest file whole. The error is the system's reason alone ("No such file or directory");
// callers put the path in front as their messages require.
#include <expected>
#include <filesystem>
#include <string>

namespace skarvendel_host::app::manifest {

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace skarvendel_host::app::manifest
