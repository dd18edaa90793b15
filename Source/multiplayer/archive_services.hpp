#pragma once
// What the level deltas take from the archive layer: the in-place compression of a delta payload.
#include <cstddef>
#include <cstdint>

#include "archives/implode.hpp"

namespace morvellian {

/// Compresses the n bytes in place when that makes them shorter; the new length, n when they stay.
inline uint32_t PkwareCompress(uint8_t *buffer, uint32_t n)
{
	return CompressBufferInPlace(buffer, n);
}

/// Restores m compressed bytes in place into at most `capacity` bytes; the restored length, 0 on failure.
inline uint32_t PkwareDecompress(uint8_t *buffer, uint32_t m, std::size_t capacity)
{
	return DecompressBufferInPlace(buffer, m, capacity);
}

} // namespace morvellian
