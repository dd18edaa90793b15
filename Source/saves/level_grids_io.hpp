#pragma once
// The grid and list sections that the "game" file and the level files share.
#include "saves/monster_record.hpp"
#include "saves/save_stream.hpp"

namespace morvellian {

/// Dungeon flags written masked with 0xC8, read masked with 0xCF.
void WriteDungeonFlags(SaveFileWriter &writer);
void ReadDungeonFlags(SaveFileReader &reader);
/// BE32 of each cell; a positive cell naming a removed monster reads as 0.
void WriteMonsterMap(SaveFileWriter &writer);
void ReadMonsterMap(SaveFileReader &reader, const RemovedMonsterSet &removed);
/// 40 x 40 explored cells; a stored 1 reads as 4.
void WriteAutomap(SaveFileWriter &writer);
void ReadAutomap(SaveFileReader &reader);
/// The active and available object lists (127 bytes each) and the active objects' records.
void WriteObjectSection(SaveFileWriter &writer);
void ReadObjectSection(SaveFileReader &reader);
void ReattachObjectSprites();
std::expected<void, std::string> SyncActiveMonsterAnimations();
/// Whether the first `count` entries of a list are below `limit` and distinct (BE32 or signed-byte
/// entries `stride` bytes apart).
[[nodiscard]] bool CheckActiveList(const uint8_t *entries, std::size_t stride, bool bigEndian32, std::size_t count, std::size_t limit);

template <typename T>
void WriteGrid(SaveFileWriter &writer, const T (&grid)[112][112])
{
	for (int y = 0; y < 112; ++y) {
		for (int x = 0; x < 112; ++x)
			writer.WriteLE<T>(grid[x][y]);
	}
}

/// A grid of one byte a cell, stored row by row: grid[x][y] is `map` of the stored byte. A file that holds
/// the whole grid, as a whole file does, is read without a check for each cell.
template <typename T, typename Map>
void ReadByteGrid(SaveFileReader &reader, T (&grid)[112][112], Map map)
{
	static_assert(sizeof(T) == 1);
	if (reader.IsValid(112 * 112)) {
		const uint8_t *cells = reader.Data() + reader.Position();
		for (int y = 0; y < 112; ++y) {
			for (int x = 0; x < 112; ++x)
				grid[x][y] = map(static_cast<T>(cells[112 * y + x]));
		}
		reader.Skip(112 * 112);
		return;
	}
	for (int y = 0; y < 112; ++y) {
		for (int x = 0; x < 112; ++x)
			grid[x][y] = map(reader.ReadLE<T>());
	}
}

template <typename T>
void ReadGrid(SaveFileReader &reader, T (&grid)[112][112])
{
	ReadByteGrid(reader, grid, [](T cell) { return cell; });
}

} // namespace morvellian
