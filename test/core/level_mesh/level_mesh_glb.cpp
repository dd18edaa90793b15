/*
 * Splits the level mesh's vertices into one float array per attribute, hands these and the indices
 * to the GLB builder as accessors, adds the atlas as a PNG image, then adds material, mesh and
 * node records. Each record refers to earlier ones by the index the builder returned for them, so
 * the steps must run in this order. Builder results pass through Check, so the first failure ends
 * the export with an exception and no partial GLB comes back.
 */
#include "core/level_mesh/level_mesh_glb.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

#include "gltf/gltf.hpp"
#include "texture/png.hpp"

namespace level_mesh_glb {

namespace {

namespace gltf = v2a_convert::gltf;
using v2a_convert::value::Array;
using v2a_convert::value::Value;

template <typename T>
T Check(v2a_convert::gltf::Result<T> result)
{
	if (!result)
		throw std::runtime_error(result.error().text);
	return std::move(*result);
}

// A view, not a copy: it holds only while the vector lives and is not resized. Three positions are
// 9 floats, so 36 bytes.
std::span<const uint8_t> BytesOf(const std::vector<float> &values)
{
	return { reinterpret_cast<const uint8_t *>(values.data()), values.size() * sizeof(float) };
}

} // namespace

std::vector<uint8_t> WriteLevelMeshGlb(const morvellian::LevelMesh &mesh, const std::string &name)
{
	gltf::Gltf g = gltf::Gltf::create("skarvendel level mesh test tool");
	const size_t count = mesh.vertices.size();
	std::vector<float> positions, normals, texcoords;
	positions.reserve(count * 3);
	normals.reserve(count * 3);
	texcoords.reserve(count * 2);
	// Starts inverted, so the first vertex replaces both ends. The upper end needs lowest(), since
	// min() of a double is the smallest positive value and would be wrong for all-negative
	// coordinates.
	gltf::Bounds bounds { { std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max() },
		{ std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest() } };
	for (const morvellian::LevelVertex &v : mesh.vertices) {
		const float p[3] = { v.x, v.y, v.z };
		for (int i = 0; i < 3; ++i) {
			positions.push_back(p[i]);
			bounds.min[i] = std::min(bounds.min[i], static_cast<double>(p[i]));
			bounds.max[i] = std::max(bounds.max[i], static_cast<double>(p[i]));
		}
		normals.insert(normals.end(), { v.nx, v.ny, v.nz });
		texcoords.insert(texcoords.end(), { v.u, v.v });
	}
	constexpr uint32_t ArrayBuffer = 34962;
	constexpr uint32_t ElementArrayBuffer = 34963;
	Value attributes = Value::object();
	attributes.set("POSITION", Value(Check(g.accessor(BytesOf(positions), gltf::FLOAT, count, 3, false, bounds, ArrayBuffer))));
	attributes.set("NORMAL", Value(Check(g.accessor(BytesOf(normals), gltf::FLOAT, count, 3, false, {}, ArrayBuffer))));
	attributes.set("TEXCOORD_0", Value(Check(g.accessor(BytesOf(texcoords), gltf::FLOAT, count, 2, false, {}, ArrayBuffer))));
	// The 4 bytes per index must agree with the UINT component type passed below.
	const std::span<const uint8_t> indexBytes { reinterpret_cast<const uint8_t *>(mesh.indices.data()), mesh.indices.size() * 4 };
	const size_t indices = Check(g.accessor(indexBytes, gltf::UINT, mesh.indices.size(), 1, false, {}, ElementArrayBuffer));

	v2a_convert::texture::Image atlas { static_cast<uint32_t>(mesh.atlasWidth), static_cast<uint32_t>(mesh.atlasHeight), mesh.atlasPixels };
	auto png = v2a_convert::texture::encode_png_fast(atlas);
	if (!png)
		throw std::runtime_error(png.error().text);
	const size_t texture = Check(g.image(*png, name + " atlas"));

	Value baseColour = Value::object();
	baseColour.set("index", Value(texture));
	Value pbr = Value::object();
	pbr.set("baseColorTexture", std::move(baseColour));
	// glTF takes a missing metallic factor as 1, which would show the atlas as metal.
	pbr.set("metallicFactor", 0);
	Value material = Value::object();
	material.set("name", Value(name));
	material.set("pbrMetallicRoughness", std::move(pbr));
	// MASK drops texels whose alpha is below glTF's default cutoff of 0.5 and draws the rest
	// opaque, so no sorting by depth is needed.
	material.set("alphaMode", "MASK");
	material.set("doubleSided", true);
	const size_t materialIndex = Check(g.add("materials", std::move(material)));

	Value primitive = Value::object();
	primitive.set("attributes", std::move(attributes));
	primitive.set("indices", Value(indices));
	primitive.set("material", Value(materialIndex));
	// Mode 4 is glTF's triangle list: each three indices make one triangle.
	primitive.set("mode", 4);
	Value meshRecord = Value::object();
	meshRecord.set("name", Value(name));
	meshRecord.set("primitives", Value(Array { std::move(primitive) }));
	const size_t meshIndex = Check(g.add("meshes", std::move(meshRecord)));
	Value node = Value::object();
	node.set("name", Value(name));
	node.set("mesh", Value(meshIndex));
	const size_t nodeIndex = Check(g.add("nodes", std::move(node)));
	// A viewer draws the nodes its scene lists, so the node is entered in the first scene.
	if (Array *scenes = g.doc.as_object()->at("scenes").as_array())
		(*scenes)[0].as_object()->at("nodes").push(Value(nodeIndex));
	// finish() takes the builder as an rvalue, so nothing may be added to g after this.
	return Check(std::move(g).finish());
}

} // namespace level_mesh_glb
