#pragma once
// What the items script module takes from the item data: the readers that append a loaded data file's
// rows to the base item table and the unique item table.
#include <cstdint>
#include <string_view>

#include "items/item_data.hpp"

namespace morvellian {

/// Appends every row of the loaded base item file; row r gets mapping id baseMappingId + r.
inline void ReadItemDataRecords(DataFile &file, std::string_view path, int32_t baseMappingId)
{
	LoadItemDatFromFile(file, path, baseMappingId);
}

/// The same for the unique item table.
inline void ReadUniqueItemRecords(DataFile &file, std::string_view path, int32_t baseMappingId)
{
	LoadUniqueItemDatFromFile(file, path, baseMappingId);
}

} // namespace morvellian
