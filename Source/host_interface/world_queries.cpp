/*
 * Answers what stands on a tile and where a given monster, object, towner or floor item stands,
 * read straight from the level's tables and per-tile maps. Index queries check the range, then
 * that the record is really in play, before giving its tile. Tile queries go the other way and
 * give an index, or -1 for none. Callers reach them through the slot at the end, where another
 * implementation can be installed.
 */
#include "host_interface/world_queries.hpp"

#include "floor/floor_items.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "towners/towners.hpp"

#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "utils/service_slot.hpp"
#include "host_interface/world_record_services.hpp"

namespace morvellian {

namespace {

ServiceSlot<HostWorldQueries> slot;

} // namespace

std::optional<Point> HostWorldQueries::LivingMonsterTile(int index)
{
	if (index < 0 || index >= MaxMonsters)
		return std::nullopt;
	// The count is capped at the array's size because `first` must not be asked for more elements
	// than the span has.
	const auto live = std::span(ActiveMonsters).first(std::min(ActiveMonsterCount, ActiveMonsters.size()));
	if (std::find(live.begin(), live.end(), static_cast<uint32_t>(index)) == live.end())
		return std::nullopt;
	const MonsterRecord &monster = Monsters[index];
	// Life is held in 64ths of a point, so 64 passes as one point while 63 shifts down to 0 and
	// counts as dead.
	if ((monster.life >> 6) <= 0)
		return std::nullopt;
	return monster.tile();
}

std::optional<Point> HostWorldQueries::SelectableObjectTile(int index)
{
	if (index < 0 || index >= MaxObjects)
		return std::nullopt;
	const auto live = std::span(ActiveObjects).first(static_cast<size_t>(std::clamp(ActiveObjectCount, 0, MaxObjects)));
	if (std::find(live.begin(), live.end(), index) == live.end())
		return std::nullopt;
	const ObjectRecord &object = Objects[index];
	if (object.selectionRegion == 0)
		return std::nullopt;
	return object.position;
}

int HostWorldQueries::FindObjectAtTile(Point tile)
{
	if (!InObjectMap(tile))
		return -1;
	// A cell holds the object's index plus one, and its sign is dropped: 5 and -5 both name object
	// 4, and 0 means empty.
	const int cell = std::abs(ObjectMap[tile.x][tile.y]);
	if (cell == 0)
		return -1;
	return SelectableObjectTile(cell - 1) ? cell - 1 : -1;
}

bool HostWorldQueries::IsPositionFreeForPlayer(const Player & /*player*/, Point tile)
{
	if (!InWorldGrid(tile.x, tile.y))
		return false;
	return (GetLevelServices().PieceFlags(PieceMap[tile.x][tile.y]) & 1) == 0;
}

std::optional<Point> HostWorldQueries::FloorItemTile(int index)
{
	if (index < 0 || index >= MaxFloorItems)
		return std::nullopt;
	const Point tile = FloorItems.FloorItemSlots[index].position;
	// The slot's stored position counts only if the lookup at that tile leads back to the same
	// slot.
	if (FloorItemSlotAt(tile) != index)
		return std::nullopt;
	return tile;
}

int HostWorldQueries::TargetableMonsterAt(Point tile)
{
	const MonsterRecord *monster = FindMonsterAtTile(tile);
	return monster != nullptr && IsTargetableMonster(*monster) ? static_cast<int>(MonsterIndexOf(*monster)) : -1;
}

int HostWorldQueries::FloorItemAt(Point tile)
{
	return FloorItemSlotAt(tile);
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
	// Cells are index plus one here too: with three towners, cell 3 gives towner 2 and cell 4
	// gives -1.
	return cell != 0 && static_cast<std::size_t>(cell) <= Towners.size() ? cell - 1 : -1;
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
