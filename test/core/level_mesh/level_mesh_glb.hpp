#pragma once
// Writes a level mesh and its atlas as a GLB with the converter's GLB builder: one node, one triangle
// primitive (positions with their bounds, normals, atlas coordinates, 32-bit indices) and one material
// whose base colour texture is the atlas as a PNG.
#include <cstdint>
#include <string>
#include <vector>

#include "level_mesh/level_mesh.hpp"

namespace level_mesh_glb {

/// The GLB bytes; a failure of the builder or the PNG encoder is thrown as std::runtime_error.
std::vector<uint8_t> WriteLevelMeshGlb(const morvellian::LevelMesh &mesh, const std::string &name);

} // namespace level_mesh_glb
