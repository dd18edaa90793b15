/*
 * Parses glTF bytes from memory with the library, then copies what it needs into one GltfModel,
 * throwing Refusal on whatever it will not take. LoadGltfModel resets the model and turns
 * exceptions into a false return. In between, Load runs the steps in a fixed order: nodes, skin
 * joints, materials, mesh parts, extras, animations. Later steps lean on earlier ones: rigid bone
 * numbers start after the joints, and primitives are checked against the material list. Vertex,
 * index, matrix and key data go through View, which checks the bounds once, and then ReadFloat or
 * ReadUint.
 */
#include "level_mesh/gltf_model.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "level_mesh/extras_json.hpp"
#include "level_mesh/spring_bones.hpp"

// The host links the engine's copy of the glTF library's implementation; the core's copy lives under a
// namespace name of its own, so that the two never meet in one program.
#define tinygltf morvellian_tinygltf
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

namespace morvellian::render3d {

namespace {

namespace tg = morvellian_tinygltf;

/// Where one accessor's elements lie; null data means all elements are zero.
struct AccessorView {
	// Points into the buffer of the parsed tg::Model, so a view must not outlive that model. When
	// it is null, count still holds the accessor's count, and loops over it read zeros.
	const uint8_t *data = nullptr;
	size_t stride = 0;
	size_t count = 0;
	int components = 0;
	int componentType = 0;
	bool normalized = false;
};

// Zero marks an unknown component type, which View turns into a refusal, so later offset
// arithmetic never works with a size of 0.
int ComponentSize(int type)
{
	switch (type) {
	case TINYGLTF_COMPONENT_TYPE_BYTE:
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
	case TINYGLTF_COMPONENT_TYPE_SHORT:
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
	case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
	default: return 0;
	}
}

// MAT2 and MAT3 fall to the default and are refused by View; their columns can carry padding,
// which a plain components times size layout would not describe.
int ComponentCount(int type)
{
	switch (type) {
	case TINYGLTF_TYPE_SCALAR: return 1;
	case TINYGLTF_TYPE_VEC2: return 2;
	case TINYGLTF_TYPE_VEC3: return 3;
	case TINYGLTF_TYPE_VEC4: return 4;
	case TINYGLTF_TYPE_MAT4: return 16;
	default: return 0;
	}
}

// Not derived from std::exception, so a handler for that type does not catch it; LoadGltfModel has
// a separate catch for it.
class Refusal {
public:
	explicit Refusal(std::string message)
	    : message(std::move(message))
	{
	}
	std::string message;
};

/// The checked view of accessor `index`: its elements inside its buffer view, the view inside its buffer.
AccessorView View(const tg::Model &m, int index)
{
	// Each index and offset comes from the file, so the checks go outside in: accessor, buffer
	// view, buffer, then the byte range. Limits are tested by subtracting from a size already
	// known to be larger, because adding two offsets from the file could wrap around.
	if (index < 0 || static_cast<size_t>(index) >= m.accessors.size())
		throw Refusal("an accessor index is out of range");
	const tg::Accessor &a = m.accessors[index];
	if (a.sparse.isSparse)
		throw Refusal("sparse accessors are not supported");
	AccessorView view;
	view.count = a.count;
	view.components = ComponentCount(a.type);
	view.componentType = a.componentType;
	view.normalized = a.normalized;
	const int componentSize = ComponentSize(a.componentType);
	if (view.components == 0 || componentSize == 0)
		throw Refusal("an accessor has an unknown type");
	const size_t elementSize = static_cast<size_t>(view.components) * componentSize;
	// An accessor without a buffer view is legal and stands for zeros; data stays null and stride
	// 0, which the readers test before they compute an address.
	if (a.bufferView < 0)
		return view;
	if (static_cast<size_t>(a.bufferView) >= m.bufferViews.size())
		throw Refusal("an accessor's buffer view is out of range");
	const tg::BufferView &bv = m.bufferViews[a.bufferView];
	if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= m.buffers.size())
		throw Refusal("a buffer view's buffer is out of range");
	const std::vector<unsigned char> &data = m.buffers[bv.buffer].data;
	if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
		throw Refusal("a buffer view lies outside its buffer");
	// A byteStride of 0 means tightly packed: a VEC3 of floats then steps by 12 bytes.
	view.stride = bv.byteStride != 0 ? bv.byteStride : elementSize;
	if (view.stride < elementSize)
		throw Refusal("an accessor's stride is shorter than its element");
	if (a.byteOffset > bv.byteLength)
		throw Refusal("an accessor lies outside its buffer view");
	const size_t available = bv.byteLength - a.byteOffset;
	// The last element needs only elementSize bytes, not a whole stride. Ten packed float VEC3s in
	// 120 bytes pass, as 9 <= (120 - 12) / 12 = 9; in 119 bytes the quotient is 8 and they are
	// refused. Dividing avoids the overflow that count * stride could have.
	if (a.count > 0 && (available < elementSize || (a.count - 1) > (available - elementSize) / view.stride))
		throw Refusal("an accessor lies outside its buffer view");
	view.data = data.data() + bv.byteOffset + a.byteOffset;
	return view;
}

// Copies the bytes out instead of casting the pointer, because offsets and strides from the file
// need not be aligned for T.
template <typename T>
T LoadAs(const uint8_t *p)
{
	T value;
	std::memcpy(&value, p, sizeof(T));
	return value;
}

/// Component c of element i as a float, normalised integers mapped to 0..1 or -1..1.
float ReadFloat(const AccessorView &v, size_t i, int c)
{
	// An element or component past the end reads as 0 rather than failing. Callers rely on it: an
	// attribute shorter than POSITION gives zeros for the missing vertices.
	if (v.data == nullptr || i >= v.count || c >= v.components)
		return 0;
	const uint8_t *p = v.data + i * v.stride + static_cast<size_t>(c) * ComponentSize(v.componentType);
	switch (v.componentType) {
	case TINYGLTF_COMPONENT_TYPE_FLOAT: return LoadAs<float>(p);
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return v.normalized ? LoadAs<uint8_t>(p) / 255.0F : LoadAs<uint8_t>(p);
	// Signed types have one more negative value than positive: -128 / 127 is about -1.008, so the
	// result is clamped to -1. The same holds for shorts below.
	case TINYGLTF_COMPONENT_TYPE_BYTE: return v.normalized ? std::max(LoadAs<int8_t>(p) / 127.0F, -1.0F) : LoadAs<int8_t>(p);
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return v.normalized ? LoadAs<uint16_t>(p) / 65535.0F : LoadAs<uint16_t>(p);
	case TINYGLTF_COMPONENT_TYPE_SHORT: return v.normalized ? std::max(LoadAs<int16_t>(p) / 32767.0F, -1.0F) : LoadAs<int16_t>(p);
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return static_cast<float>(LoadAs<uint32_t>(p));
	default: return 0;
	}
}

/// Component c of element i as an unsigned integer (indices, joints).
uint32_t ReadUint(const AccessorView &v, size_t i, int c)
{
	// Has the same zero fallback as ReadFloat. Signed component types end in the default and also
	// read as 0.
	if (v.data == nullptr || i >= v.count || c >= v.components)
		return 0;
	const uint8_t *p = v.data + i * v.stride + static_cast<size_t>(c) * ComponentSize(v.componentType);
	switch (v.componentType) {
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return LoadAs<uint8_t>(p);
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return LoadAs<uint16_t>(p);
	case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return LoadAs<uint32_t>(p);
	case TINYGLTF_COMPONENT_TYPE_FLOAT: {
		const float f = LoadAs<float>(p);
		// The bound is the largest float below 2^32. Converting a float outside the target's range
		// is undefined, so negative, too large and NaN values, which fail these comparisons,
		// become 0.
		return f > 0 && f < 4294967040.0F ? static_cast<uint32_t>(f) : 0;
	}
	default: return 0;
	}
}

std::array<float, 4> NormalisedQuat(std::array<float, 4> q)
{
	const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
	// Written as a negated comparison so that NaN is caught as well as zero; such input becomes
	// the identity rotation instead of a division by zero.
	if (!(length > 0) || !std::isfinite(length))
		return { 0, 0, 0, 1 };
	return { q[0] / length, q[1] / length, q[2] / length, q[3] / length };
}

// Splits a column-major 4x4 matrix into translation, rotation and scale. Each column's length is
// the scale of that axis, and the normalised columns form the rotation matrix that is turned into
// a quaternion. Shear has no place in this form and is lost. The caller must have checked that m
// has 16 values.
void DecomposeMatrix(const std::vector<double> &m, GltfNode &node)
{
	float c[3][3];
	for (int col = 0; col < 3; ++col) {
		for (int row = 0; row < 3; ++row)
			c[col][row] = static_cast<float>(m[col * 4 + row]);
	}
	node.translation = { static_cast<float>(m[12]), static_cast<float>(m[13]), static_cast<float>(m[14]) };
	for (int col = 0; col < 3; ++col) {
		const float length = std::sqrt(c[col][0] * c[col][0] + c[col][1] * c[col][1] + c[col][2] * c[col][2]);
		node.scale[col] = length;
		// A column of nearly no length keeps its values, since dividing by it would give
		// infinities or NaN.
		if (length > 1e-12F) {
			for (float &v : c[col])
				v /= length;
		}
	}
	const float det = c[0][0] * (c[1][1] * c[2][2] - c[2][1] * c[1][2]) - c[1][0] * (c[0][1] * c[2][2] - c[2][1] * c[0][2])
	    + c[2][0] * (c[0][1] * c[1][2] - c[1][1] * c[0][2]);
	// A negative determinant means the matrix mirrors, which no quaternion can express, so the
	// mirroring is moved into the x scale. For diag(-2, 1, 1) the length is 2 and the column (-1,
	// 0, 0); afterwards the scale is -2, the column (1, 0, 0) and the rotation the identity.
	if (det < 0) {
		node.scale[0] = -node.scale[0];
		for (float &v : c[0])
			v = -v;
	}
	// m(row, col) = c[col][row]
	const auto at = [&c](int row, int col) { return c[col][row]; };
	const float trace = at(0, 0) + at(1, 1) + at(2, 2);
	std::array<float, 4> q {};
	// Each branch divides by s, taken from the largest quaternion component, so that s stays well
	// away from zero. A half turn about x, diag(1, -1, -1), has trace -1 and takes the second
	// branch: s = 4 and q = (1, 0, 0, 0).
	if (trace > 0) {
		const float s = std::sqrt(trace + 1) * 2;
		q = { (at(2, 1) - at(1, 2)) / s, (at(0, 2) - at(2, 0)) / s, (at(1, 0) - at(0, 1)) / s, s / 4 };
	} else if (at(0, 0) > at(1, 1) && at(0, 0) > at(2, 2)) {
		const float s = std::sqrt(1 + at(0, 0) - at(1, 1) - at(2, 2)) * 2;
		q = { s / 4, (at(0, 1) + at(1, 0)) / s, (at(0, 2) + at(2, 0)) / s, (at(2, 1) - at(1, 2)) / s };
	} else if (at(1, 1) > at(2, 2)) {
		const float s = std::sqrt(1 + at(1, 1) - at(0, 0) - at(2, 2)) * 2;
		q = { (at(0, 1) + at(1, 0)) / s, s / 4, (at(1, 2) + at(2, 1)) / s, (at(0, 2) - at(2, 0)) / s };
	} else {
		const float s = std::sqrt(1 + at(2, 2) - at(0, 0) - at(1, 1)) * 2;
		q = { (at(0, 2) + at(2, 0)) / s, (at(1, 2) + at(2, 1)) / s, s / 4, (at(1, 0) - at(0, 1)) / s };
	}
	node.rotation = NormalisedQuat(q);
}

// Works in three passes: link parents, copy transforms, then build nodeOrder. The parents must all
// be known before the last pass, which walks upwards through them.
void ReadNodes(const tg::Model &m, GltfModel &model)
{
	model.nodes.assign(m.nodes.size(), GltfNode {});
	for (size_t i = 0; i < m.nodes.size(); ++i) {
		for (const int child : m.nodes[i].children) {
			if (child < 0 || static_cast<size_t>(child) >= m.nodes.size() || static_cast<size_t>(child) == i)
				throw Refusal("a node's child is out of range");
			// Also refuses a child listed twice by the same parent. With at most one parent per
			// node, the walk further down is a single chain.
			if (model.nodes[child].parent >= 0)
				throw Refusal("a node has two parents");
			model.nodes[child].parent = static_cast<int32_t>(i);
		}
	}
	for (size_t i = 0; i < m.nodes.size(); ++i) {
		const tg::Node &src = m.nodes[i];
		GltfNode &node = model.nodes[i];
		node.name = src.name;
		// The matrix goes first, so an explicit translation, rotation or scale replaces the part
		// derived from it. Arrays of another length are ignored and leave the default.
		if (src.matrix.size() == 16)
			DecomposeMatrix(src.matrix, node);
		if (src.translation.size() == 3)
			node.translation = { static_cast<float>(src.translation[0]), static_cast<float>(src.translation[1]), static_cast<float>(src.translation[2]) };
		if (src.rotation.size() == 4)
			node.rotation = NormalisedQuat({ static_cast<float>(src.rotation[0]), static_cast<float>(src.rotation[1]),
			    static_cast<float>(src.rotation[2]), static_cast<float>(src.rotation[3]) });
		if (src.scale.size() == 3)
			node.scale = { static_cast<float>(src.scale[0]), static_cast<float>(src.scale[1]), static_cast<float>(src.scale[2]) };
	}
	std::vector<uint8_t> state(model.nodes.size(), 0); // 1 being visited, 2 listed
	std::vector<int32_t> chain;
	for (size_t i = 0; i < model.nodes.size(); ++i) {
		// Visit the ancestors not listed yet, the farthest first.
		chain.clear();
		for (int32_t n = static_cast<int32_t>(i); n >= 0 && state[n] != 2; n = model.nodes[n].parent) {
			// State 1 exists only within the current chain, as the loop below sets the whole chain
			// to 2. Meeting a 1 therefore means that the walk came back to its own start.
			if (state[n] == 1)
				throw Refusal("the node hierarchy has a cycle");
			state[n] = 1;
			chain.push_back(n);
		}
		// The chain runs from child to ancestor, so it is listed backwards. If node 0 has parent
		// 2, the chain is 0, 2 and nodeOrder gets 2, 0.
		for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
			state[*it] = 2;
			model.nodeOrder.push_back(*it);
		}
	}
}

