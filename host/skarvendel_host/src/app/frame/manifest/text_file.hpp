#pragma once
// Reads a text file whole, in one pass, up to the cap of its kind. Each kind of file the host reads has a
// cap far above any real file of the kind, so that a wrong path (a disk image, a log) is refused before
// it fills memory. The error is the reason alone ("No such file or directory", "Is a directory",
// "larger than 16 MiB, the cap for a script"); callers put the path in front as their messages require.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace skarvendel_host::app::manifest {

struct TextFileCap {
  std::uintmax_t bytes = 0;
  std::string_view kind;  // the kind of file, for the message: "a script"
};

inline constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;
inline constexpr TextFileCap kScriptCap{16 * kMiB, "a script"};
inline constexpr TextFileCap kModelMapCap{16 * kMiB, "a model map"};
inline constexpr TextFileCap kEnvContractCap{64 * kMiB, "an environment contract"};
inline constexpr TextFileCap kResolvedMappingCap{64 * kMiB, "a resolved model mapping"};
inline constexpr TextFileCap kUiManifestCap{16 * kMiB, "an interface manifest"};
inline constexpr TextFileCap kSettingsCap{1 * kMiB, "a settings file"};
inline constexpr TextFileCap kPictureCap{64 * kMiB, "a picture"};
inline constexpr TextFileCap kImpostorManifestCap{1'000'000, "an impostor manifest"};
inline constexpr TextFileCap kLookFileCap{1 * kMiB, "a look file"};
inline constexpr TextFileCap kSoundMapCap{16 * kMiB, "a sound map"};
inline constexpr TextFileCap kSpriteSheetCap{1 * kMiB, "a sprite sheet description"};
inline constexpr TextFileCap kBakeDescriptionCap{16 * kMiB, "an impostor bake description"};

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, TextFileCap cap);

}  // namespace skarvendel_host::app::manifest
