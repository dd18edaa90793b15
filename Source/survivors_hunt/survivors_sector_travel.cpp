// The legacy sector travel: the party walks to an edge and travels to the neighbouring sector's level,
// whose seed and entry tile follow from the step.
#include "survivors_hunt/survivors_sectors.hpp"

#include <algorithm>

#include "first_person/first_person_services.hpp"
#include "player_actions/level_changes.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/sector_window.hpp"

namespace morvellian {

using namespace sector_window;

namespace {

bool IsAsyncCoopGame()
{
	return IsCooperative() && IsAsyncNetActive();
}

} // namespace

// True means that the request was handled, which includes a built window, where nothing needs
// doing, and a guest who only gets the message. The journey itself is decided by TryPartyTravel.
bool RequestPartyTravel()
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (!SurvivorsModeActive || IsSurvivorsCampMode() || run.runOver || run.travelPending || GetFirstPersonServices().IsGameMenuOpen())
		return false;
	if (Sectors.built)
		return true;
	if (IsAsyncNetActive() && !IsWorldAuthority()) {
		Message("The party leader chooses when to travel.");
		return true;
	}
	run.travelRequested = true;
	return true;
}

bool TryPartyTravel()
{
	SurvivorsRun &run = GetSurvivorsRun();
	if (!run.travelRequested)
		return false;
	// Cleared before the checks, so one request gives one attempt and a refused party has to ask
	// again.
	run.travelRequested = false;
	// The wait is three seconds after arrival: at a tick rate of 20, an arrival at tick 100 allows
	// travel from tick 160.
	if (run.guardianDue || run.actBoss >= 0 || run.travelPending || GetFirstPersonServices().IsGameMenuOpen()
	    || run.runTick < run.arrivalTick + 3 * run.tickRate) {
		Message("Cannot travel yet. Defeat the guardian or wait after arriving.");
		return false;
	}
	// Each edge stays true only while every counted hunter is near it. With nobody counted all
	// four would stay true, which is why counted is checked after the loop.
	bool west = true;
	bool east = true;
	bool north = true;
	bool south = true;
	uint32_t counted = 0;
	for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
		const Player *player = GetSurvivorsHunterPlayer(slot);
		if (!run.hunters[slot].inRun || player == nullptr || !IsSurvivorsHunterHere(slot))
			continue;
		// Outside town, hunters this low on hit points are not counted, so a fallen one cannot
		// hold the party back.
		if (CurrentLevelType != DTYPE_TOWN && player->_pHitPoints <= 63)
			continue;
		if (run.hunters[slot].draftOpen) {
			Message("Wait for every hunter to finish choosing a gift.");
			return false;
		}
		const WorldTilePosition tile = player->position.tile;
		west = west && tile.x < 43;
		east = east && tile.x > 69;
		north = north && tile.y < 37;
		south = south && tile.y > 75;
		++counted;
	}
	if (counted == 0)
		return false;
	if (IsAsyncCoopGame() && !GetSurvivorsServices().SurvivorsAuthorityGate())
		return false;
	int32_t x = run.sectorX;
	int32_t y = run.sectorY;
	// In a corner two edges hold at once, and west or east wins over north or south: a party at
	// (42, 36) travels west.
	if (west) {
		--x;
	} else if (east) {
		++x;
	} else if (north) {
		--y;
	} else if (south) {
		++y;
	} else {
		Message(IsAsyncCoopGame() ? "Gather all living hunters at the same edge to travel." : "Move near an edge to travel.");
		return false;
	}
	// The limits are checked before the run is changed, so a refusal leaves it as it was. The
	// sequence must not wrap from its highest value to 0.
	if (x < -32767 || x > 32767 || y < -32767 || y > 32767 || run.levelSequence == UINT32_MAX)
		return false;
	// Souls left behind are not shared out: one worth 5 gives 5 to each hunter in the run. A
	// negative value counts as 0.
	for (const SoulDrop &soul : run.souls) {
		for (SurvivorsHunter &hunter : run.hunters) {
			if (hunter.inRun)
				hunter.soulExperience += static_cast<uint32_t>(std::max(soul.value, 0));
		}
	}
	run.souls.clear();
	// The step must be taken before the sector is overwritten; the arrival side follows from it.
	run.lastStepX = x - run.sectorX;
	run.lastStepY = y - run.sectorY;
	run.sectorX = x;
	run.sectorY = y;
	run.levelSequence += 1;
	run.travelPending = true;
	run.sectorArrivalPending = true;
	run.soulReaper = -1;
	// The clients are to learn of this travel reliably, as of the act's first one.
	ForgetReliableCoopTransition();
	const uint8_t level = HuntActDungeonLevel(run.act);
	if (Player *hero = LocalPlayer(); hero != nullptr) {
		// Neighbouring sectors reuse the same dungeon level number, so its visited mark is
		// cleared. The check keeps the index inside the array.
		if (level < NumLevels)
			hero->_pVisitedLevels[level] = false;
		ClearPlayerWalkPathAndAction(*hero);
		StartNewLvl(*hero, LevelChangeEvent::NextLevel, level);
	}
	return true;
}