/// The texture's image: its source, else the KTX2 image that the converter's texture extension names (or
/// the name its earlier builds wrote, which converted caches may still hold); -1 for none.
int TextureSource(const tg::Texture &texture)
{
	if (texture.source >= 0)
		return texture.source;
	for (const char *name : { "SKARVENDEL_texture_ktx2", "KHR_texture_basisu" }) {
		const auto found = texture.extensions.find(name);
		if (found != texture.extensions.end() && found->second.Has("source") && found->second.Get("source").IsInt())
			return found->second.Get("source").GetNumberAsInt();
	}
	return -1;
}

// Returns an index into model.images, copying the encoded bytes the first time a source image is
// used. Unlike the geometry code it answers a bad reference with -1 instead of a refusal, so a
// model with a missing image still loads, without that texture. An image that lies in no buffer
// view also gives -1.
int32_t ImageFor(const tg::Model &m, GltfModel &model, std::map<int, int32_t> &added, int textureIndex)
{
	if (textureIndex < 0 || static_cast<size_t>(textureIndex) >= m.textures.size())
		return -1;
	const int source = TextureSource(m.textures[textureIndex]);
	if (source < 0 || static_cast<size_t>(source) >= m.images.size())
		return -1;
	// The key is the image's source index, not the texture's, so two textures that share an image
	// also share one copy.
	if (const auto found = added.find(source); found != added.end())
		return found->second;
	const tg::Image &image = m.images[source];
	if (image.bufferView < 0 || static_cast<size_t>(image.bufferView) >= m.bufferViews.size())
		return -1;
	const tg::BufferView &bv = m.bufferViews[image.bufferView];
	if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= m.buffers.size())
		return -1;
	const std::vector<unsigned char> &data = m.buffers[bv.buffer].data;
	if (data.empty() || bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
		return -1;
	const auto index = static_cast<int32_t>(model.images.size());
	model.images.push_back({ std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(bv.byteOffset),
	                             data.begin() + static_cast<std::ptrdiff_t>(bv.byteOffset + bv.byteLength)),
	    image.mimeType });
	added.emplace(source, index);
	return index;
}

