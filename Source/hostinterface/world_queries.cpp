/*
 * Answers the host's questions about tiles, floor items, towners and monsters straight from the
 * level's tables, without changing them. Indices are range-checked first, and a miss comes back as
 * an empty optional, -1 or a default Point. The query object sits in a service slot, so
 * SetHostWorldQueries can put another one in its place.
 */
#include "hostinterface/world_queries.hpp"

#include "floor/floor_items.hpp"

#include <algorithm>
#include <cstdlib>

#include "monsters/monster.hpp"
#include "towners/towners.hpp"

#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<HostWorldQueries> slot;

} // namespace

bool HostWorldQueries::IsPositionFreeForPlayer(const Player & /*player*/, Point tile)
{
	if (!InWorldGrid(tile.x, tile.y))
		return false;
	// Bit 0 of the piece's flags blocks the tile; monsters and other players are not looked at.
	return (GetLevelServices().PieceFlags(PieceMap[tile.x][tile.y]) & 1) == 0;
}

std::optional<Point> HostWorldQueries::FloorItemTile(int index)
{
	if (index < 0 || index >= MaxFloorItems)
		return std::nullopt;
	const Point tile = FloorItems.FloorItemSlots[index].position;
	// The slot's stored position counts only if the lookup at that tile leads back to the same
	// slot, which rules out leftovers in unused slots.
	if (FloorItemSlotAt(tile) != index)
		return std::nullopt;
	return tile;
}

int HostWorldQueries::TownerCount()
{
	return static_cast<int>(Towners.size());
}

Point HostWorldQueries::TownerTile(int index)
{
	return index >= 0 && static_cast<std::size_t>(index) < Towners.size() ? Towners[static_cast<std::size_t>(index)].position : Point {};
}

int HostWorldQueries::TownerAt(Point tile)
{
	// In town the monster map names the towners (a cow on all four of its tiles).
	if (CurrentLevelType != DTYPE_TOWN || !InMonsterMap(tile))
		return -1;
	const int cell = std::abs(MonsterMap[tile.x][tile.y]);
	// Cells hold the index plus one, with 0 for empty, and the sign is ignored: 3 and -3 both mean
	// towner 2.
	return cell != 0 && static_cast<std::size_t>(cell) <= Towners.size() ? cell - 1 : -1;
}

std::optional<Point> HostWorldQueries::LivingMonsterTile(int index)
{
	// A life of one point is 64 in the monsters' fixed point.
	constexpr int32_t LifeOfOnePoint = 64;
	if (index < 0 || static_cast<std::size_t>(index) >= Monsters.size())
		return std::nullopt;
	// A valid table index is not enough: the monster must also be in the active part of the list.
	// The min keeps a too large count from reading past its end.
	for (size_t i = 0; i < std::min(ActiveMonsterCount, ActiveMonsters.size()); ++i) {
		if (ActiveMonsters[i] != static_cast<uint32_t>(index))
			continue;
		const Monster &monster = Monsters[static_cast<std::size_t>(index)];
		if (monster.life < LifeOfOnePoint)
			return std::nullopt;
		return monster.tile();
	}
	return std::nullopt;
}

HostWorldQueries &GetHostWorldQueries()
{
	return slot.Get();
}

HostWorldQueries *SetHostWorldQueries(HostWorldQueries *queries)
{
	return slot.Set(queries);
}

} // namespace morvellian
