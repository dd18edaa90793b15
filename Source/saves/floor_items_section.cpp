/*
 * Stores the floor items compactly, in active-list order, and rebuilds list and map from the
 * records on loading. The map must be written with the renumbering that `WriteFloorItems`
 * returned, as the records no longer sit at their old slots.
 */
#include "saves/floor_items_section.hpp"

#include "floor/floor_items.hpp"
#include "saves/item_record.hpp"

namespace morvellian {

FloorItemRenumbering WriteFloorItems(SaveFileWriter &writer)
{
	FloorItemRenumbering renumbering {};
	for (int i = 0; i < MaxFloorItems; ++i)
		writer.WriteLE<uint8_t>(static_cast<uint8_t>(i));
	// The free slots after compaction come first: with 3 items the list starts at 3 and wraps
	// round to 0, 1, 2.
	for (int i = 0; i < MaxFloorItems; ++i)
		writer.WriteLE<uint8_t>(static_cast<uint8_t>((FloorItems.ActiveFloorItemCount + i) % MaxFloorItems));
	for (int position = 0; position < FloorItems.ActiveFloorItemCount; ++position) {
		const uint8_t slot = FloorItems.ActiveFloorItems[position];
		// Map values are slot + 1 and 0 stays 0 for no item. Active slots 5 and 2 give entry 6 = 1
		// and entry 3 = 2.
		renumbering[slot + 1] = static_cast<uint8_t>(position + 1);
		WriteItemRecord(writer, FloorItems.FloorItemSlots[slot]);
	}
	return renumbering;
}

void WriteItemMap(SaveFileWriter &writer, const FloorItemRenumbering &renumbering)
{
	for (int y = 0; y < FloorItemMapSize; ++y) {
		for (int x = 0; x < FloorItemMapSize; ++x)
			writer.WriteLE<uint8_t>(renumbering[static_cast<uint8_t>(FloorItems.FloorItemMap[x][y])]);
	}
}

void LoadFloorItems(SaveFileReader &reader, uint32_t count)
{
	reader.Skip(FloorItemPlaceholderBytes);
	ClearFloorItems();
	for (uint32_t i = 0; i < count; ++i) {
		const uint8_t slot = FloorItems.ActiveFloorItems[FloorItems.ActiveFloorItemCount];
		Item &item = FloorItems.FloorItemSlots[slot];
		LoadItemRecordChecked(reader, item);
		// The count has not advanced yet, so the next record reuses this slot.
		if (item.isEmpty())
			continue;
		++FloorItems.ActiveFloorItemCount;
		if (InFloorItemMap(item.position))
			FloorItems.FloorItemMap[item.position.x][item.position.y] = static_cast<int8_t>(slot + 1);
		// The animation takes its kind's sprites again (the record keeps only the frame numbers).
		RefreshFloorItemSprite(item);
	}
}

} // namespace morvellian
