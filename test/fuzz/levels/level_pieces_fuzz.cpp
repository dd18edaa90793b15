// A level's frame data comes from the user's archives or a mod: any bytes, with any list of frames a
// piece table may name, must re-encode to exactly the measured size and give piece shapes without
// reading outside the data. The first bytes choose the frame list and one piece's micros and flags.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hd_packs/dungeon_cels.hpp"
#include "levels/level_pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	if (size < 36)
		return 0;
	uint16_t micros[MaxPieceMicros];
	std::memcpy(micros, data, sizeof(micros));
	const uint8_t flags = data[32];
	const int microCount = data[33] % 17;
	const size_t frameCount = data[34] % 16;
	data += 35;
	size -= 35;

	std::vector<DungeonFrameInfo> frames;
	for (size_t i = 0; i < frameCount && size >= 3; ++i) {
		frames.push_back({ static_cast<uint16_t>(data[0] | (data[1] & 0x0F) << 8), static_cast<uint8_t>(data[2] % 16),
		    static_cast<uint8_t>(data[2] >> 4 & 7), static_cast<uint8_t>(data[1] >> 4) });
		data += 3;
		size -= 3;
	}
	size_t celSize = size;
	auto cel = std::make_unique<uint8_t[]>(celSize);
	if (celSize != 0)
		std::memcpy(cel.get(), data, celSize);
	(void)ComputePieceShape(cel.get(), celSize, micros, flags, microCount);
	const size_t expected = MeasureReencodedCels(cel.get(), celSize, frames);
	ReencodeDungeonCels(cel, celSize, frames);
	if (celSize != expected)
		std::abort();
	(void)ComputePieceShape(cel.get(), celSize, micros, flags, microCount);
	return 0;
}
