#pragma once
// A floor item in slot 6 and a player's pickup record naming it, for the authority's input tests.

#include <cstdint>
#include <vector>

#include "floor/floor_items.hpp"
#include "items/item.hpp"
#include "utils/endian.hpp"
#include "utils/rectangle.hpp"

namespace morvellian::test {

/// Puts a floor item of seed 0x1234567 in slot 6 at `itemTile` (the only active floor item) and returns a
/// pickup record of kind `id` naming it at `recordTile` (where the sender sees it).
inline std::vector<uint8_t> FloorPickupRecord(Point itemTile, Point recordTile, uint8_t id)
{
	FloorItems.ActiveFloorItemCount = 1;
	FloorItems.ActiveFloorItems[0] = 6;
	Item &item = FloorItems.FloorItemSlots[6];
	item = {};
	item.seed = 0x1234567;
	item.IDidx = 24;
	item.createInfo = 0x201;
	item.position = itemTile;
	std::vector<uint8_t> record(37, 0);
	record[0] = id;
	record[1] = static_cast<uint8_t>(recordTile.x);
	record[2] = static_cast<uint8_t>(recordTile.y);
	record[3] = 24;
	record[5] = 0x01;
	record[6] = 0x02;
	WriteLE32(record.data() + 7, item.seed);
	record[29] = 1;
	record[30] = 1;
	return record;
}

} // namespace morvellian::test
