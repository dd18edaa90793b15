#pragma once
// What the monsters script module takes from the monster data: the readers that put a loaded data file's
// rows into the monster type table and the unique monster table.
#include <string_view>

#include "monsters/monster_data.hpp"

namespace morvellian {

/// Reads every row of a loaded monstdat-format file into the type table; with `grow`, room for the file's
/// rows is reserved first.
inline void ReadMonsterTypeRecords(DataFile &file, std::string_view path, bool grow)
{
	LoadMonsterTypeRows(file, path, grow);
}

/// Appends every row of a loaded unique_monstdat-format file to the unique monster table.
inline void ReadUniqueMonsterRecords(DataFile &file, std::string_view path)
{
	LoadUniqueMonsterRows(file, path);
}

} // namespace morvellian
