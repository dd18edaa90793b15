#pragma once
// The placement snapshot the host draws its placed meshes from: the placed meshes of the current level
// (level_mesh/placements.hpp) with their matrices, bounds and mesh files, the placement files' lighting, and
// the model file of each hero of the frame whose class has one in the HD pack. The record, its arrays and
// its strings are the core's, valid until the next `BuildPlacementSnapshot`.
#include <span>
#include <string>

#include "host_interface/host_api.hpp"

namespace morvellian {

const PlacementSnapshot *BuildPlacementSnapshot(bool running, std::span<const HostEntity> entities);
/// "hd/3d/<class>/<class>.glb" when the HD pack holds it; worked out once per class and run.
const std::string &HeroModelPathForClass(int heroClass);
bool HasHeroModelForClass(int heroClass);

} // namespace morvellian
