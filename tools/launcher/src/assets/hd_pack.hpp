// HD packs and the files their index files and 3D manifests name. A pack is found by its single HD
// root (a folder holding one of the root markers), then every image its index files reference (found as
// the game finds it, hd_packs/pack_layout.hpp) and every file its 3D add-on manifests reference must be a safe,
// regular, non-empty file (a GLB also with a good header, a PNG no larger than the game draws), and one
// index that the game reads must name images. It only reads.
//   Import mode (use_in_place false) refuses links on every step, since the pack is about to be
// copied; use-in-place mode follows them to their final targets.
//   The reference collector also serves the converted-cache checks: per manifest kind, the file
// names the manifest lists, as a sorted set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace launcher::assets {

inline constexpr std::uint64_t kHdIndexLimit = 16777216;
inline constexpr std::uint64_t kManifestLimit = 16777216;
inline constexpr std::size_t kHdSearchEntryLimit = 64;

bool is_hd_root(const std::filesystem::path& folder);
Result<std::filesystem::path> find_hd_root(const std::filesystem::path& folder, bool use_in_place);
// base joined with the checked reference (not its resolved target). An index file may be empty
// (`may_be_empty`); every other reference is a non-empty file.
Result<std::filesystem::path> resolve_hd_reference(const std::filesystem::path& base, std::string_view reference,
                                                   bool use_in_place, bool may_be_empty = false);
Result<nlohmann::json> read_manifest_json(const std::filesystem::path& path);
// The summary shown to the user: "{} HD indexes, {} referenced images[; 3D add-on present]".
Result<std::string> inspect_hd_pack(const std::filesystem::path& folder, bool use_in_place);

// Kinds: "hd", "ui", "portal", "mapping", "environment".
void collect_referenced_files(const nlohmann::json& manifest, std::string_view kind, std::set<std::string>& out);

}  // namespace launcher::assets