void ReadMaterials(const tg::Model &m, GltfModel &model)
{
	// Shared by all materials of the model, so that an image used by several is stored once.
	std::map<int, int32_t> added;
	// The materials keep the file's order and none is skipped, because primitives refer to them by
	// the file's index.
	for (const tg::Material &src : m.materials) {
		GltfMaterial mat;
		mat.name = src.name;
		const tg::PbrMetallicRoughness &pbr = src.pbrMetallicRoughness;
		if (pbr.baseColorFactor.size() == 4)
			mat.baseColorFactor = { static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
				static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]) };
		mat.metallicFactor = static_cast<float>(pbr.metallicFactor);
		mat.roughnessFactor = static_cast<float>(pbr.roughnessFactor);
		mat.baseColorImage = ImageFor(m, model, added, pbr.baseColorTexture.index);
		mat.metallicRoughnessImage = ImageFor(m, model, added, pbr.metallicRoughnessTexture.index);
		mat.hasBaseColorTexture = mat.baseColorImage >= 0;
		mat.normalImage = ImageFor(m, model, added, src.normalTexture.index);
		if (mat.normalImage >= 0)
			mat.normalScale = static_cast<float>(src.normalTexture.scale);
		if (const auto ext = src.extensions.find("KHR_materials_specular"); ext != src.extensions.end() && ext->second.Has("specularFactor"))
			mat.specularFactor = static_cast<float>(ext->second.Get("specularFactor").GetNumberAsDouble());
		model.materials.push_back(std::move(mat));
	}
	// Primitives without a material are given index 0, so a file with no materials needs one
	// default entry there.
	if (model.materials.empty())
		model.materials.emplace_back();
}

