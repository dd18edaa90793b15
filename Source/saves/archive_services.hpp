#pragma once
// What the save files take from the archive layer and the mods: the size of an encoded save file, the
// encoding of a save file in place, and the save-file extension that the loaded mods demand.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archives/save_codec.hpp"
#include "engine/fatal_error.hpp"
#include "mods/identity.hpp"

namespace morvellian {

/// The plain size rounded up to a multiple of 64, plus the 8-byte trailer.
[[nodiscard]] constexpr std::size_t GetEncodedSaveFileLength(std::size_t plainLength)
{
	return GetEncodedSize(plainLength);
}

/// Encodes the plain bytes of the buffer in place; a buffer that is not of the encoded length of the plain
/// length is the caller's fault and ends the program.
inline void EncodeSaveFileData(uint8_t *buffer, std::size_t plainLength, std::size_t encodedLength, std::string_view password)
{
	if (!EncodeSaveData(buffer, plainLength, encodedLength, password))
		FatalError("Invalid encode parameters");
}

/// The extension without its dot, or empty when no mod decides (the saves then end in ".sv").
[[nodiscard]] inline std::string_view GetSaveExtension()
{
	return GetModSaveExtension();
}

} // namespace morvellian
