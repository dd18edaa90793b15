#pragma once
// Helpers of the level tests: whole-grid fills, a mega tile table whose pieces name their tile, and
// counts over the world grids.
#include <bitset>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "engine/random.hpp"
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

/// What a generated level leaves: its layout, the saved layout, the pieces, the generator's state and
/// the view start.
struct LevelSnapshot {
	std::vector<uint8_t> layout;
	std::vector<uint8_t> saved;
	std::vector<uint16_t> pieces;
	uint32_t state;
	Point view;
	bool operator==(const LevelSnapshot &) const = default;
};

inline LevelSnapshot TakeLevelSnapshot()
{
	LevelSnapshot s;
	s.layout.assign(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid));
	s.saved.assign(&SavedLayoutGrid[0][0], &SavedLayoutGrid[0][0] + sizeof(SavedLayoutGrid));
	s.pieces.assign(&PieceMap[0][0], &PieceMap[0][0] + MapSize * MapSize);
	s.state = GetGameRandomState();
	s.view = LevelViewStart;
	return s;
}

/// The layout cells holding the tile, x outer.
inline std::vector<Point> CellsHolding(uint8_t tile)
{
	std::vector<Point> cells;
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (MegaTileGrid[x][y] == tile)
				cells.push_back({ x, y });
		}
	}
	return cells;
}

/// Whether the layout cells for which `open(x, y)` holds are one region of side-by-side cells (true
/// when there are none).
template <typename Open>
bool CellsAreConnected(Open open)
{
	std::bitset<MegaGridSize * MegaGridSize> cells;
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (open(x, y))
				cells.set(MegaCellBit(x, y));
		}
	}
	std::bitset<MegaGridSize * MegaGridSize> seen;
	std::queue<Point> queue;
	for (int i = 0; i < MegaGridSize * MegaGridSize && queue.empty(); ++i) {
		if (cells.test(i)) {
			queue.push({ i % MegaGridSize, i / MegaGridSize });
			seen.set(i);
		}
	}
	while (!queue.empty()) {
		const Point p = queue.front();
		queue.pop();
		for (const Point d : { Point { 1, 0 }, Point { -1, 0 }, Point { 0, 1 }, Point { 0, -1 } }) {
			const int x = p.x + d.x;
			const int y = p.y + d.y;
			if (InMegaGrid(x, y) && cells.test(MegaCellBit(x, y)) && !seen.test(MegaCellBit(x, y))) {
				seen.set(MegaCellBit(x, y));
				queue.push({ x, y });
			}
		}
	}
	return seen == cells;
}

/// The room plan in FloorPlanCells is one region.
inline bool PlanIsConnected()
{
	return CellsAreConnected([](int x, int y) { return FloorPlanCells.test(MegaCellBit(x, y)); });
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
