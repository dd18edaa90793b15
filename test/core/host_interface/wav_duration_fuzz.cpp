// Fuzzes the WAV header walk of the sound duration query with arbitrary file heads and sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "host_interface/sound_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 8)
		return 0;
	uint64_t fileSize;
	std::memcpy(&fileSize, data, 8);
	const std::span<const uint8_t> head(data + 8, std::min<size_t>(size - 8, 1024));
	// The real caller's file is at least as long as the bytes it read.
	fileSize = head.size() + fileSize % (uint64_t { 1 } << 40);
	const uint32_t ms = morvellian::WavDurationFromHead(head, fileSize);
	if (ms == 0)
		__builtin_trap();
	return 0;
}
