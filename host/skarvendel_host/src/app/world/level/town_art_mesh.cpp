/*
 * Sorts the triangles of the upload's second part into buildings and floor and spawns up to two
 * entities for them under the given root. Both meshes carry the full second vertex list and differ
 * only in their indices, which already count from the start of that list. The building material is
 * derived from the level's, so that material must be in the store before the call. Each call only
 * adds entities and removes none, so a repeated call for the same level would double the art.
 */
#include "app/world/level/town_art_mesh.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/world/level/level.hpp"
#include "app/world/level/mesh_attributes.hpp"
#include "app/frame/rt_config.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::level {

using town_art::kArtRole;
using town_art::kBuildingFlag;
using town_art::kBuildingName;
using town_art::kFloorName;
using town_art::TownArtMesh;

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::town_art";

// The art's positions, normals and texture coordinates as stored, the whole vertex list indexed by one
// part's triangles, with the second texture coordinates at (2, 0): the role by which the fade shows the art.
engine::Mesh art_mesh(std::span<const LevelVertex> vertices, std::vector<std::uint32_t> triangles) {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, vertex_positions(vertices));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, vertex_normals(vertices));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, vertex_uvs(vertices));
  // One pair per vertex, as the attribute lists of a mesh must all be of equal length.
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_1,
                        std::vector<std::array<float, 2>>(vertices.size(), {kArtRole, 0.0f}));
  mesh.insert_indices(engine::Indices::u32(std::move(triangles)));
  return mesh;
}

}  // namespace

void spawn_town_art(ecs::World& world, const LevelUpload& upload, const std::optional<engine::Handle<engine::Image>>&,
                    const engine::Handle<engine::StandardMaterial>& material, ecs::Entity root) {
  // Only a view into the upload, which must stay unchanged until both meshes are built.
  const std::span<const LevelVertex> vertices = upload.second_vertices;
  const std::vector<std::uint32_t>& indices = upload.second_indices;
  if (indices.empty()) return;
  std::vector<std::uint32_t> building, floor;
  // The bound leaves out an incomplete last triangle and keeps the three-index slice below within
  // the list.
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::span<const std::uint32_t> corners = std::span(indices).subspan(t, 3);
    const auto corner_vertices = triangle_corner_vertices(vertices, corners);
    if (!corner_vertices) continue;  // names a vertex past the list: nothing to draw
    // One flagged corner is enough to make the whole triangle part of a building, so a triangle on
    // the border goes there and not to the floor.
    const bool flagged = std::any_of(corner_vertices->begin(), corner_vertices->end(),
                                     [](const LevelVertex& v) { return (read_vertex(v).flags & kBuildingFlag) != 0; });
    auto& list = flagged ? building : floor;
    list.insert(list.end(), corners.begin(), corners.end());
  }

  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  const engine::StandardMaterial* base = materials.get(material);
  if (base == nullptr) return;
  // Changes a copy, so the level's own material keeps its look, and `base` is no longer needed
  // once the store is added to.
  engine::StandardMaterial art = *base;
  art.perceptual_roughness = 1.0f;
  art.reflectance = 0.1f;
  const engine::Handle<engine::StandardMaterial> building_material = materials.add(std::move(art));

  // Shared by both parts. An empty list spawns nothing, so a town without flagged triangles gets
  // only the floor entity.
  const auto spawn = [&](const std::vector<std::uint32_t>& triangles, const engine::Handle<engine::StandardMaterial>& m,
                         std::string_view name, bool receives_shadows) {
    if (triangles.empty()) return;
    // `art_mesh` takes its indices by value and moves them into the mesh, so the caller's list is
    // copied, not emptied.
    const auto mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(art_mesh(vertices, triangles));
    // The identity transform leaves the vertices where the root puts them. The entity starts
    // hidden and nothing here reveals it.
    const ecs::Entity e = world.spawn(TownArtMesh{}, v2a_env::FadeArchitecture{}, engine::Mesh3d{mesh},
                                      engine::MeshMaterial3d<engine::StandardMaterial>{m}, engine::Transform{},
                                      engine::Visibility::Hidden, engine::NotShadowCaster{}, raytrace::NoRaytracing{},
                                      engine::Name(std::string(name)));
    // Receiving shadows is the default, so the marker is added only to the part that must not.
    if (!receives_shadows) world.insert(e, engine::NotShadowReceiver{});
    world.insert(e, engine::ChildOf{root});
  };
  // The floor shares the level material's handle, so later changes to that material show on it;
  // the buildings keep the copy made above.
  spawn(building, building_material, kBuildingName, false);
  spawn(floor, material, kFloorName, true);
  // Counts the triangles of the whole second part, before the sorting.
  module_logger(kModule)->info("town art: {} triangles", indices.size() / 3);
}

}  // namespace skarvendel_host::app::level
