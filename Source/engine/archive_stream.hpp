#pragma once
// Read-only SDL streams over files inside an open data archive.
//
// A stream shares the archive's handle (and its read position), or, when opened thread-safe, reopens the
// archive file by its path for itself so that another thread can read it while the archive is in use.
#include <cstdint>
#include <string_view>

#include <SDL.h>

#include "archives/mpq_archive.hpp"

namespace morvellian {

/// A stream over the unpacked file, opened by its number (-1 = none) or else by name; null on failure
/// (SDL's error text says why) and for names of 256 bytes or more.
SDL_RWops *MpqStream_Open(const MpqArchive &archive, int32_t fileNumber, std::string_view name, bool threadsafe);

} // namespace morvellian
