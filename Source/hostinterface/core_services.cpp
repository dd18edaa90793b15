#include "hostinterface/core_services.hpp"

#include <algorithm>
#include <cstring>

#include "engine/assets.hpp"
#include "utils/log.hpp"

namespace morvellian {

GameLoopState GameLoop;
std::vector<MonsterData> MonstersData;
CurrentSaveSlotState CurrentSaveSlot;
bool SoundEffectsEnabled = true;
bool MessageBuffering = false;
CoverageMask DrawCoverage;

namespace {

std::optional<LevelChangeRequest> lastLevelChange;
std::vector<HeroSummary> savedHeroes;
std::vector<EffectRecord> effectTable;

constexpr uint32_t SaveSlotCount = 99;

} // namespace

void StartNewLvl(Player & /*player*/, int32_t kind, int32_t level)
{
	lastLevelChange = LevelChangeRequest { kind, level };
}

std::optional<LevelChangeRequest> LastLevelChangeRequest()
{
	return lastLevelChange;
}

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

std::vector<EffectRecord> &EffectTable()
{
	return effectTable;
}

const EffectRecord *GetEffectRecord(int32_t id)
{
	if (id < 0 || static_cast<size_t>(id) >= effectTable.size())
		return nullptr;
	return &effectTable[static_cast<size_t>(id)];
}

const char *GetMusicTrackFile(uint32_t track)
{
	static constexpr const char *Tracks[8] = {
		"music\\dtowne.wav",
		"music\\dlvla.wav",
		"music\\dlvlb.wav",
		"music\\dlvlc.wav",
		"music\\dlvld.wav",
		"music\\dlvlf.wav",
		"music\\dlvle.wav",
		"music\\dintro.wav",
	};
	return track < 8 ? Tracks[track] : nullptr;
}

std::string PreferMp3SoundFile(std::string_view path)
{
	const size_t dot = path.rfind('.');
	if (dot == std::string_view::npos)
		return std::string(path);
	std::string mp3 = std::string(path.substr(0, dot + 1)) + "mp3";
	if (OpenAssetFile(mp3).found())
		return mp3;
	return std::string(path);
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
