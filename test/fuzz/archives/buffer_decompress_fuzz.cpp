// Fuzzes the in-place restore of message payloads: the input is the compressed payload and a capacity
// byte; every input must end in 0 with the buffer untouched or in a length within the capacity, never in
// a crash or an access outside the buffer. A restored payload compresses and restores to itself again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archives/implode.hpp"

using namespace morvellian;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > (1 << 16))
		return 0;
	// The first byte picks the capacity as a multiple of the payload's size, so that both the stack area
	// and the heap block and both sides of the capacity are reached.
	const std::size_t payload = size - 1;
	const std::size_t capacity = payload + static_cast<std::size_t>(data[0]) * 97;
	if (capacity == 0)
		return 0;
	std::vector<uint8_t> buffer(data + 1, data + size);
	buffer.resize(capacity, 0xA5);
	const std::vector<uint8_t> before = buffer;
	const uint32_t restored = DecompressBufferInPlace(buffer.data(), static_cast<uint32_t>(payload), buffer.size());
	if (restored == 0) {
		if (buffer != before)
			std::abort();
		return 0;
	}
	if (restored > capacity)
		std::abort();
	const std::vector<uint8_t> original(buffer.begin(), buffer.begin() + restored);
	std::vector<uint8_t> again = original;
	const uint32_t packed = CompressBufferInPlace(again.data(), restored);
	if (packed < restored && (DecompressBufferInPlace(again.data(), packed, again.size()) != restored || again != original))
		std::abort();
	return 0;
}
