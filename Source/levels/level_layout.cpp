/*
 * Clears the level maps, hands the seed and entry kind to the builder for CurrentLevelType, and
 * finally reserves the set piece's tiles. The caller sets CurrentLevelType first, as both the
 * clearing and the choice of builder read it.
 */
#include "levels/level_layout.hpp"

#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "levels/catacombs.hpp"
#include "levels/cathedral.hpp"
#include "levels/caves.hpp"
#include "levels/hell.hpp"
#include "levels/level_grids.hpp"
#include "levels/town.hpp"

namespace morvellian {

void GenerateLevelLayout(uint32_t seed, uint8_t entry)
{
	InitLevelMaps();
	// As an unsigned byte DTYPE_NONE (-1) becomes 255, which matches no case and ends in the fatal
	// error.
	const auto type = static_cast<uint8_t>(CurrentLevelType);
	switch (type) {
	case DTYPE_CATHEDRAL:
	case DTYPE_CRYPT:
		GenerateCathedralLevel(static_cast<int32_t>(seed), entry);
		break;
	case DTYPE_TOWN:
		// The town is assembled, not generated; its closed hell entrance draws from the town's seed.
		SetGameRandomSeed(seed);
		BuildTownLevel(entry);
		break;
	case DTYPE_CAVES:
	case DTYPE_HIVE:
		GenerateCaveLevel(static_cast<int32_t>(seed), entry);
		break;
	case DTYPE_CATACOMBS:
		GenerateCatacombsLevel(static_cast<int32_t>(seed), entry);
		break;
	case DTYPE_HELL:
		GenerateHellLevel(static_cast<int32_t>(seed), entry);
		break;
	default:
		FatalError("Invalid level type");
	}
	// Runs after the builder because InitLevelMaps emptied the rectangle; if it is still empty,
	// nothing is reserved.
	ReserveMegaRect(SetPieceArea);
}

} // namespace morvellian
