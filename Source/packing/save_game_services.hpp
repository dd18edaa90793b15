#pragma once
// What the packed item records take from the save games' base item numbering, under the names the
// packing code uses for it.
#include <cstdint>

#include "packing/item_id_remap.hpp"

namespace morvellian {

/// The base item id written for a game without the expansion; -1 when the classic data lacks the item.
inline int16_t RemapItemIndexForClassicSave(int16_t id)
{
	return ExpansionToClassicItemId(id);
}

/// The base item id of an id read from a game without the expansion.
inline int16_t RemapItemIndexFromClassicSave(int16_t id)
{
	return ClassicToExpansionItemId(id);
}

} // namespace morvellian
