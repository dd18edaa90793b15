// The level mesh draws every piece from the level's frame data, which comes from the user's archives or a
// mod: any frame container with any micro words and flags must give piece images and the tiles cut from
// them without reading outside the data. The first bytes choose two pieces' micros and flags and the micro
// count; the rest is the frame container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "levels/level_pieces.hpp"
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "level_mesh/piece_images.hpp"

namespace {

using namespace morvellian;

class FuzzArt final : public LevelMeshServices {
public:
	LevelTileArt TileArt() override { return art; }
	LevelTileArt art;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	constexpr size_t Header = 2 * sizeof(PieceMicros[0]) + 3;
	if (size < Header)
		return 0;
	static FuzzArt services;
	static const bool installed = (SetLevelMeshServices(&services), true);
	(void)installed;
	std::memcpy(PieceMicros[1], data, sizeof(PieceMicros[0]));
	std::memcpy(PieceMicros[2], data + sizeof(PieceMicros[0]), sizeof(PieceMicros[0]));
	PieceFlags[1] = data[Header - 3];
	PieceFlags[2] = data[Header - 2];
	MicroTileCount = static_cast<uint8_t>(data[Header - 1] % 17);
	const std::vector<uint8_t> cel(data + Header, data + size);
	services.art = { cel.empty() ? nullptr : cel.data(), cel.size() };
	wallTexelHeight = std::max(64, std::min(256, (MicroTileCount / 2) * 32));

	ClearPieceImageCaches();
	ResetAtlasTileCaches();
	for (const int piece : { 1, 2 }) {
		for (const int variant : { 0, 1 }) {
			const PieceImage &image = GetPieceImage(piece, variant);
			if (image.indexes.size() != static_cast<size_t>(PieceImageWidth) * image.height)
				__builtin_trap();
		}
		(void)GetFloorSquareTile(piece);
		(void)GetWallTile(piece, 0);
		int rows = 0;
		(void)GetTreeTile(piece, 0, rows);
		(void)GetRoofTile({ piece, 8, 4 });
		(void)MeasurePieceStats(piece);
		(void)IsBlockLikePiece(piece);
	}
	return 0;
}
