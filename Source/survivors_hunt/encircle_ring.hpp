#pragma once
// The encircling ring: a closed ring of monsters placed just outside the visible part of the map around a
// hunter, held for 14 seconds walking toward the spot where the hunter stood, then given back their own
// behaviour. The Survivors hunt decides when, around whom, of which type and how many.
#include <cstdint>
#include <functional>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Monster;
struct Player;

struct EncircleRingRequest {
	const Player *target = nullptr;
	uint32_t monsterType = 0; ///< slot of the level's monster types
	uint32_t count = 0;
	double phase = 0; ///< in [0, 1)
	uint32_t now = 0;
	uint32_t ticksPerSecond = 20;
	std::function<void(Monster &)> onSpawn;
};

struct HeldRingMonster {
	uint32_t monsterIndex = 0;
	uint8_t savedAi = 0;
	uint32_t releaseTick = 0;
};

/// The tile offset of ring point i of n, rotated by the phase, for a view of the half extents in pixels.
[[nodiscard]] Point ComputeRingOffset(uint32_t i, uint32_t n, double phase, int halfWidth, int halfHeight);
/// At most one tile per ring point, none closer than 6 tiles to the centre, each accepted by the test.
[[nodiscard]] std::vector<Point> CollectRingTiles(Point centre, uint32_t count, double phase, int halfWidth, int halfHeight, const std::function<bool(Point)> &usable);
[[nodiscard]] bool IsRingTileUsable(Point tile);
/// Spawns the ring; returns how many monsters were placed.
uint32_t SpawnEncircleRing(const EncircleRingRequest &request);
void UpdateEncircleRing(uint32_t now);
void ClearEncircleRing();
[[nodiscard]] const std::vector<HeldRingMonster> &HeldRingMonsters();

} // namespace morvellian
