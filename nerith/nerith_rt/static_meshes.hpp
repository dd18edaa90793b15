#pragma once
// Static meshes in the ray-traced scene.
// build_rt_mesh turns any mesh into the proxy form the ray-traced scene takes: a triangle list of
// exactly position, normal, first UV set and tangent (interleaved as 12 floats per vertex: xyz, normal
// xyz, uv, tangent xyzw), 32-bit indices, kept in the render world only. Missing or unfit normals, UVs
// and tangents default as a whole to (0, 1, 0), (0, 0) and (1, 0, 0, 1); 16-bit or absent indices
// become 32-bit ones; a trailing partial triangle is dropped. With an 8-bit RGBA or BGRA base-colour
// image in main memory it also cuts away the triangles that the alpha mask makes transparent: a
// triangle stays when at least two of four texels (at its UV centroid and halfway from each corner to
// it, repeat addressing, nearest texel) reach the cutoff. Nothing is returned when no proxy with a
// triangle can be made (another topology, no 3 x f32 positions, an index out of range, everything cut,
// or source data already handed to the render world).
//   if (auto proxy = nerith_rt::build_rt_mesh(mesh, nullptr, 0.5f)) commands.spawn(RaytracingMesh3d{meshes.add(*proxy)});

#include <optional>

#include "engine/asset/image.hpp"
#include "engine/mesh/mesh.hpp"

namespace nerith_rt::inline static_meshes {

std::optional<engine::Mesh> build_rt_mesh(const engine::Mesh& source, const engine::Image* base_color,
                                          float alpha_cutoff);

// Floats per proxy vertex, as the ray-traced scene reads them.
inline constexpr std::size_t kProxyVertexFloats = 12;

}  // namespace nerith_rt::inline static_meshes
