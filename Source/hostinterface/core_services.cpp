#include "hostinterface/core_services.hpp"

#include <algorithm>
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

bool CalculateSoundVolumePan(int32_t /*tileX*/, int32_t /*tileY*/, int32_t &volume, int32_t &pan)
{
	// Without the sound's distance rule every sound near the hero is heard at full volume, centred.
	volume = 0;
	pan = 0;
	return LocalPlayer() != nullptr;
}

} // namespace morvellian
