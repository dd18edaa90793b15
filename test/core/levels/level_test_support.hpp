#pragma once
// Helpers of the level tests: whole-grid fills, a mega tile table whose pieces name their tile, and
// counts over the world grids.
#include <cstdint>
#include <string>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"

namespace morvellian {

inline void FillLayout(uint8_t tile)
{
	for (auto &column : MegaTileGrid) {
		for (uint8_t &cell : column)
			cell = tile;
	}
	ProtectedMegaTiles.reset();
}

/// Piece k (0 top-left ... 3 bottom-right) of mega tile t in InstallSequentialMegaTiles' table.
constexpr uint16_t PieceOf(int tile, int k)
{
	return static_cast<uint16_t>(tile * 4 + k);
}

/// A table of `count` mega tiles, tile t holding the pieces PieceOf(t, 0..3).
inline void InstallSequentialMegaTiles(int count)
{
	MegaTileTable.assign(count, {});
	for (int t = 1; t <= count; ++t) {
		for (int k = 0; k < 4; ++k)
			MegaTileTable[t - 1].pieces[k] = PieceOf(t, k);
	}
}

inline int CountTilesWithFlag(uint8_t flag)
{
	int count = 0;
	for (const auto &column : DungeonFlagMap) {
		for (const uint8_t cell : column)
			count += (cell & flag) != 0 ? 1 : 0;
	}
	return count;
}

/// Sets the level, clears its attempt record and generates it.
inline void GenerateTestLevel(int level, int8_t type, uint32_t seed, uint8_t entry)
{
	CurrentLevel = static_cast<uint8_t>(level);
	CurrentLevelType = type;
	GenerateLevelLayout(seed, entry);
}

/// Puts the level globals, the mega tile table and the attempt records back as a test found them.
inline void ResetGeneratedLevel()
{
	MegaTileTable.clear();
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	for (auto &record : LayoutAttemptSeeds)
		record = {};
}

/// Runs the call and returns the message of the fatal error it ends with, or "(no fatal error)". The exit
/// path throws instead of ending the process, and the logged message is captured.
template <typename Call>
std::string FatalMessageOf(Call &&call)
{
	struct Exited { };
	static std::string logged;
	logged.clear();
	SDL_LogOutputFunction previousOutput = nullptr;
	void *previousData = nullptr;
	SDL_LogGetOutputFunction(&previousOutput, &previousData);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) { logged += message; }, nullptr);
	const ExitHandler previousExit = SetExitHandler([](int) { throw Exited {}; });
	std::string result = "(no fatal error)";
	try {
		call();
	} catch (const Exited &) {
		result = logged;
	}
	SetExitHandler(previousExit);
	SDL_LogSetOutputFunction(previousOutput, previousData);
	return result;
}

} // namespace morvellian
