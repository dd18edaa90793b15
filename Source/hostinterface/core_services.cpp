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
CoverageMask DrawCoverage;

namespace {

std::vector<HeroSummary> savedHeroes;

constexpr uint32_t SaveSlotCount = 99;

} // namespace

std::vector<HeroSummary> &SavedHeroes()
{
	return savedHeroes;
}

void ForEachSavedHero(const std::function<bool(const HeroSummary &)> &callback)
{
	std::vector<HeroSummary> inOrder = savedHeroes;
	std::stable_sort(inOrder.begin(), inOrder.end(), [](const HeroSummary &a, const HeroSummary &b) { return a.saveNumber < b.saveNumber; });
	for (const HeroSummary &hero : inOrder) {
		if (hero.saveNumber >= SaveSlotCount)
			continue;
		if (!callback(hero))
			return;
	}
}

uint32_t FindFreeSaveSlot()
{
	for (uint32_t slot = 0; slot < SaveSlotCount; ++slot) {
		if (std::none_of(savedHeroes.begin(), savedHeroes.end(), [slot](const HeroSummary &h) { return h.saveNumber == slot; }))
			return slot;
	}
	return SaveSlotCount;
}

bool CreateHero(const HeroSummary &hero)
{
	if (hero.saveNumber >= SaveSlotCount)
		return false;
	std::erase_if(savedHeroes, [&](const HeroSummary &h) { return h.saveNumber == hero.saveNumber; });
	HeroSummary stored = hero;
	stored.hasSaveGame = false;
	savedHeroes.push_back(stored);
	return true;
}

bool HasSavedGame(uint32_t slot)
{
	if (slot >= SaveSlotCount)
		return false;
	return std::any_of(savedHeroes.begin(), savedHeroes.end(), [slot](const HeroSummary &h) { return h.saveNumber == slot && h.hasSaveGame; });
}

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

void HdPresentation(bool /*gameRunning*/)
{
}

} // namespace morvellian
