#pragma once
// The object graphics of the current level: which graphics a new dungeon level can need (by level range,
// level type, theme room and quest), their loading from "objects\" + name + ".cel", the lookup by graphic
// id that object creation uses, and their release when the level is left.
//
// The table of needed graphics holds one frame width per entry of `ObjectGraphicNames` (0: not needed),
// so graphic ids are bounded by the graphic list. Nothing is loaded in headless mode.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "render/clx_sprite.hpp"

namespace morvellian {

/// The graphic ids loaded for the level, in load order, and their sprites at the same positions.
extern std::vector<uint8_t> LoadedObjectGraphicIds;
extern std::vector<OwnedClxSpriteSet> LoadedObjectSprites;

/// Selects the graphics the current dungeon level needs and loads them; the error is the sprite loader's.
std::expected<void, std::string> LoadLevelObjectGraphics();
/// The table of graphics the current dungeon level needs by its level range, theme rooms, quests and the
/// Survivors sectors (the level type's own are marked when the set is loaded).
[[nodiscard]] std::vector<uint16_t> SelectLevelObjectGraphics();
/// Loads every graphic whose entry of the table is not 0, after marking those of the current level
/// type's objects. A second load without a release in between adds to the loaded set.
std::expected<void, std::string> LoadObjectGraphicSet(std::vector<uint16_t> &neededWidths);
/// The 27 object types that the world features of Survivors sectors may create, whose graphics a level
/// laid out in sectors loads.
[[nodiscard]] std::span<const int8_t> GetSectorFeatureObjectTypes();
/// Marks the type's graphic in the table with the type's frame width.
void MarkObjectGraphic(std::vector<uint16_t> &neededWidths, int type);
void FreeObjectGraphics();

/// The loaded sprites of a graphic, or null when the level did not load it.
[[nodiscard]] const OwnedClxSpriteSet *FindLoadedObjectSprites(uint8_t graphicId);

} // namespace morvellian
