#pragma once
// The objects of set pieces and quest levels: the object layer of a ".dun" file placed at a tile origin,
// and the level-24 boss door's tile and state that the level's generator and lever share.
//
// The object layer is read within the file: a header or layer that claims more words than the file holds
// places nothing of what is missing, a code past the 147-entry table or naming no type places nothing, and
// a tile outside the map places nothing.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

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
/// Places the objects of the object layer of ".dun" data at the origin; with a lever id above 0 each
/// created object gets the region and the id.
void PlaceSetPieceObjects(std::span<const uint8_t> dun, Point origin, LeverRegion region, int leverId);
/// Reads the file and places its objects; a file that cannot be read ends the program with the reader's
/// message.
void LoadSetPieceObjects(std::string_view path, Point origin, LeverRegion region, int leverId);
/// The level-24 boss door's open pieces.
void OpenDarazoDoor();

} // namespace morvellian
