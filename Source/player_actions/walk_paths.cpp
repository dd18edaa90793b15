/*
 * Decides which tiles a player may occupy and builds, straightens and follows up walk paths on
 * that basis. IsPositionFreeForPlayer is the common test behind path search, straightening, single
 * steps and placement, so a change to it alters all four. Paths are step codes starting from the
 * future tile, and readers stop at the first code outside 1 to 8. The later functions keep lights,
 * vision and the view in line with the player's tile.
 */
#include "player_actions/walk_paths.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "engine/movement_geometry.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/tile_tests.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/world_services.hpp"
#include "players/player_graphics.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"

namespace morvellian {

namespace {

constexpr int MapLimit = 112;

/// Tile steps of the step codes 1..8.
constexpr std::array<Point, 9> StepOffsets { { { 0, 0 }, { 0, -1 }, { -1, 0 }, { 1, 0 }, { 0, 1 }, { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } } };
// Shares its index with StepOffsets, so both tables must keep the same order: code 5 moves (-1,
// -1) and faces North.
constexpr std::array<Direction, 9> StepDirections { Direction::NoDirection, Direction::NorthEast, Direction::NorthWest,
	Direction::SouthEast, Direction::SouthWest, Direction::North, Direction::East, Direction::South, Direction::West };

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

bool InMap(Point tile)
{
	return tile.x >= 0 && tile.x < MapLimit && tile.y >= 0 && tile.y < MapLimit;
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

bool PathStepAllowed(const Player &player, Point from, Point to)
{
	return IsStepClearOfCorners(from, to) && IsPositionFreeForPlayer(player, to);
}

// The start tile is included, so a path of n steps gives n + 1 tiles.
std::vector<Point> PathTiles(Point start, const int8_t *path, int maxSteps)
{
	std::vector<Point> tiles { start };
	for (int i = 0; i < maxSteps && path[i] >= 1 && path[i] <= 8; ++i)
		tiles.push_back(Add(tiles.back(), StepOffsets[path[i]]));
	return tiles;
}

/// The line's tiles after `from` up to `to`, when every one is free and every step passes; none otherwise.
std::optional<std::vector<Point>> StraightLine(const Player &player, Point from, Point to)
{
	// One step covers at most one tile on each axis, so the longer axis sets the count: (10, 10)
	// to (14, 12) takes 4 steps.
	const int n = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
	std::vector<Point> line;
	Point previous = from;
	for (int j = 1; j <= n; ++j) {
		const Point next = PointAlongLine(from, to, j);
		if (!PathStepAllowed(player, previous, next))
			return std::nullopt;
		line.push_back(next);
		previous = next;
	}
	return line;
}

} // namespace

Direction WalkStepDirection(int8_t stepCode)
{
	return stepCode >= 1 && stepCode <= 8 ? StepDirections[stepCode] : Direction::NoDirection;
}

bool IsPositionFreeForPlayer(const Player &player, Point tile)
{
	// The map test comes first because the tile indexes the player and monster maps below.
	if (!InMap(tile) || !IsTileWalkable(tile, false))
		return false;
	const int8_t playerCell = PlayerMap[tile.x][tile.y];
	if (playerCell != 0) {
		// The cell holds the player's index plus one, with either sign: 3 and -3 both mean index
		// 2. The player's own cell never blocks it.
		const size_t other = static_cast<size_t>(std::abs(playerCell) - 1);
		if (other != PlayerIndexOf(player) && other < PlayerTable.size() && (InTown() || PlayerTable[other]._pHitPoints >= 64))
			return false;
	}
	const int16_t monsterCell = MonsterMap[tile.x][tile.y];
	if (monsterCell == 0)
		return true;
	// In the town any occupied cell blocks, and a negative one blocks everywhere. Only a positive
	// cell is turned into an index into Monsters, where less than 64 life leaves the tile free.
	if (InTown() || monsterCell < 0)
		return false;
	return Monsters[monsterCell - 1].life < 64;
}

bool CanPlayerStepInDirection(const Player &player, Direction direction)
{
	const Point tile = TileOf(player);
	const Point target = Add(tile, DirectionOffset(static_cast<int>(direction)));
	if (target.x < 0 || !IsPositionFreeForPlayer(player, target))
		return false;
	// An East step goes (+1, -1) and passes the tile at (+1, 0); the West step below likewise
	// passes (0, +1).
	if (direction == Direction::East && IsTileSolid(Add(tile, { 1, 0 })))
		return false;
	if (direction == Direction::West && IsTileSolid(Add(tile, { 0, 1 })))
		return false;
	return true;
}

void ClearPlayerWalkPathAndAction(Player &player)
{
	ClearPlayerWalkPath(player);
	SetDestAction(player, DestAction::None);
}

int MakePlayerWalkPath(Player &player, Point target, bool endspace)
{
	// GetPlayerPathDestination walks the codes from this same tile, so the two must agree on the
	// starting point.
	const Point start { player.position.future.x, player.position.future.y };
	if (start == target)
		return 0;
	int8_t path[MaxPathLength];
	int steps = FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
	    [&](Point tile) { return IsPositionFreeForPlayer(player, tile); }, start, target, path, MaxPathLength);
	if (steps == 0)
		return 0;
	// A target one step away then leaves 0 steps: the stored path is emptied and 0 returned,
	// whereas a failed search returns 0 with the old path intact.
	if (!endspace)
		--steps;
	// Filling the rest with -1 ends the path; without it, codes of a longer earlier path would be
	// walked after the new ones.
	std::fill(std::copy_n(path, steps, player._pWalkPath), std::end(player._pWalkPath), static_cast<int8_t>(-1));
	if (IsSmoothMovementActive())
		StraightenWalkPath(player, start, player._pWalkPath);
	return steps;
}

Point GetPlayerPathDestination(const Player &player)
{
	Point tile { player.position.future.x, player.position.future.y };
	for (const int8_t step : player._pWalkPath) {
		if (step < 1 || step > 8)
			break;
		tile = Add(tile, StepOffsets[step]);
	}
	return tile;
}

void StraightenWalkPath(const Player &player, Point start, int8_t (&path)[MaxPathLength])
{
	std::vector<Point> tiles = PathTiles(start, path, MaxPathLength);
	// Fewer than three tiles means at most one step, which has nothing to straighten.
	if (tiles.size() < 3)
		return;
	for (size_t current = 0; current + 1 < tiles.size();) {
		size_t reached = current + 1;
		std::vector<Point> replacement { tiles[reached] };
		// Tries the farthest tile first, so the longest clear line wins. If none is clear, the
		// next tile is kept as it was and the search moves on from there.
		for (size_t candidate = tiles.size() - 1; candidate > current + 1; --candidate) {
			if (std::optional<std::vector<Point>> line = StraightLine(player, tiles[current], tiles[candidate])) {
				reached = candidate;
				replacement = std::move(*line);
				break;
			}
		}
		std::vector<Point> rebuilt(tiles.begin(), tiles.begin() + static_cast<std::ptrdiff_t>(current) + 1);
		rebuilt.insert(rebuilt.end(), replacement.begin(), replacement.end());
		rebuilt.insert(rebuilt.end(), tiles.begin() + static_cast<std::ptrdiff_t>(reached) + 1, tiles.end());
		// Moves to the tile where the replacement joins the old path. If a clear line of 4 steps
		// replaced the start of the path, the next search begins at tile 4.
		current += replacement.size();
		tiles = std::move(rebuilt);
	}
	// A line never takes more steps than the stretch it replaces, so the result fits the array but
	// may be shorter, and the old tail has to be cleared.
	std::fill(std::begin(path), std::end(path), static_cast<int8_t>(-1));
	for (size_t i = 1; i < tiles.size() && i <= MaxPathLength; ++i)
		path[i - 1] = GetPathStepCode(tiles[i - 1], tiles[i]);
}

void PlacePlayerOnFreeTile(Player &player)
{
	if (!IsPlayerOnActiveLevel(player))
		return;
	const Point tile = TileOf(player);
	static constexpr std::array<Point, 8> Nearby { { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 2, 0 }, { 0, 2 }, { 1, 2 }, { 2, 1 } } };
	std::optional<Point> chosen;
	for (const Point offset : Nearby) {
		if (IsPositionFreeForPlayer(player, Add(tile, offset))) {
			chosen = Add(tile, offset);
			break;
		}
	}
	// Unlike the nearby tiles, those found by this wider search must also not be portal tiles.
	if (!chosen) {
		ActionWorldServices &world = GetActionWorldServices();
		chosen = FindTileByCrawl(
		    [&](Point candidate) { return InMap(candidate) && IsPositionFreeForPlayer(player, candidate) && !world.IsPortalTile(candidate); }, tile,
		    1, 50);
	}
	const Point target = chosen.value_or(Point { 0, 0 });
	// Tile and future tile are set together, since path searches start from the future one.
	// Coordinates stay below 112 and so fit in a byte.
	player.position.tile = player.position.future = { static_cast<uint8_t>(target.x), static_cast<uint8_t>(target.y) };
	SetPlayerMapCell(player, target, false);
	ActorPositionClearOffsets(player.position);
	if (&player == LocalPlayer())
		ViewPosition = target;
}