// Serves only to compare meshes by size when Load picks the main one. Bad accessor indices are
// skipped here; View refuses them when the primitive is read.
size_t PositionCount(const tg::Model &m, const tg::Mesh &mesh)
{
	size_t total = 0;
	for (const tg::Primitive &p : mesh.primitives) {
		const auto it = p.attributes.find("POSITION");
		if (it != p.attributes.end() && it->second >= 0 && static_cast<size_t>(it->second) < m.accessors.size())
			total += m.accessors[it->second].count;
	}
	return total;
}

// Appends one primitive to the shared vertex and index lists and adds a submesh for its range.
// Skinned vertices take their joints and weights from the file; the others are bound wholly to
// `bone`. The caller must have checked the material index and that `bone` fits in a byte.
void ReadPrimitive(const tg::Model &m, GltfModel &model, const tg::Primitive &p, int32_t part, bool skinned, uint32_t bone)
{
	if (p.mode != TINYGLTF_MODE_TRIANGLES)
		throw Refusal("only triangle primitives are supported");
	const auto attribute = [&p](const char *name) {
		const auto it = p.attributes.find(name);
		return it == p.attributes.end() ? -1 : it->second;
	};
	const int position = attribute("POSITION");
	const int normal = attribute("NORMAL");
	const int uv = attribute("TEXCOORD_0");
	const int joints = attribute("JOINTS_0");
	const int weights = attribute("WEIGHTS_0");
	if (position < 0 || normal < 0)
		throw Refusal("a primitive lacks POSITION or NORMAL");
	if (skinned && (joints < 0 || weights < 0))
		throw Refusal("a skinned primitive lacks JOINTS_0 / WEIGHTS_0");
	// Without a material the primitive uses entry 0, which ReadMaterials guarantees to exist.
	const int material = p.material >= 0 ? p.material : 0;
	const AccessorView positions = View(m, position);
	const AccessorView normals = View(m, normal);
	const std::optional<AccessorView> uvs = uv >= 0 ? std::optional(View(m, uv)) : std::nullopt;
	const std::optional<AccessorView> jointView = skinned ? std::optional(View(m, joints)) : std::nullopt;
	const std::optional<AccessorView> weightView = skinned ? std::optional(View(m, weights)) : std::nullopt;
	// The file's indices count from the primitive's own first vertex; adding base makes them
	// positions in the shared list. The check below keeps base + index within 32 bits.
	const auto base = static_cast<uint32_t>(model.vertices.size());
	if (positions.count > std::numeric_limits<uint32_t>::max() - base)
		throw Refusal("too many vertices");
	for (size_t i = 0; i < positions.count; ++i) {
		GltfVertex v;
		for (int c = 0; c < 3; ++c) {
			v.position[c] = ReadFloat(positions, i, c);
			v.normal[c] = ReadFloat(normals, i, c);
		}
		if (uvs) {
			v.uv = { ReadFloat(*uvs, i, 0), ReadFloat(*uvs, i, 1) };
		}
		if (skinned) {
			float sum = 0;
			for (int c = 0; c < 4; ++c) {
				// Clamped before the narrowing, so that 300 becomes 255 and does not wrap to 44.
				v.joints[c] = static_cast<uint8_t>(std::min<uint32_t>(ReadUint(*jointView, i, c), 255));
				v.weights[c] = ReadFloat(*weightView, i, c);
				sum += v.weights[c];
			}
			// Scales the weights to a sum of 1: 0.5 and 0.25 become 2/3 and 1/3. A vertex whose
			// weights are all zero would have no transform, so it follows its first joint in full.
			if (sum > 0) {
				for (float &w : v.weights)
					w /= sum;
			} else {
				v.weights[0] = 1;
			}
		} else {
			v.joints = { static_cast<uint8_t>(bone), 0, 0, 0 };
			v.weights = { 1, 0, 0, 0 };
		}
		// Material 2 in part 3 gives 3 * 256 + 2 = 770.
		v.tag = static_cast<uint32_t>(material) | static_cast<uint32_t>(part) << 8;
		model.vertices.push_back(v);
	}
	const auto first = static_cast<uint32_t>(model.indices.size());
	if (p.indices >= 0) {
		const AccessorView indices = View(m, p.indices);
		for (size_t i = 0; i < indices.count; ++i) {
			const uint32_t index = ReadUint(indices, i, 0);
			// Compared before base is added; afterwards an index past this primitive could land on
			// another primitive's vertices unnoticed.
			if (index >= positions.count)
				throw Refusal("an index lies past its primitive's vertices");
			model.indices.push_back(base + index);
		}
	} else {
		// Without indices, the vertices are numbered in order, so that each submesh can be drawn
		// from the index list in the same way.
		for (size_t i = 0; i < positions.count; ++i)
			model.indices.push_back(base + static_cast<uint32_t>(i));
	}
	model.submeshes.push_back({ first, static_cast<uint32_t>(model.indices.size()) - first, material, part });
}

