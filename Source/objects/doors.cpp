/*
 * Writes a door's state into its record and into the piece and special cel grids. Opening puts a
 * fixed piece on the door tile and, for arched types, moves the neighbour on to an arch piece
 * through a lookup table. Closing an arched door works from param1 and param2, which hold the
 * original pieces plus one, so they must be saved before the first close, as SetUpDoor does.
 */
#include "objects/doors.hpp"

#include <initializer_list>
#include <utility>

#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

/// The arch neighbour of a left door is the tile above it, of a right door the tile to its left.
Point ArchNeighbour(const DungeonObject &door, bool left)
{
	return left ? Point { door.position.x, door.position.y - 1 } : Point { door.position.x - 1, door.position.y };
}

void SetPiece(Point tile, int piece)
{
	// A saved value of 0 means no piece was recorded; callers passing the value minus one then
	// arrive with -1, and the tile keeps its piece.
	if (InObjectMap(tile) && piece >= 0)
		PieceMap[tile.x][tile.y] = static_cast<uint16_t>(piece);
	NotePieceGridsWritten();
}

/// The door tile takes its saved piece back; the neighbour its saved piece, unless the open door left
/// the arch piece there and the saved piece is the one under that arch.
void CloseArchedDoor(const DungeonObject &door, bool left, int archBase, int archPiece, int closedArch)
{
	SetPiece(door.position, door.param1 - 1);
	const Point n = ArchNeighbour(door, left);
	if (!InObjectMap(n) || door.param2 == 0)
		return;
	// Two cathedral doors can share this neighbour. With both open, 49 has become 410 or 411 and
	// then 395. Closing the left one finds param2 = 50 and piece 395 and writes 411, the arch the
	// right door alone would leave. With only one open, the saved piece returns: 50 - 1 = 49.
	SetPiece(n, door.param2 == archBase && PieceMap[n.x][n.y] == archPiece ? closedArch : door.param2 - 1);
}

/// Replaces the piece on the tile by its entry of the table; a piece not listed stays.
void ReplacePiece(Point tile, std::initializer_list<std::pair<uint16_t, uint16_t>> table)
{
	if (!InObjectMap(tile))
		return;
	uint16_t &piece = PieceMap[tile.x][tile.y];
	for (const auto &[from, to] : table) {
		if (piece == from) {
			piece = to;
			NotePieceGridsWritten();
			// Stopping at the first hit matters because the tables chain: 49 becomes 410 for a
			// left door, and 410 is itself listed and would go on to 395 in the same call.
			return;
		}
	}
}

void SetSpecialCel(Point tile, int8_t cel)
{
	if (InObjectMap(tile))
		SpecialPieceMap[tile.x][tile.y] = cel;
	NotePieceGridsWritten();
}

} // namespace

void ApplyDoorArchFixup(Point tile, bool left)
{
	ReplacePiece(tile, { { 42, 391 }, { 44, 393 }, { 49, static_cast<uint16_t>(left ? 410 : 411) }, { 53, 396 }, { 54, 397 }, { 60, 398 }, { 66, 399 }, { 67, 400 }, { 68, 402 }, { 69, 403 }, { 71, 405 }, { 211, 406 }, { 353, 408 }, { 354, 409 }, { 410, 395 }, { 411, 395 } });
}

void ApplyCryptDoorArchFixup(Point tile, bool left)
{
	ReplacePiece(tile, { { 74, 203 }, { 78, 207 }, { 85, static_cast<uint16_t>(left ? 231 : 233) }, { 90, 214 }, { 92, 217 }, { 98, 219 }, { 110, 221 }, { 112, 223 }, { 114, 225 }, { 116, 227 }, { 118, 229 }, { 231, 211 }, { 233, 211 } });
}

void SetDoorOpenPieces(DungeonObject &door)
{
	door.param4 = 1;
	door.selectionRegion = 2;
	door.drawFirst = true;
	door.missilesPass = true;
	const Point tile = door.position;
	switch (door.type) {
	case OBJ_L1LDOOR:
		// param1 is one above the saved piece, so this tests for piece 213.
		SetPiece(tile, door.param1 == 214 ? 407 : 392);
		SetSpecialCel(tile, 7);
		ApplyDoorArchFixup(ArchNeighbour(door, true), true);
		break;
	case OBJ_L1RDOOR:
		SetPiece(tile, 394);
		SetSpecialCel(tile, 8);
		ApplyDoorArchFixup(ArchNeighbour(door, false), false);
		break;
	case OBJ_L2LDOOR:
		SetPiece(tile, 12);
		SetSpecialCel(tile, 5);
		break;
	case OBJ_L2RDOOR:
		SetPiece(tile, 16);
		SetSpecialCel(tile, 6);
		break;
	case OBJ_L3LDOOR: SetPiece(tile, 537); break;
	case OBJ_L3RDOOR: SetPiece(tile, 540); break;
	case OBJ_L5LDOOR:
		SetPiece(tile, 205);
		ApplyCryptDoorArchFixup(ArchNeighbour(door, true), true);
		break;
	case OBJ_L5RDOOR:
		SetPiece(tile, 208);
		ApplyCryptDoorArchFixup(ArchNeighbour(door, false), false);
		break;
	default: break;
	}
}

void SetDoorClosedPieces(DungeonObject &door)
{
	door.param4 = 0;
	door.selectionRegion = 3;
	door.drawFirst = false;
	door.missilesPass = false;
	const Point tile = door.position;
	switch (door.type) {
	case OBJ_L1LDOOR: CloseArchedDoor(door, true, 50, 395, 411); break;
	case OBJ_L1RDOOR: CloseArchedDoor(door, false, 50, 395, 410); break;
	case OBJ_L2LDOOR: SetPiece(tile, 537); break;
	case OBJ_L2RDOOR: SetPiece(tile, 539); break;
	case OBJ_L3LDOOR: SetPiece(tile, 530); break;
	case OBJ_L3RDOOR: SetPiece(tile, 533); break;
	case OBJ_L5LDOOR: CloseArchedDoor(door, true, 86, 209, 233); break;
	case OBJ_L5RDOOR: CloseArchedDoor(door, false, 86, 209, 231); break;
	default: return;
	}
	// Only these four types set a special cel on opening, so only they have one to clear.
	if (door.type == OBJ_L1LDOOR || door.type == OBJ_L1RDOOR || door.type == OBJ_L2LDOOR || door.type == OBJ_L2RDOOR) {
		if (InObjectMap(tile))
			SpecialPieceMap[tile.x][tile.y] = 0;
		NotePieceGridsWritten();
	}
}

} // namespace morvellian
