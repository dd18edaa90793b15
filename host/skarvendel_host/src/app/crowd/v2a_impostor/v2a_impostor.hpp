#pragma once
// The baked impostors of the converted models: every folder below "<models>/impostors" whose
// manifest.json matches the files it was baked from, and the two lookups the impostor runtime makes
// every frame.
//   load_impostor_manifests(models) -> map ImpostorKey -> ImpostorEntry. A folder is skipped (silently:
//     the model is then drawn as a model) when its name begins with ".", its manifest is larger than
//     1,000,000 bytes or fails to read, a value is out of range, a path is not plain, the model's or a
//     texture's SHA-256 digest differs, or a sheet is not an 8-bit RGBA PNG of frames x cell_px by
//     8 x cell_px. Two folders for the same model and textures cancel each other (and any later one).
//   verify_file_digest(digests, path, expected): the file below the models folder has that digest (64
//     lower-case hexadecimal digits); each file is hashed once per FileDigests.
//   impostor_clips_for(map, model): the model's baked clips, looping ones first, then by sheet name.
//   impostor_frame(map, model, facing, camera yaw and pitch, enabled, progress, phase): the sheet cell of
//     one entity, or none when the impostor does not fit the model, the clip or the camera.
//   impostor_sheet_entries(set, cell_px, clips): the sheets' entries for the texture budget.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame/manifest/text_file.hpp"
#include "app/crowd/v2a_impostor/impostor_manifest.hpp"

namespace skarvendel_host::app::v2a_impostor {

inline constexpr std::uintmax_t kManifestCapBytes = manifest::kImpostorManifestCap.bytes;
inline constexpr std::string_view kAssetPrefix = "v2a://";
inline constexpr std::string_view kAssetSource = "v2a";

// The model file and its (texture name, texture path) pairs in name order.
struct ImpostorKey {
  std::string model;
  std::vector<std::pair<std::string, std::string>> textures;
  friend auto operator<=>(const ImpostorKey&, const ImpostorKey&) = default;
  friend bool operator==(const ImpostorKey&, const ImpostorKey&) = default;
};

struct ImpostorEntry {
  Manifest manifest;
  std::string folder;  // relative to the models folder, with "/" between names
};

using ImpostorMap = std::map<ImpostorKey, ImpostorEntry>;

// SHA-256 digests of files below one models folder, each file hashed once.
class FileDigests {
 public:
  explicit FileDigests(std::filesystem::path models_root, bool cached = true);
  // The digest as 64 lower-case hexadecimal digits; none for a path that is empty, not plain, outside
  // the models folder or unreadable.
  std::optional<std::string> digest(const std::filesystem::path& relative);
  const std::filesystem::path& root() const { return root_; }
  std::size_t files_hashed() const { return files_hashed_; }

 private:
  std::filesystem::path root_;
  bool cached_;
  std::size_t files_hashed_ = 0;
  std::map<std::filesystem::path, std::string> cache_;
};

bool verify_file_digest(FileDigests& digests, const std::filesystem::path& relative, std::string_view expected);

// A folder the loader skipped (not those whose name begins with "."), by its name, and why.
struct ImpostorRefusal {
  std::string folder;
  std::string reason;
  friend bool operator==(const ImpostorRefusal&, const ImpostorRefusal&) = default;
};

// `refusals`, when given, receives one entry per skipped folder as it is found (both folders of a
// cancelled claim), for the caller to report; the loader itself logs nothing.
ImpostorMap load_impostor_manifests(const std::filesystem::path& models_root, bool cache_digests = true,
                                    std::vector<ImpostorRefusal>* refusals = nullptr);

// What an entity shows: its model from an asset source, the texture overrides, the reference's own
// transform and the clip it plays with its playback mode (0 and 1 run on time, 2 follows the progress
// argument, 3 the reference's own progress).
struct ImpostorModelRef {
  std::string source;      // the asset source, "v2a"
  std::string asset_path;  // "v2a://units/hero.glb"
  std::map<std::string, std::string> texture_overrides;
  float scale = 1.0f;
  float extra_rotation = 0.0f;
  float vertical_offset = 0.0f;
  std::optional<std::string> clip;
  std::uint32_t playback_mode = 0;
  float progress = 0.0f;
};

struct ImpostorFrame {
  std::array<float, 2> uv_scale{};
  std::array<float, 2> uv_offset{};
  std::string sheet;  // "v2a://{folder}/{sheet}"
  float world_width = 0.0f, world_height = 0.0f;
  std::uint64_t sheet_bytes = 0;
  float horizontal_offset = 0.0f, vertical_offset = 0.0f;
  std::uint32_t facing = 0, frame = 0, frames = 0;
  float duration_seconds = 0.0f;
};

// One sprite sheet in the texture budget: its asset path "v2a://{set}/{sheet}", its estimated bytes
// (cell_px x cell_px x frames x 32: eight facings of four bytes per texel) and the clip's frame count.
struct ImpostorSheetEntry {
  std::string uri;
  std::uint64_t bytes = 0;
  std::uint32_t frames = 0;
  friend bool operator==(const ImpostorSheetEntry&, const ImpostorSheetEntry&) = default;
};

std::uint64_t impostor_sheet_bytes(std::uint32_t cell_px, std::uint32_t frames);
// One entry per clip, in the given order; `set` is the impostor folder below the models folder.
std::vector<ImpostorSheetEntry> impostor_sheet_entries(std::string_view set, std::uint32_t cell_px,
                                                       std::span<const BakedClip* const> clips);

// The key of a reference from the "v2a" source; none for any other.
std::optional<ImpostorKey> impostor_key_of(const ImpostorModelRef& model);

std::vector<BakedClip> impostor_clips_for(const ImpostorMap& map, const ImpostorModelRef& model);

std::optional<ImpostorFrame> impostor_frame(const ImpostorMap& map, const ImpostorModelRef& model,
                                            std::uint32_t entity_facing, float camera_yaw, float camera_pitch,
                                            bool enabled, float progress, float phase);

}  // namespace skarvendel_host::app::v2a_impostor
