#pragma once
// RaytracingMesh3d: the marker of an entity that takes part in the ray-traced scene, naming the mesh
// asset to trace; the entity's standard material and transform complete the instance. Inserting it
// adds a default material handle and an identity transform where the entity has none. The raster
// mesh component is neither needed nor read.
//   commands.spawn(RaytracingMesh3d{mesh});

#include <tuple>
#include <utility>

#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace varnel::scene::inline types {

struct RaytracingMesh3d {
  using Required = std::tuple<engine::MeshMaterial3d<engine::StandardMaterial>, engine::Transform>;
  engine::Handle<engine::Mesh> handle;  // default: the handle of the mesh type's default asset id
  RaytracingMesh3d() = default;
  explicit RaytracingMesh3d(engine::Handle<engine::Mesh> h) : handle(std::move(h)) {}
  friend bool operator==(const RaytracingMesh3d&, const RaytracingMesh3d&) = default;
};

// Render-world component of a ray-traced entity's mirror: its world transform as of the previous frame
// (the current one on its first frame and once it has stood still for a frame).
struct PreviousGlobalTransform {
  engine::Affine3 affine;
  friend bool operator==(const PreviousGlobalTransform&, const PreviousGlobalTransform&) = default;
};

// Render-world unit resource, present while the ray-traced lighting asks for the previous frame's
// scene: the top level is double-buffered and light ids are translated across frames meanwhile.
struct RaytracingSceneNeedsPreviousFrameData {};

}  // namespace varnel::scene::inline types
