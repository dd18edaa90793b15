#pragma once
// The floor-item section that the "game" file and every level file share: 254 placeholder bytes, then one
// item record per live floor item in list order. The writer returns the renumbering through which the
// caller writes its item-map grid (a stored cell names its item's record, counted from 1); the reader
// rebuilds the floor table and the item map from the records, so the stored grid is never read back.
#include <array>
#include <cstdint>

#include "floor/floor_items.hpp"
#include "saves/save_stream.hpp"

namespace morvellian {

inline constexpr std::size_t FloorItemPlaceholderBytes = 254;

using FloorItemRenumbering = std::array<uint8_t, 256>;

FloorItemRenumbering WriteFloorItems(SaveFileWriter &writer);
/// Writes the item map through the renumbering (a cell naming no live item is written as 0).
void WriteItemMap(SaveFileWriter &writer, const FloorItemRenumbering &renumbering);
void LoadFloorItems(SaveFileReader &reader, uint32_t count);

} // namespace morvellian
