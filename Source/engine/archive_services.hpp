#pragma once
// What the asset layer takes from the data archives: a read-only stream over a file of an open archive,
// under the name the asset streams use for it. The entry hands straight to the archive stream code.
#include <cstdint>
#include <string_view>

#include <SDL.h>

#include "archives/mpq_archive.hpp"
#include "engine/archive_stream.hpp"

namespace morvellian {

/// A stream over the unpacked file, opened by its number (-1 = none) or else by name; null on failure and
/// for names of 256 bytes or more. Thread-safe streams reopen the archive file for themselves.
inline SDL_RWops *MpqArchiveOpenStream(const MpqArchive &archive, int32_t fileNumber, std::string_view name, bool threadSafe)
{
	return MpqStream_Open(archive, fileNumber, name, threadSafe);
}

} // namespace morvellian
