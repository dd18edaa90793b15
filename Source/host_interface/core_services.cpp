/*
 * Defines the state the host interface shares with the core, and works out a sound's volume and
 * pan from its tile offset to the local hero.
 */
#include "host_interface/core_services.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/assets.hpp"
#include "utils/log.hpp"

namespace morvellian {

GameLoopState GameLoop;
std::vector<MonsterData> MonstersData;
CurrentSaveSlotState CurrentSaveSlot;
bool MessageBuffering = false;
DrawCoverageMask DrawCoverage;

bool IsAwaitingAuthoritativeWorld()
{
	return false;
}

// With the sound 3 tiles off in x and 4 in y, pan is -256; scaled is 441 * 3 + 967 * 4 = 5191,
// which rounds to 5 tiles and gives a volume of -320. Callers must check the result before using
// volume.
bool CalculateSoundVolumePan(int32_t tileX, int32_t tileY, int32_t &volume, int32_t &pan)
{
	constexpr int32_t Range = 6400;
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return false;
	const int32_t dx = tileX - player->position.tile.x;
	const int32_t dy = tileY - player->position.tile.y;
	// The isometric view puts x - y on the screen's horizontal axis.
	pan = std::clamp((dx - dy) * 256, -Range, Range);
	const int32_t a = std::abs(dx);
	const int32_t b = std::abs(dy);
	const int32_t longer = std::max(a, b);
	const int32_t shorter = std::min(a, b);
	// An octagonal estimate of the distance in 1/1024 tiles.
	const int32_t scaled = 441 * shorter + (longer < 16 * shorter ? 967 : 1007) * longer;
	const int32_t attenuation = -((scaled + 512) / 1024 * 64);
	if (attenuation <= -Range)
		return false;
	volume = attenuation;
	return true;
}

} // namespace morvellian
