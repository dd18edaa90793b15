#pragma once
// Quest set levels and arenas: the hand-made levels a quest takes the hero to (the Skeleton King's lair,
// the Chamber of Bone, the poisoned water cave, Vadavaz' lair) and the expansion's three arenas, built
// from their level files when level loading enters them.
#include <expected>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The layout of SetLevelId from its files, the owning quest's update, the palette, the objects that
/// change the map linked to their areas and the trigger list. The error of a map loader that failed is
/// returned; a missing pre-map or transparency file is fatal. SL_MAZE and unknown numbers build nothing.
std::expected<void, std::string> BuildSetLevel();
/// The arena file as the whole level with the loader of SetLevelType, a random palette of that type and
/// one way back at the exit tile.
std::expected<void, std::string> BuildArenaLevel(std::string_view path, Point viewTile, Point exitTile);
/// The file's transparency layer over the map from tile (16, 16); a file that cannot be read or has no
/// layers is fatal.
void ApplySetMapTransparency(std::string_view path);
void LinkSkelKingLairObjects();
void LinkBetrayerObjects();

} // namespace morvellian
