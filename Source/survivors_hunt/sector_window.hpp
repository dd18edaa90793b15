#pragma once
// What the sector window's files share: the sector record, the window's tile tests, the players on the
// level, and the window shift's steps for missiles and objects.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "engine/lifecycle.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "text/ui_flags.hpp"
#include "view/lighting.hpp"

namespace morvellian::sector_window {

extern SurvivorsSectorState Sectors;

inline constexpr int Window = MapSize;

inline void Message(const char *text)
{
	AddPlayerMessageTimed(text, UiFlags::ColorWhitegold);
}

inline bool IsCooperative()
{
	return MultiplayerFlag;
}

inline bool InWindow(int64_t x, int64_t y)
{
	return x >= 0 && x < Window && y >= 0 && y < Window;
}

inline bool TileFits(WorldTilePosition tile, int sx, int sy)
{
	return InWindow(tile.x - sx, tile.y - sy);
}

inline void MoveTile(WorldTilePosition &tile, int sx, int sy)
{
	tile = { static_cast<uint8_t>(tile.x - sx), static_cast<uint8_t>(tile.y - sy) };
}

inline bool IsZero(WorldTilePosition tile)
{
	return tile.x == 0 && tile.y == 0;
}

/// Takes the light of a thing being parked off the level, keeping its radius and offset in the parked
/// record so that it is lit again on its return.
template <typename Parked, typename LightId>
void ParkLight(LightId &lightId, Parked &parked)
{
	if (lightId < 0 || lightId >= MaxLights)
		return;
	const Light &light = Lights[lightId];
	parked.hasLight = true;
	parked.lightRadius = light.radius;
	parked.lightOffset = { light.offsetX, light.offsetY };
	RemoveLight(lightId);
	lightId = -1;
}

inline int64_t OriginX()
{
	return Sectors.tiling.originX;
}

inline int64_t OriginY()
{
	return Sectors.tiling.originY;
}

/// The difference between two origins, when it lies within the window size on both axes.
inline std::optional<Point> OriginDifference(int64_t fromX, int64_t fromY)
{
	const int64_t dx = static_cast<int64_t>(static_cast<uint64_t>(OriginX()) - static_cast<uint64_t>(fromX));
	const int64_t dy = static_cast<int64_t>(static_cast<uint64_t>(OriginY()) - static_cast<uint64_t>(fromY));
	if (dx < -Window || dx > Window || dy < -Window || dy > Window)
		return std::nullopt;
	return Point { static_cast<int>(dx), static_cast<int>(dy) };
}

/// The window tile of a world tile, when the window covers it.
inline std::optional<Point> WindowTileOf(int64_t x, int64_t y)
{
	const int64_t wx = static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(OriginX()));
	const int64_t wy = static_cast<int64_t>(static_cast<uint64_t>(y) - static_cast<uint64_t>(OriginY()));
	if (!InWindow(wx, wy))
		return std::nullopt;
	return Point { static_cast<int>(wx), static_cast<int>(wy) };
}

inline bool IsPlayerHere(const Player &player)
{
	return player._pActive && player.plrlevel == CurrentLevel && player._pOnSetLevel == OnSetLevel;
}

inline bool IsAliveHere(const Player &player)
{
	return IsPlayerHere(player) && (CurrentLevelType == DTYPE_TOWN || player._pHitPoints >= 64);
}

/// The players on the level: the local hero first, then the other active ones.
template <typename Fn>
void ForEachPlayerHere(Fn &&fn)
{
	Player *local = LocalPlayer();
	if (local != nullptr)
		fn(*local);
	for (Player &player : PlayerTable) {
		if (&player != local && IsPlayerHere(player))
			fn(player);
	}
}

/// Clears the queued action of every player whose action is one of the kinds and names the target.
inline void ClearActionsTargeting(std::initializer_list<int> actions, int target)
{
	ForEachPlayerHere([&](Player &player) {
		if (player._pDestParam1 == target && std::find(actions.begin(), actions.end(), player._pDestAction) != actions.end())
			ClearPlayerWalkPathAndAction(player);
	});
}

/// Moves the missiles that stay inside the shifted window and parks the others.
void ShiftOrParkMissiles(int sx, int sy);
/// Moves the objects that stay inside the shifted window and parks the others.
void ShiftOrParkObjects(int sx, int sy);

} // namespace morvellian::sector_window
