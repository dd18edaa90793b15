/*
 * Reads whole byte blocks and assembles numbers from them by shifting, so the result does not
 * depend on the machine's byte order.
 */
#include "utils/stream_read.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "utils/log.hpp"

namespace morvellian {

bool ReadFileBytes(void *buffer, std::size_t count, std::FILE *stream)
{
	// Asking for one item of `count` bytes makes 1 mean "complete"; a partial read gives 0.
	if (std::fread(buffer, count, 1, stream) == 1)
		return true;
	if (std::feof(stream) == 0)
		LogError("fread failed: {}", std::strerror(errno));
	return false;
}

namespace {

template <std::size_t Size>
uint32_t ReadLittleEndian(std::FILE *stream)
{
	std::array<uint8_t, Size> bytes {};
	// A stored zero and a failed read both give 0.
	if (!ReadFileBytes(bytes.data(), bytes.size(), stream))
		return 0;
	uint32_t value = 0;
	// The first byte is the lowest: 34 12 in hex gives 0x34 | 0x12 << 8 = 0x1234.
	for (std::size_t i = 0; i < Size; ++i)
		value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
	return value;
}

} // namespace

uint16_t ReadLe16FromFile(std::FILE *stream)
{
	return static_cast<uint16_t>(ReadLittleEndian<2>(stream));
}

int32_t ReadLe32FromFile(std::FILE *stream)
{
	return static_cast<int32_t>(ReadLittleEndian<4>(stream));
}

} // namespace morvellian
