#pragma once
// The core's glTF reader for the 3D pack's placement meshes: the bytes of a GLB or a JSON glTF (buffers
// from the binary chunk or data: URIs only, never from files) into one vertex and index list of all its
// meshes, draw ranges per primitive, materials with their embedded images, the node tree, one optional
// skin and the animation clips. It takes a narrow subset (triangles only, at most one skin, bounded
// counts) and a well-formed document (accessors inside their buffers, indices inside their primitive,
// an acyclic node tree); every refusal is a short message.
//   GltfModel model; std::string error;
//   if (!LoadGltfModel(bytes, model, error, { .allowNoSkin = true })) ...
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvellian::render3d {

struct GltfLoadOptions {
	/// A model without a skin is accepted, and up to 255 mesh nodes (else exactly one skin, 128 nodes).
	bool allowNoSkin = false;
};

struct GltfVertex {
	std::array<float, 3> position {};
	std::array<float, 3> normal {};
	std::array<float, 2> uv {};
	std::array<uint8_t, 4> joints {};
	std::array<float, 4> weights {};
	uint32_t tag = 0; ///< material | mesh part << 8
};

struct GltfSubmesh {
	uint32_t firstIndex = 0;
	uint32_t indexCount = 0;
	int32_t material = 0;
	int32_t part = 0;
};

struct GltfMaterial {
	std::string name;
	std::array<float, 4> baseColorFactor { 1, 1, 1, 1 };
	float metallicFactor = 0;
	float roughnessFactor = 1;
	float specularFactor = 1;
	bool hasBaseColorTexture = false;
	int32_t baseColorImage = -1;
	int32_t normalImage = -1;
	int32_t metallicRoughnessImage = -1;
	float normalScale = 1;
};

struct GltfImage {
	std::vector<uint8_t> bytes;
	std::string mimeType;
};

struct GltfNode {
	std::string name;
	int32_t parent = -1;
	std::array<float, 3> translation {};
	std::array<float, 4> rotation { 0, 0, 0, 1 };
	std::array<float, 3> scale { 1, 1, 1 };
};

struct GltfChannel {
	int32_t node = -1;
	uint8_t path = 0; ///< 0 translation, 1 rotation, 2 scale
	bool step = false;
	std::vector<float> times;
	std::vector<float> values;
};

struct GltfClip {
	std::string name;
	float duration = 0;
	std::vector<GltfChannel> channels;
};

/// The spring-bone block of a model's extras ("SKARVENDEL_springBone"), checked against the model's nodes
/// (level_mesh/spring_bones.hpp). It is read and kept; nothing simulates it.
struct SpringCollider {
	int32_t node = -1;
	std::array<float, 3> offset {};
	std::array<float, 3> tail {};
	float radius = 0;
	int32_t part = -1; ///< the mesh part whose node has this node's name, -1 for none
};
struct SpringJoint {
	int32_t node = -1;
	float hitRadius = 0;
	float stiffness = 1;
	float gravityPower = 0;
	std::array<float, 3> gravityDir { 0, -1, 0 };
	float dragForce = 0.5F;
	float maxAngleCos = -1; ///< -1: no limit
};
struct SpringParentBlend {
	int32_t node = -1;
	float weight = 0;
	std::array<float, 3> restTranslation {};
	std::array<float, 4> restRotation { 0, 0, 0, 1 }; ///< x, y, z, w
};
struct Spring {
	int32_t parentNode = -1;
	std::vector<SpringJoint> joints;
	std::vector<int32_t> colliders;             ///< the spring's collider groups' colliders, in order, repeats kept
	std::vector<SpringParentBlend> parentBlend; ///< largest weight first
};
struct SpringBoneSet {
	std::vector<SpringCollider> colliders;
	std::vector<Spring> springs;
	float floor = -INFINITY;
};

using GltfMatrix = std::array<float, 16>; ///< column-major, translation in 12..14

struct GltfModel {
	std::vector<GltfVertex> vertices;
	std::vector<uint32_t> indices;
	std::vector<GltfSubmesh> submeshes;
	std::vector<GltfMaterial> materials;
	std::vector<GltfNode> nodes;
	std::vector<int32_t> nodeOrder; ///< every node once, after its parent
	std::vector<int32_t> jointNodes;
	std::vector<GltfMatrix> inverseBindMatrices;
	std::vector<int32_t> rigidNodes;
	std::vector<std::string> meshPartNames;
	std::vector<GltfClip> clips;
	std::vector<GltfImage> images;
	int32_t mainImage = -1;
	std::vector<uint8_t> mainImageBytes;
	std::string mainImageMimeType;
	SpringBoneSet springBones;
	std::string extrasError;
};

bool LoadGltfModel(std::span<const uint8_t> bytes, GltfModel &model, std::string &error, const GltfLoadOptions &options = {});

} // namespace morvellian::render3d
