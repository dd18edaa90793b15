// The four components of the converted sequel art in the conversion cache, each described by a JSON
// manifest: the manifest must hold the entries the launcher requires, no model may be left
// unconverted, and every file it references must be a safe, regular, non-empty file of the cache (a
// GLB also with a good header).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "assets/setup_status.hpp"

namespace launcher::assets {

// Kinds: "mapping", "environment", "ui", "portal".
SetupStatus check_converted_component(const std::optional<std::filesystem::path>& cache, std::string_view manifest,
                                      std::string_view kind);

}  // namespace launcher::assets
