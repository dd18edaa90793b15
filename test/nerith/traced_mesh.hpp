#pragma once
// Spawns a mesh that the test app both draws and traces, with its own standard material; its entity.
#include <utility>

#include "render_fixture.hpp"
#include "varnel/scene/types.hpp"

inline ecs::Entity spawn_traced_mesh(RenderTestApp& t, engine::Mesh mesh, engine::StandardMaterial material) {
  const auto m = t.meshes().add(std::move(mesh));
  return t.world().spawn(engine::Mesh3d(m), varnel::scene::RaytracingMesh3d(m),
                         engine::MeshMaterial3d<engine::StandardMaterial>(t.materials().add(std::move(material))),
                         engine::Transform{});
}
