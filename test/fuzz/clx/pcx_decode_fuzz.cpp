// Fuzzes the PCX decoder: whatever it accepts has width x height pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/pcx_sprites.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const auto image = morvellian::DecodePcx({ data, size });
	if (image && image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))
		std::abort();
	return 0;
}
