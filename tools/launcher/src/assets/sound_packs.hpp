// Sound packs as the game's sound import writes them: a "manifest.ini" holding a "[mod]" section and
// the sounds as ".wav" files of RIFF/WAVE or FLAC data anywhere below. Validation walks the pack once,
// depth first, and stops at the first fault: links, special files, unsafe or reserved names, sound
// files of another form, and the fixed limits (a 64 KiB manifest, 32 levels, 200,000 entries, 16 GiB
// of sound). It only reads; success is a summary such as "12 sounds · 3.4 MB".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "assets/setup_status.hpp"
#include "error.hpp"

namespace launcher::assets {

inline constexpr std::uint64_t kSoundManifestLimit = 65536;
inline constexpr std::size_t kSoundPackDepthLimit = 32;
inline constexpr std::uint64_t kSoundPackEntryLimit = 200000;
inline constexpr std::uint64_t kSoundPackByteLimit = 17179869184ull;

// The two packs of the sequel's sound import, in the order every step takes them.
inline constexpr std::string_view kV2aSoundPacks[] = {"v2a-sounds-classic", "v2a-sounds-advanced"};

Result<std::string> validate_sound_pack(const std::filesystem::path& pack);
// The status of root/name: "Import sounds from your owned V2A installation" without a root.
SetupStatus sound_pack_status(const std::optional<std::filesystem::path>& root, std::string_view name);

}  // namespace launcher::assets
