// Level pieces from arbitrary bytes, as a mod may supply them: parsing, the fit check against the grid
// and a loaded mega tile table, stamping at a cell taken from the input, and the transparency layer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	if (size < 2)
		return 0;
	// The first two bytes place the piece (with a little room outside the grid); the rest is the file.
	const Point cell { static_cast<int>(data[0] % 48) - 4, static_cast<int>(data[1] % 48) - 4 };
	std::vector<uint16_t> words((size - 2) / 2);
	if (!words.empty()) // an empty vector's data may be null, which memcpy must not be given
		std::memcpy(words.data(), data + 2, words.size() * 2);
	MegaTileTable.assign((data[0] & 1) != 0 ? 120 : 0, {});
	auto piece = DunPiece::Parse(words, "fuzz.dun");
	if (!piece)
		return 0;
	(void)StampDunTiles(*piece, cell, static_cast<uint8_t>(data[1]));
	(void)ReadDunTransparencyLayer(*piece);
	return 0;
}
