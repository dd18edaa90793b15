#pragma once
// What the save files take from the archive layer and the mods: the size of an encoded save file and the
// save-file extension that the loaded mods demand.
#include <cstddef>
#include <string_view>

#include "archives/save_codec.hpp"
#include "mods/identity.hpp"

namespace morvellian {

/// The plain size rounded up to a multiple of 64, plus the 8-byte trailer.
[[nodiscard]] constexpr std::size_t GetEncodedSaveFileLength(std::size_t plainLength)
{
	return GetEncodedSize(plainLength);
}

/// The extension without its dot, or empty when no mod decides (the saves then end in ".sv").
[[nodiscard]] inline std::string_view GetSaveExtension()
{
	return GetModSaveExtension();
}

} // namespace morvellian