void PlacePlayerOnLevelEntry(Player &player)
{
	SetPlayerAnimationFrames(player);
	// Read before the placement, which may overwrite the player's tile.
	const Point entered = TileOf(player);
	PlacePlayerOnFreeTile(player);
	// The entry started the player's vision where it entered; moved to a free tile, the player takes its
	// vision along, so that the next vision pass (the level entry's own) marks what it sees from there.
	if (TileOf(player) != entered && IsPlayerOnActiveLevel(player))
		ChangeVisionPosition(PlayerIndexOf(player), TileOf(player));
	if (&player != LocalPlayer())
		player._pLightId = NoLight;
}

void UpdateWalkLightOffset(Player &player)
{
	if (player._pLightId == NoLight)
		return;
	const auto direction = static_cast<Direction>(player._pDir);
	if (!IsSmoothMovementActive()) {
		// The combination turns the velocity into offsets along the tile axes: (32, 16) gives (64
		// / 8, 0 / 8) = (8, 0).
		const Displacement velocity = player.position.GetWalkVelocityShifted4(direction, player._pAnimInfo);
		ChangeLightOffset(player._pLightId, { (velocity.x + 2 * velocity.y) / 8, (2 * velocity.y - velocity.x) / 8 });
		return;
	}
	const Displacement offset = player.position.GetWalkOffsetShifted4(IsPlayerWalking(player), direction, player._pAnimInfo);
	Point tile = TileOf(player);
	Displacement normalised = offset;
	// Eight units make one tile, so whole tiles move from the offset to the coordinate until the
	// offset lies within -7 to 7. An offset of 19 at coordinate 50 becomes 3 at 52.
	auto fold = [](int32_t &value, int &coordinate) {
		while (value > 7) {
			value -= 8;
			++coordinate;
		}
		while (value < -7) {
			value += 8;
			--coordinate;
		}
	};
	fold(normalised.x, tile.x);
	fold(normalised.y, tile.y);
	ChangeLightOffset(player._pLightId, normalised);
	// The light changes tile only when the folded tile differs from its present one, and never in
	// the town.
	if (!InTown() && player._pLightId >= 0 && player._pLightId < MaxLights && Lights[player._pLightId].tile != ToTile(tile))
		ChangeLightPosition(player._pLightId, tile);
}

// The mode is read through IsSmoothMovementActive, so the option must already be in force when
// this is called.
void ApplySmoothMovementOption(bool enabled)
{
	(void)enabled;
	if (MultiplayerFlag)
		return;
	for (Player &player : PlayerTable) {
		ActorPositionClearOffsets(player.position);
		if (IsPlayerWalking(player) && IsPlayerOnActiveLevel(player)) {
			player._pTempDir = player._pDir;
			SyncPlayerSprites(player);
		}
		if (player._pLightId == NoLight)
			continue;
		// Smooth walking may have left the light on a folded neighbour tile, so it returns to the
		// player's own tile before the offset is worked out anew.
		if (!InTown())
			ChangeLightPosition(player._pLightId, TileOf(player));
		if (IsSmoothMovementActive() || IsPlayerWalking(player))
			UpdateWalkLightOffset(player);
		else
			ChangeLightOffset(player._pLightId, {});
	}
	ApplySmoothMovementToMonsters();
}

void SyncPlayerOldPosition(Player &player)
{
	player.position.old = player.position.tile;
}

void SetViewToLocalPlayer()
{
	if (const Player *local = LocalPlayer(); local != nullptr)
		ViewPosition = TileOf(*local);
}

} // namespace morvellian
