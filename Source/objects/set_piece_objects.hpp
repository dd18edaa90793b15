#pragma once
// The objects of set pieces and quest levels: the object layer of a ".dun" file placed at a tile origin,
// and the level-24 boss door's tile and state that the level's generator and lever share.
//
// The object layer is read through the level piece's checked view (levels/dun_piece.hpp): a piece whose
// header claims more than its file holds is refused; a code past the 147-entry table or naming no type,
// and a tile outside the map, place nothing.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

class DunPiece;

/// Mega-tiles (x, y, width, height); an object that receives it rebuilds x..x+width, y..y+height.
struct LeverRegion {
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t width = 0;
	uint8_t height = 0;
};

/// On dungeon level 24: the sealed door of the boss room; its open mark.
extern Point DarazoDoorTile;
extern uint8_t DarazoDoorOpen;

/// The object type of a set-piece object code (0..146); OBJ_NULL for codes that place nothing.
[[nodiscard]] ObjectType ObjectTypeOfSetPieceCode(int code);
/// Places the objects of the piece's object layer at the origin (none without layers); with a lever id
/// above 0 each created object gets the region and the id.
void PlaceSetPieceObjects(const DunPiece &piece, Point origin, LeverRegion region, int leverId);
/// Reads the file and places its objects; a file that cannot be read or checked ends the program with the
/// reader's or the check's message.
void LoadSetPieceObjects(std::string_view path, Point origin, LeverRegion region, int leverId);
/// The objects of a quest set level's map: the object table cleared, the graphics of exactly the named
/// kinds loaded (the error of the graphics loader is returned, and then nothing is spawned), every object
/// spawned at (offset + 16 + column, offset + 16 + row).
std::expected<void, std::string> LoadSetMapObjects(const DunPiece &piece, Point offset);
/// The level-24 boss door's open pieces.
void OpenDarazoDoor();

} // namespace morvellian
