/*
 * Keeps the installed services as a plain pointer that is not owned here, so the installer must
 * keep them alive until they are replaced.
 */
#include "render3d/level_mesh_services.hpp"

namespace morvellian {

namespace {

LevelMeshServices leastServices;
LevelMeshServices *installed = nullptr;

} // namespace

LevelMeshServices &GetLevelMeshServices()
{
	return installed != nullptr ? *installed : leastServices;
}

LevelMeshServices *SetLevelMeshServices(LevelMeshServices *services)
{
	LevelMeshServices *previous = installed;
	installed = services;
	return previous;
}

} // namespace morvellian