void ReadAnimations(const tg::Model &m, GltfModel &model)
{
	for (const tg::Animation &a : m.animations) {
		GltfClip clip;
		clip.name = a.name;
		for (const tg::AnimationChannel &ch : a.channels) {
			// Channels without a target node or a valid sampler are dropped, as are paths other
			// than the three below, such as morph weights; the rest of the clip is kept.
			if (ch.target_node < 0 || ch.sampler < 0 || static_cast<size_t>(ch.sampler) >= a.samplers.size())
				continue;
			uint8_t path = 0;
			if (ch.target_path == "translation")
				path = 0;
			else if (ch.target_path == "rotation")
				path = 1;
			else if (ch.target_path == "scale")
				path = 2;
			else
				continue;
			const tg::AnimationSampler &s = a.samplers[ch.sampler];
			GltfChannel channel;
			channel.node = ch.target_node;
			channel.path = path;
			channel.step = s.interpolation == "STEP";
			const AccessorView input = View(m, s.input);
			const AccessorView output = View(m, s.output);
			// Values per key: 4 for a rotation quaternion, 3 for translation and scale. Key k
			// therefore starts at values[k * width].
			const int width = path == 1 ? 4 : 3;
			const bool cubic = s.interpolation == "CUBICSPLINE";
			for (size_t k = 0; k < input.count; ++k)
				channel.times.push_back(ReadFloat(input, k, 0));
			for (size_t k = 0; k < input.count; ++k) {
				// A cubic spline key is (in-tangent, value, out-tangent): only the value is kept.
				const size_t element = cubic ? 3 * k + 1 : k;
				if (element >= output.count)
					throw Refusal("an animation's output is shorter than its input");
				for (int c = 0; c < width; ++c)
					channel.values.push_back(ReadFloat(output, element, c));
			}
			// Takes the last key as the latest, which relies on key times that ascend. The clip
			// lasts as long as its longest channel.
			if (!channel.times.empty())
				clip.duration = std::max(clip.duration, channel.times.back());
			clip.channels.push_back(std::move(channel));
		}
		model.clips.push_back(std::move(clip));
	}
}

