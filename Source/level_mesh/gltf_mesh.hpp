#pragma once
// A glTF model baked into a static mesh at rest, for the placement meshes of the 3D pack: every vertex
// through its bones at the pose stored in the nodes, with the draw ranges, materials, embedded images and
// the bounding box. Also the pose functions that evaluate a model's node transforms from a clip.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "level_mesh/gltf_model.hpp"

namespace morvellian::render3d {

struct GltfMeshVertex {
	std::array<float, 3> position {};
	std::array<float, 3> normal {};
	std::array<float, 2> uv {};
	uint32_t material = 0;
};

struct GltfMesh {
	std::vector<GltfMeshVertex> vertices;
	std::vector<uint32_t> indices;
	std::vector<GltfSubmesh> submeshes;
	std::vector<GltfMaterial> materials;
	std::vector<GltfImage> images;
	std::array<float, 3> boundsMin {};
	std::array<float, 3> boundsMax {};
};

struct NodeTransform {
	std::array<float, 3> translation {};
	std::array<float, 4> rotation { 0, 0, 0, 1 };
	std::array<float, 3> scale { 1, 1, 1 };
};

/// Loads with a skin optional, at most 500,000 triangles and finite baked positions.
bool LoadGltfMesh(std::span<const uint8_t> bytes, GltfMesh &mesh, std::string &error);

/// The nodes' own transforms with clip `clip` (-1 none) applied at `time`.
void SampleGltfPose(const GltfModel &model, int32_t clip, float time, bool loop, std::vector<NodeTransform> &out);
void ApplyGltfClip(const GltfModel &model, int32_t clip, float time, bool loop, std::vector<NodeTransform> &out);
void ComputeWorldMatrices(const GltfModel &model, std::span<const NodeTransform> transforms, std::vector<GltfMatrix> &out);
/// One matrix per bone: the skin's joints, then the rigid mesh nodes.
void ComputeBoneMatrices(const GltfModel &model, std::span<const GltfMatrix> world, std::vector<GltfMatrix> &out);

std::array<float, 4> SlerpQuat(const std::array<float, 4> &a, std::array<float, 4> b, float f);
GltfMatrix MultiplyMatrices(const GltfMatrix &a, const GltfMatrix &b);
/// T * R * S of a translation, a unit quaternion and a scale.
GltfMatrix ComposeMatrix(const std::array<float, 3> &t, const std::array<float, 4> &r, const std::array<float, 3> &s);

} // namespace morvellian::render3d
