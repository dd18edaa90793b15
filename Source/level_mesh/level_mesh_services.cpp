/*
 * Routes callers to the installed services or the built-in ones, and implements the defaults that
 * mix door states into a hash and forward placement queries.
 */
#include "level_mesh/level_mesh_services.hpp"

#include "level_mesh/level_mesh.hpp"
#include "level_mesh/placements.hpp"

namespace morvellian {

namespace {

LevelMeshServices leastServices;
LevelMeshServices *installed = nullptr;

} // namespace

uint64_t LevelMeshServices::MixDoorStates(uint64_t h)
{
	// The mixing depends on order, so the same doors listed differently give another hash.
	for (const LevelObject &object : ActiveObjects())
		h = MixDoorState(h, object.index, object.type, object.state);
	return h;
}

bool LevelMeshServices::RefreshPlacementsForLevelType()
{
	return render3d::UpdatePlacements();
}

void LevelMeshServices::ResolveLevelPlacements()
{
	// The namespace qualifier is essential: unqualified, the name finds this method and recurses.
	render3d::ResolveLevelPlacements();
}

bool LevelMeshServices::IsTileHiddenByPlacement(int x, int y)
{
	return render3d::IsTileHiddenByPlacement(x, y);
}

bool LevelMeshServices::IsArchHiddenByPlacement(int x, int y)
{
	return render3d::IsArchHiddenByPlacement(x, y);
}

bool LevelMeshServices::IsObjectHiddenByPlacement(int object)
{
	return render3d::IsObjectHiddenByPlacement(object);
}

LevelMeshServices &GetLevelMeshServices()
{
	return installed != nullptr ? *installed : leastServices;
}

LevelMeshServices *SetLevelMeshServices(LevelMeshServices *services)
{
	// The pointer is not owned; passing the returned value back restores the former state, null
	// included.
	LevelMeshServices *previous = installed;
	installed = services;
	return previous;
}

} // namespace morvellian