uint32_t MixSectorLevelSeed(uint32_t seed)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	// The starting sector (0, 0) keeps the seed it was given.
	if (!SurvivorsModeActive || (run.sectorX == 0 && run.sectorY == 0))
		return seed;
	// Each coordinate has its own factor, so (1, 0) and (0, 1) lead to different seeds. The casts
	// let negative coordinates wrap in a defined way.
	uint32_t x = seed ^ (run.act * 0xC2B2AE35U) ^ (static_cast<uint32_t>(run.sectorX) * 0x9E3779B9U) ^ (static_cast<uint32_t>(run.sectorY) * 0x85EBCA6BU);
	x ^= x >> 16;
	x *= 0x7FEB352DU;
	x ^= x >> 15;
	x *= 0x846CA68BU;
	x ^= x >> 16;
	return x;
}

// The party enters on the side opposite to its step: a step north arrives at row 32, a step south
// at row 7.
Point FindSectorArrivalCell(const bool (&mask)[40][40], int32_t stepX, int32_t stepY)
{
	Point cell { 20, 20 };
	if (stepX == 0) {
		cell.y = stepY == 0 ? 20 : stepY < 0 ? 32
		                                     : 7;
		return cell;
	}
	int highestLow = 0;
	int lowestHigh = 39;
	// Five rows around the middle are compared and the tightest bounds kept, so the cell is open
	// in all five. If their first open cells lie at 5 and 9, the arrival is at 9 + 3 = 12. Each
	// row needs an open cell, or the result leaves the grid.
	for (int b = 18; b <= 22; ++b) {
		int low = 40;
		int high = -1;
		for (int a = 0; a < 40; ++a) {
			if (mask[a][b]) {
				low = std::min(low, a);
				high = std::max(high, a);
			}
		}
		highestLow = std::max(highestLow, low);
		lowestHigh = std::min(lowestHigh, high);
	}
	cell.x = stepX < 0 ? lowestHigh - 3 : highestLow + 3;
	return cell;
}

Point PickSectorArrivalTile(Point position, uint32_t seed)
{
	const SurvivorsRun &run = GetSurvivorsRun();
	if (!SurvivorsModeActive || !run.sectorArrivalPending)
		return position;
	bool mask[40][40] {};
	uint32_t s = seed;
	// Six bands cover rows 3 to 36 without a gap. Each draws twice from the running seed, for a
	// first column of 3 to 11 and a last one of 28 to 36.
	for (int k = 0; k < 6; ++k) {
		const int i = 34 * k;
		const uint32_t a1 = s * 1664525U + 1013904223U;
		const uint32_t a2 = a1 * 1664525U + 1013904223U;
		s = a2;
		const uint32_t first = 3 + ((a1 ^ (a1 >> 16)) % 9);
		const uint32_t last = 28 + ((a2 ^ (a2 >> 16)) % 9);
		for (uint32_t a = first; a <= last; ++a) {
			for (int b = i / 6 + 3; b <= (i + 34) / 6 + 2; ++b)
				mask[a][b] = true;
		}
	}
	const Point cell = FindSectorArrivalCell(mask, run.lastStepX, run.lastStepY);
	// A cell covers two tiles after a border of 16: cell (20, 20) becomes tile (56, 56).
	return { 2 * cell.x + 16, 2 * cell.y + 16 };
}

} // namespace morvellian
