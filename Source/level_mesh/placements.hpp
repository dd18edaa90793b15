#pragma once
// The 3D placements of the current level. For the level type the player is on, up to three placement
// files of the HD pack (hd/3d/placements/, hd/3d/free/placements/, hd/3d/hd/placements/ + town.ini,
// cathedral.ini, ...) are read, parsed and merged in that order; their mesh files are loaded once per
// pin into a cache; and the instances and rules are resolved against the level into placed meshes with
// world matrices and bounds, and into the tiles, arches and objects the placed meshes replace. Mesh files
// are read through the HD pack's file reader, so a name never leads out of the pack folder.
//
// The level mesh drives it through its services (level_mesh/level_mesh_services.hpp): it asks
// `UpdatePlacements` every rebuild check, resolves before it builds the geometry, and asks the hidden
// queries per tile, arch and object. Game thread only; the host reads the result through the placement
// snapshot while the game thread waits.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "level_mesh/gltf_mesh.hpp"
#include "level_mesh/placement_file.hpp"

namespace morvellian::render3d {

struct ResolvedPlacement {
	int32_t mesh = -1;
	int32_t source = -1;
	uint8_t sourceKind = 0; ///< 0 instance, 1 rule
	GltfMatrix matrix {};
	int32_t tileX = 0, tileY = 0;
	int32_t object = -1;
	uint8_t arch = 0;
	OccluderMode occluder = OccluderMode::Auto;
	float occluderHeight = 0;
};

struct PlacedMesh {
	ResolvedPlacement placement;
	std::shared_ptr<const GltfMesh> model;
	uint32_t meshId = 0;
	std::string meshFile;
	std::array<float, 3> boundsMin {};
	std::array<float, 3> boundsMax {};
};

/// True when the placed meshes may have changed and the level geometry must be rebuilt.
bool UpdatePlacements();
void ResolveLevelPlacements();
/// Raises the cells of a 112 x 112 grid (thousandths of a tile) under placed meshes to their occluder height.
void FillPlacementOccluders(std::span<uint32_t> grid);
PlacementEnvironment GetPlacementEnvironment();
/// The placement revision and the placed list, valid until the next `ResolveLevelPlacements`.
uint32_t GetPlacementRevision();
std::span<const PlacedMesh> GetPlacedMeshes();
bool IsTileHiddenByPlacement(int x, int y);
bool IsArchHiddenByPlacement(int x, int y);
bool IsObjectHiddenByPlacement(int object);
/// "town.ini" ... "crypt.ini" for level types 0..6; empty for any other.
std::string_view PlacementFileNameForLevelType(int levelType);

/// Forgets everything (tests).
void ResetPlacements();

} // namespace morvellian::render3d
