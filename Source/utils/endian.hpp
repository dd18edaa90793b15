#pragma once
// Little-endian 32-bit values in byte buffers (file formats and the containers built from them).
#include <cstdint>

namespace morvellian {

[[nodiscard]] inline uint32_t ReadLE32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
	    | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteLE32(uint8_t *p, uint32_t value)
{
	for (int b = 0; b < 4; ++b)
		p[b] = static_cast<uint8_t>(value >> (8 * b));
}

} // namespace morvellian
