/*
 * Holds the globals that say which level is current, and owns the mega-tile table, whose words and
 * count are set and cleared together.
 */
#include "levels/level_state.hpp"

#include <cstring>

namespace morvellian {

uint8_t CurrentLevel = 0;
int8_t CurrentLevelType = DTYPE_TOWN;
bool OnSetLevel = false;
uint8_t SetLevelId = 0;
int8_t SetLevelType = DTYPE_TOWN;
uint8_t DungeonFlagMap[DungeonSize][DungeonSize];

namespace {

std::unique_ptr<uint16_t[]> megaTileWords;
size_t megaTileCount = 0;

} // namespace

int8_t GetDungeonTypeForLevel(int level)
{
	// Tested first, since 0 would also pass the cathedral's `level <= 4`.
	if (level == 0)
		return DTYPE_TOWN;
	if (level <= 4)
		return DTYPE_CATHEDRAL;
	if (level <= 8)
		return DTYPE_CATACOMBS;
	if (level <= 12)
		return DTYPE_CAVES;
	if (level <= 16)
		return DTYPE_HELL;
	if (level <= 20)
		return DTYPE_HIVE;
	if (level <= 24)
		return DTYPE_CRYPT;
	return DTYPE_NONE;
}

void ResetLevelState()
{
	// `SetLevelId` and `SetLevelType` keep their values here.
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	OnSetLevel = false;
}

void SetMegaTileTable(std::unique_ptr<uint16_t[]> words, size_t count)
{
	megaTileWords = std::move(words);
	// A null table counts as empty whatever `count` says, so `GetMegaTile` never copies from it.
	megaTileCount = megaTileWords != nullptr ? count : 0;
}

void FreeMegaTileTable()
{
	megaTileWords.reset();
	megaTileCount = 0;
}

size_t MegaTileCount()
{
	return megaTileCount;
}

MegaTile GetMegaTile(size_t index)
{
	MegaTile tile {};
	// Index 3 copies words 12 to 15; an index past the table leaves four zeros.
	if (index < megaTileCount)
		std::memcpy(tile.pieces, megaTileWords.get() + 4 * index, sizeof(tile.pieces));
	return tile;
}

void GenerateLevelLayout(uint32_t seed, uint8_t entry)
{
	(void)seed;
	(void)entry;
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
}

} // namespace morvellian
