#include "hostinterface/world_queries.hpp"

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
	return (GetLevelServices().PieceFlags(PieceMap[tile.x][tile.y]) & 1) == 0;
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
