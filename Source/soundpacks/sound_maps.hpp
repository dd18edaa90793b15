#pragma once
// The sound maps that say which sequel sound stands for which classic sound: two tab-separated files of
// the game data ("txtdata\sound\v2_sfx_map.tsv", then "txtdata\sound\v2_speech_map.tsv"), one row per
// classic sound with its sequel sound and, optionally, the remastered sequel's sound.
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

struct SoundMapEntry {
	std::string classicPath;    ///< relative, backslash-separated: where the imported sound is written
	std::string sequelPath;     ///< without extension
	std::string remasteredPath; ///< without extension; may be empty

	bool operator==(const SoundMapEntry &) const = default;
};

inline constexpr std::string_view SoundEffectsMapFile = "txtdata\\sound\\v2_sfx_map.tsv";
inline constexpr std::string_view SpeechMapFile = "txtdata\\sound\\v2_speech_map.tsv";

/// The accepted rows in file order: a header line starting "vhorak" (first line only, after a byte-order
/// mark), blank lines and "#" comments are skipped; a row needs a classic path and a sequel or remastered
/// path.
[[nodiscard]] std::vector<SoundMapEntry> ParseSoundMap(std::string_view text);
/// Both maps' rows, effects first; a map that cannot be read is logged and left out.
[[nodiscard]] std::vector<SoundMapEntry> LoadSoundMaps();
/// The remastered sound of the row: its own path, else the sequel path moved from "data\global\" to
/// "data\hd\global\", else empty.
[[nodiscard]] std::string RemasteredSoundPath(const SoundMapEntry &entry);

} // namespace morvellian
