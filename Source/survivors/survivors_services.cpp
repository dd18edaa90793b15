/*
 * Holds the process-wide Survivors flags and the installed implementations, and forwards to them.
 * Queries work with nothing installed: the HUD falls back to a default record, the weapon line to
 * empty text, and the menu returns at once.
 */
#include "survivors/survivors_services.hpp"

#include <utility>

#include "utils/service_slot.hpp"

namespace morvellian {

bool SurvivorsModeActive = false;
bool SurvivorsSectorMapActive = false;
int64_t SurvivorsSectorOriginX = 0;
int64_t SurvivorsSectorOriginY = 0;

namespace {

ServiceSlot<SurvivorsServices> slot;
// Not owned: nothing here deletes it, so the run must stay alive until it is replaced or set to
// null.
SurvivorsRunServices *installedRun = nullptr;
MainMenuRunner mainMenuRunner = nullptr;

} // namespace

bool IsSurvivorsMode()
{
	return SurvivorsModeActive;
}

// Needs both flags, so a sector flag still set outside a run has no effect and the offsets read 0.
bool HasSurvivorsSectorMap()
{
	return SurvivorsModeActive && SurvivorsSectorMapActive;
}

int64_t SurvivorsSectorOffsetX()
{
	return HasSurvivorsSectorMap() ? SurvivorsSectorOriginX : 0;
}

int64_t SurvivorsSectorOffsetY()
{
	return HasSurvivorsSectorMap() ? SurvivorsSectorOriginY : 0;
}

SurvivorsServices &GetSurvivorsServices()
{
	return slot.Get();
}

SurvivorsServices *SetSurvivorsServices(SurvivorsServices *services)
{
	return slot.Set(services);
}

SurvivorsRunServices *GetSurvivorsRunServices()
{
	return installedRun;
}

SurvivorsRunServices *SetSurvivorsRunServices(SurvivorsRunServices *run)
{
	return std::exchange(installedRun, run);
}

SurvivorsHudInfo FillSurvivorsHud()
{
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	return run != nullptr ? run->FillSurvivorsHud() : SurvivorsHudInfo {};
}

void SetMainMenuRunner(MainMenuRunner runner)
{
	mainMenuRunner = runner;
}

void SurvivorsServices::RunMainMenu()
{
	if (mainMenuRunner != nullptr)
		mainMenuRunner();
}

bool SurvivorsServices::IsSurvivorsMode()
{
	// The qualified name reaches the free function; unqualified, the method would call itself.
	return morvellian::IsSurvivorsMode();
}

std::string FormatSurvivorsWeaponSummary(std::span<const int32_t, SurvivorsWeaponSlots> levels)
{
	// Indexed by weapon id, so the order must match the ranks. Levels 1, 0, 6 followed by zeros
	// give "Ember 1 | Fireball VI*".
	static constexpr std::array<std::string_view, SurvivorsWeaponSlots> ShortNames { "Ember", "Warbow", "Fireball", "Bolts",
		"Storm", "Holy", "Wall", "Flame", "Stars", "Edge" };
	std::string line;
	for (size_t i = 0; i < ShortNames.size(); ++i) {
		if (levels[i] == 0)
			continue;
		if (!line.empty())
			line += " | ";
		line += ShortNames[i];
		line += levels[i] == 6 ? std::string(" VI*") : " " + std::to_string(levels[i]);
	}
	return line;
}

std::string FormatSurvivorsWeaponSummary()
{
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	if (run == nullptr)
		return {};
	// Kept in a local because the span below points into its ranks, of which only the leading
	// weapon entries are passed.
	const SurvivorsDraft draft = run->LocalDraft();
	return FormatSurvivorsWeaponSummary(std::span<const int32_t, SurvivorsWeaponSlots>(draft.ranks.data(), SurvivorsWeaponSlots));
}

} // namespace morvellian
