#pragma once
// What the items' services take from the item packing: the 19-byte record in which an item travels in saved
// games and in the cornerstone's setting, and the item rebuilt from it.
#include "items/item.hpp"
#include "packing/packed_item.hpp"

namespace morvellian {

struct Player;

/// The item's packed record; an empty item packs with the base index -1.
inline SavedItemPack PackItem(const Item &item, bool expansion)
{
	SavedItemPack packed;
	PackSavedItem(packed, item, expansion);
	return packed;
}

/// The item rebuilt for the player from its key, with the stored live values; empty for the index -1 or
/// an index that names no base item.
inline Item UnpackItem(const SavedItemPack &packed, const Player &player, bool savedByExpansion)
{
	Item item;
	UnpackSavedItem(packed, player, item, savedByExpansion);
	return item;
}

} // namespace morvellian
