#pragma once
// Reading the sequel's sounds for the import: from the classic sequel's archives (through the core's archive
// reader, the patch archive first so that its files win) or from the remastered sequel's storage.
// Readers never throw: a sound that cannot be read is an empty result, logged on the import log channel.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

class V2SoundReader {
public:
	virtual ~V2SoundReader() = default;
	/// The whole file of the sound (a path from the sound maps, without extension).
	virtual std::optional<std::vector<uint8_t>> ReadSound(std::string_view path) = 0;
};

/// The classic sequel's archives, in the order they are searched.
inline constexpr std::string_view SequelArchiveNames[] = { "patch_v2.mpq", "v2exp.mpq", "v2xtalk.mpq", "v2sfx.mpq", "v2speech.mpq", "v2char.mpq", "v2data.mpq" };

/// The result status of a reader that cannot be set up: 3 (no archive opened) or 4 (the storage did not open).
using SoundReaderSetup = std::expected<std::unique_ptr<V2SoundReader>, int>;
/// Variant 0: the archives found in the install folder (letter case aside); variant 1: the install's storage.
SoundReaderSetup CreateSoundReader(int variant, const std::string &installFolder);

/// The name under which the remastered storage holds the sound: "data:" + the path in lower case + ".flac".
[[nodiscard]] std::string CascSoundName(std::string_view path);

} // namespace morvellian