// The library calls this when a buffer names an outside file. It reads nothing and sets the flag
// behind `user`, from which Load picks its error message.
bool FailRead(std::vector<unsigned char> *, std::string *, const std::string &, void *user)
{
	*static_cast<bool *>(user) = true;
	return false;
}
bool NoFile(const std::string &, void *user)
{
	*static_cast<bool *>(user) = true;
	return false;
}
std::string SamePath(const std::string &path, void *)
{
	return path;
}
bool NoWrite(std::string *, const std::string &, const std::vector<unsigned char> &, void *)
{
	return false;
}
// Reports success without decoding, as a failure here would make the library reject the whole
// document. The encoded bytes stay in their buffer view, where ImageFor finds them.
bool KeepImage(tg::Image *, const int, std::string *, std::string *, int, int, const unsigned char *, int, void *)
{
	return true;
}

void Load(std::span<const uint8_t> bytes, GltfModel &model, const GltfLoadOptions &options)
{
	tg::TinyGLTF reader;
	bool externalRead = false;
	// The callbacks are set by position and the last entry is the `user` pointer they receive, so
	// externalRead must live as long as the reader is used.
	reader.SetFsCallbacks({ &NoFile, &SamePath, &FailRead, &NoWrite, &externalRead });
	reader.SetImageLoader(&KeepImage, nullptr);
	// Makes the library fill extras_json_string, which is tested further down; without it the
	// spring-bone data would be skipped silently.
	reader.SetStoreOriginalJSONForExtrasAndExtensions(true);
	tg::Model m;
	std::string err, warn;
	bool ok = false;
	// The four magic bytes tell a binary GLB from JSON text. The library takes the length as
	// unsigned, so larger input is refused rather than cut short; empty input leaves ok false.
	if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0 && bytes.size() <= std::numeric_limits<unsigned>::max()) {
		ok = reader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), "");
	} else if (!bytes.empty() && bytes.size() <= std::numeric_limits<unsigned>::max()) {
		ok = reader.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char *>(bytes.data()), static_cast<unsigned>(bytes.size()), "");
	}
	if (!ok)
		throw Refusal(externalRead ? "the GLB has no embedded binary buffer" : "not a valid glTF / GLB file");

	if (m.skins.size() > 1 || (m.skins.empty() && !options.allowNoSkin))
		throw Refusal(options.allowNoSkin ? "expected no skin or exactly one skin" : "expected exactly one skin");
	ReadNodes(m, model);
	if (!m.skins.empty()) {
		const tg::Skin &skin = m.skins.front();
		const std::optional<AccessorView> ibm = skin.inverseBindMatrices >= 0 ? std::optional(View(m, skin.inverseBindMatrices)) : std::nullopt;
		for (size_t i = 0; i < skin.joints.size(); ++i) {
			const int joint = skin.joints[i];
			if (joint < 0 || static_cast<size_t>(joint) >= model.nodes.size())
				throw Refusal("a skin joint is out of range");
			model.jointNodes.push_back(joint);
			// The identity stays in place when the skin has no inverse bind matrices, which is how
			// glTF defines that case.
			GltfMatrix matrix { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
			if (ibm) {
				if (ibm->components != 16 || i >= ibm->count)
					throw Refusal("a skin's inverse bind matrices are too few");
				for (int c = 0; c < 16; ++c)
					matrix[c] = ReadFloat(*ibm, i, c);
			}
			model.inverseBindMatrices.push_back(matrix);
		}
	}
	// Joints and rigid parts share one 8-bit bone range. With 200 joints, 200 to 255 remain for
	// rigid nodes, 56 in all.
	if (model.jointNodes.size() > 200)
		throw Refusal("too many joints");
	ReadMaterials(m, model);

	std::vector<int32_t> meshNodes;
	// The skinned node whose mesh has the most vertices becomes the main one; on a tie the earlier
	// node stays.
	int32_t mainNode = -1;
	size_t mainVertices = 0;
	for (size_t i = 0; i < m.nodes.size(); ++i) {
		const tg::Node &node = m.nodes[i];
		if (node.mesh < 0)
			continue;
		if (static_cast<size_t>(node.mesh) >= m.meshes.size())
			throw Refusal("a node's mesh is out of range");
		meshNodes.push_back(static_cast<int32_t>(i));
		if (node.skin >= 0) {
			const size_t total = PositionCount(m, m.meshes[node.mesh]);
			if (total > mainVertices) {
				mainVertices = total;
				mainNode = static_cast<int32_t>(i);
			}
		}
	}
	if (mainNode >= 0) {
		// Moves the main node to the front so that it becomes part 0, while the others keep their
		// order: 4, 7, 9 with main node 7 becomes 7, 4, 9.
		std::erase(meshNodes, mainNode);
		meshNodes.insert(meshNodes.begin(), mainNode);
		// The main image is the base colour image of the first primitive that has one. Its bytes
		// are copied, so they do not depend on model.images afterwards.
		for (const tg::Primitive &p : m.meshes[m.nodes[mainNode].mesh].primitives) {
			if (p.material < 0 || static_cast<size_t>(p.material) >= model.materials.size() || model.materials[p.material].baseColorImage < 0)
				continue;
			model.mainImage = model.materials[p.material].baseColorImage;
			model.mainImageBytes = model.images[model.mainImage].bytes;
			model.mainImageMimeType = model.images[model.mainImage].mimeType;
			break;
		}
	}
	if (meshNodes.size() > (options.allowNoSkin ? 255U : 128U))
		throw Refusal("too many mesh nodes");
	// The loop goes over nodes, not meshes, so a mesh used by two nodes is read twice, each time
	// as its own part. A part's number is also its place in meshPartNames.
	for (size_t part = 0; part < meshNodes.size(); ++part) {
		const tg::Node &node = m.nodes[meshNodes[part]];
		model.meshPartNames.push_back(node.name);
		if (node.skin > 0)
			throw Refusal("a mesh uses another skin");
		const bool skinned = node.skin == 0;
		uint32_t bone = 0;
		if (!skinned) {
			// Rigid nodes are numbered after the skin's joints: with 20 joints the first gets bone
			// 20 and the next 21. Bone b >= jointNodes.size() thus belongs to rigidNodes[b -
			// jointNodes.size()].
			bone = static_cast<uint32_t>(model.jointNodes.size() + model.rigidNodes.size());
			if (bone > 255)
				throw Refusal("too many rigid mesh nodes");
			model.rigidNodes.push_back(meshNodes[part]);
		}
		for (const tg::Primitive &p : m.meshes[node.mesh].primitives) {
			if (p.material >= 0 && static_cast<size_t>(p.material) >= model.materials.size())
				throw Refusal("a primitive's material is out of range");
			ReadPrimitive(m, model, p, static_cast<int32_t>(part), skinned, bone);
		}
	}
	if (model.vertices.empty() || model.indices.empty())
		throw Refusal("no geometry");
	if (!m.extras_json_string.empty())
		ParseModelExtras(m.extras_json_string, model.nodes, model.springBones, model.extrasError);
	// Must run after the part loop, which fills meshPartNames. The match is by name, so among
	// parts of the same name the first wins.
	for (SpringCollider &collider : model.springBones.colliders) {
		collider.part = -1;
		if (collider.node < 0 || static_cast<size_t>(collider.node) >= model.nodes.size())
			continue;
		const auto found = std::find(model.meshPartNames.begin(), model.meshPartNames.end(), model.nodes[collider.node].name);
		if (found != model.meshPartNames.end())
			collider.part = static_cast<int32_t>(found - model.meshPartNames.begin());
	}
	ReadAnimations(m, model);
	// Only the upper bound needs a test, as ReadAnimations has already dropped channels with a
	// negative node.
	for (const GltfClip &clip : model.clips) {
		for (const GltfChannel &ch : clip.channels) {
			if (static_cast<size_t>(ch.node) >= model.nodes.size())
				throw Refusal("an animation targets a node out of range");
		}
	}
}

} // namespace

bool LoadGltfModel(std::span<const uint8_t> bytes, GltfModel &model, std::string &error, const GltfLoadOptions &options)
{
	// Clears what an earlier load left behind. After a false return the model may hold whatever
	// was read before the refusal, so callers must not use it; error is written only on failure.
	model = GltfModel {};
	try {
		Load(bytes, model, options);
		return true;
	} catch (const Refusal &refusal) {
		error = refusal.message;
	} catch (const std::exception &) {
		// The library's JSON reader throws on some malformed documents.
		error = "not a valid glTF / GLB file";
	}
	return false;
}

} // namespace morvellian::render3d
