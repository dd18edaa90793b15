// The core's glTF side: the extras JSON reader, the model loader's subset, limits and messages, the
// rest-pose bake and the pose functions.
#include <gtest/gtest.h>

#include <cmath>

#include "core/level_mesh/test_gltf.hpp"
#include "level_mesh/extras_json.hpp"
#include "level_mesh/gltf_mesh.hpp"
#include "level_mesh/gltf_model.hpp"

namespace morvellian::render3d {
namespace {

using test_gltf::Document;
using test_gltf::Triangle;

// Succeeds when one value parses and nothing but whitespace follows it. The out value is written
// even on failure, so callers check the result before they use it.
bool ParsesJson(std::string_view text, JsonValue *out = nullptr)
{
	JsonReader reader(text);
	JsonValue value;
	// Nesting is counted from 0 here, which sets where the depth limit tested below falls.
	const bool ok = ParseJsonValue(reader, value, 0);
	reader.SkipWhitespace();
	if (out != nullptr)
		*out = value;
	return ok && reader.AtEnd();
}

TEST(ExtrasJsonTest, ReadsTheTreeAndRefusesMalformedText)
{
	JsonValue v;
	EXPECT_TRUE(ParsesJson("[]"));
	EXPECT_TRUE(ParsesJson("{}"));
	ASSERT_TRUE(ParsesJson(" { \"a\" : [ 1 , 2.5e1 , -3 ] } ", &v));
	ASSERT_EQ(v.type, JsonType::Object);
	EXPECT_EQ(v.keys, (std::vector<std::string> { "a" }));
	ASSERT_EQ(v.items[0].items.size(), 3u);
	EXPECT_EQ(v.items[0].items[1].number, 25);
	EXPECT_EQ(v.items[0].items[2].number, -3);
	// These cover trailing commas, a missing comma, a cut keyword, an exponent or mantissa without
	// digits, text after a complete value and an unclosed string.
	for (const char *bad : { "[1,]", "{\"a\":1,}", "[1 2]", "nul", "1e", "-e5", "truex", "[\"open" })
		EXPECT_FALSE(ParsesJson(bad)) << bad;
	// The limit sits exactly between these two lines: 64 arrays around a number are read, 65 are
	// refused.
	EXPECT_TRUE(ParsesJson(std::string(64, '[') + "1" + std::string(64, ']')));
	EXPECT_FALSE(ParsesJson(std::string(65, '[') + "1" + std::string(65, ']')));
	ASSERT_TRUE(ParsesJson("\"x\\u00e9y\\qz\"", &v));
	EXPECT_EQ(v.text, "x?yqz");
	// A number too large for the type reads as infinity instead of failing, so code that uses such
	// values has to check for finiteness itself.
	ASSERT_TRUE(ParsesJson("1e99999", &v));
	EXPECT_TRUE(std::isinf(v.number));
	// The reader is looser than JSON, which forbids leading zeros and, further down, numbers such
	// as 1. and .5 that lack digits on one side of the point.
	ASSERT_TRUE(ParsesJson("007", &v));
	EXPECT_EQ(v.number, 7);
	ASSERT_TRUE(ParsesJson("[true, false, null, 1., .5]", &v));
	EXPECT_EQ(v.items[0].type, JsonType::Boolean);
	// A boolean also fills the number field, 1 for true and 0 for false.
	EXPECT_EQ(v.items[0].number, 1);
	EXPECT_EQ(v.items[1].number, 0);
	EXPECT_EQ(v.items[2].type, JsonType::Null);
	EXPECT_EQ(v.items[4].number, 0.5);
	// With a repeated key, the lookup returns the first entry.
	ASSERT_TRUE(ParsesJson("{\"k\": 1, \"k\": 2}", &v));
	ASSERT_NE(JsonFind(v, "k"), nullptr);
	EXPECT_EQ(JsonFind(v, "k")->number, 1);
	float vec[3];
	ASSERT_TRUE(ParsesJson("[1, 2, 3]", &v));
	EXPECT_TRUE(ReadJsonVec3(&v, vec));
	int32_t node = 0;
	ASSERT_TRUE(ParsesJson("2", &v));
	// The second argument is the node count, so index 2 is valid among 3 nodes and out of range
	// among 2.
	EXPECT_TRUE(ReadJsonNodeIndex(&v, 3, node));
	EXPECT_FALSE(ReadJsonNodeIndex(&v, 2, node));
}

/// A skin of `joints` root joints, `meshNodes` skinned triangle nodes using it and `rigid` rigid nodes.
Document Skinned(int joints, int meshNodes, int rigid = 0, int skins = 1)
{
	Document d;
	// The joints are added before the other nodes and so take node indices 0 to joints - 1; the
	// first skinned node follows at index joints. Tests that edit nodes by index rely on this
	// order.
	std::vector<int> jointNodes;
	for (int j = 0; j < joints; ++j)
		jointNodes.push_back(d.Node({ { "name", "joint" + std::to_string(j) } }));
	// Every skin lists the same joints, and the mesh nodes below use skin 0 whatever the number of
	// skins.
	for (int s = 0; s < skins; ++s)
		d.doc["skins"].push_back({ { "joints", jointNodes } });
	// Twelve values are four joint slots for each of three vertices. With the weights below, each
	// vertex hangs fully on joint 0.
	const std::vector<uint8_t> jointValues(12, 0);
	const std::vector<float> weights { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 };
	for (int m = 0; m < meshNodes; ++m) {
		const int mesh = d.TriangleMesh(Triangle);
		d.doc["meshes"][mesh]["primitives"][0]["attributes"]["JOINTS_0"] = d.Ints(jointValues, test_gltf::UnsignedByte, "VEC4", 4);
		d.doc["meshes"][mesh]["primitives"][0]["attributes"]["WEIGHTS_0"] = d.Floats(weights, "VEC4", 4);
		d.Node({ { "name", "body" + std::to_string(m) }, { "mesh", mesh }, { "skin", 0 } });
	}
	for (int r = 0; r < rigid; ++r)
		d.Node({ { "name", "prop" + std::to_string(r) }, { "mesh", d.TriangleMesh(Triangle) } });
	return d;
}

// Returns the loader's message, or the word "loaded" on success, so a single string comparison
// covers acceptance and the exact reason for refusal.
std::string Refusal(const std::vector<uint8_t> &bytes, GltfLoadOptions options = {})
{
	GltfModel model;
	std::string error;
	if (LoadGltfModel(bytes, model, error, options))
		return "loaded";
	return error;
}

TEST(GltfModelTest, LimitsAndTheirMessages)
{
	// Both limits are met at once here, 200 joints and 128 mesh nodes; the next two lines exceed
	// one of them at a time.
	EXPECT_EQ(Refusal(Skinned(200, 128).Glb()), "loaded");
	EXPECT_EQ(Refusal(Skinned(201, 1).Glb()), "too many joints");
	EXPECT_EQ(Refusal(Skinned(1, 129).Glb()), "too many mesh nodes");
	// The limit on mesh nodes does not apply when a model without a skin is allowed.
	EXPECT_EQ(Refusal(Skinned(1, 129).Glb(), { .allowNoSkin = true }), "loaded");
	// Rigid nodes get bones after the joints: 200 joints take 0 to 199 and 56 rigid nodes take 200
	// to 255. A 57th would need bone 256, which no longer fits in a byte.
	EXPECT_EQ(Refusal(Skinned(200, 1, 56).Glb(), { .allowNoSkin = true }), "loaded") << "the 56th rigid node is bone 255";
	EXPECT_EQ(Refusal(Skinned(200, 1, 57).Glb(), { .allowNoSkin = true }), "too many rigid mesh nodes");
	EXPECT_EQ(Refusal(Skinned(0, 0, 1, 0).Glb()), "expected exactly one skin");
	EXPECT_EQ(Refusal(Skinned(0, 0, 1, 0).Glb(), { .allowNoSkin = true }), "loaded");
	// Two skins are refused under either option; the option changes the message and permits zero
	// skins, not several.
	EXPECT_EQ(Refusal(Skinned(1, 1, 0, 2).Glb()), "expected exactly one skin");
	EXPECT_EQ(Refusal(Skinned(1, 1, 0, 2).Glb(), { .allowNoSkin = true }), "expected no skin or exactly one skin");
	EXPECT_EQ(Refusal({ 'n', 'o', 'p', 'e' }), "not a valid glTF / GLB file");
	EXPECT_EQ(Refusal({}), "not a valid glTF / GLB file");

	Document other = Skinned(1, 1, 0, 2);
	// Node 0 is the joint, so node 1 is the skinned body. Moving it to the second skin shows that
	// the count of skins matters, not which one is used.
	other.doc["nodes"][1]["skin"] = 1;
	EXPECT_EQ(Refusal(other.Glb(), { .allowNoSkin = true }), "expected no skin or exactly one skin");

	// This document is the base for the cases below, which copy it and damage one property each,
	// so that a refusal has a single cause.
	Document rigid;
	rigid.Node({ { "mesh", rigid.TriangleMesh(Triangle) } });
	EXPECT_EQ(Refusal(rigid.Json(), { .allowNoSkin = true }), "loaded") << "a base64 data URI buffer";
	EXPECT_EQ(Refusal(rigid.Json("model.bin"), { .allowNoSkin = true }), "the GLB has no embedded binary buffer");

	Document lines = rigid;
	// Mode 1 is a line list in glTF; triangles are mode 4, the default when no mode is given.
	lines.doc["meshes"][0]["primitives"][0]["mode"] = 1;
	EXPECT_EQ(Refusal(lines.Glb(), { .allowNoSkin = true }), "only triangle primitives are supported");
	Document noNormal = rigid;
	noNormal.doc["meshes"][0]["primitives"][0]["attributes"].erase("NORMAL");
	EXPECT_EQ(Refusal(noNormal.Glb(), { .allowNoSkin = true }), "a primitive lacks POSITION or NORMAL");
	Document noJoints = Skinned(1, 1);
	// The weights stay in place, so losing the joints alone is enough for the refusal.
	noJoints.doc["meshes"][0]["primitives"][0]["attributes"].erase("JOINTS_0");
	EXPECT_EQ(Refusal(noJoints.Glb()), "a skinned primitive lacks JOINTS_0 / WEIGHTS_0");
	Document empty;
	empty.Node({ { "name", "nothing" } });
	EXPECT_EQ(Refusal(empty.Glb(), { .allowNoSkin = true }), "no geometry");
}

TEST(GltfModelTest, MalformedDocumentsAreRefusedNotRead)
{
	Document d;
	// Index 7 points past the three vertices of the triangle and would read beyond them if it were
	// taken on trust.
	d.Node({ { "mesh", d.TriangleMesh(Triangle, { 0, 1, 7 }) } });
	EXPECT_EQ(Refusal(d.Glb(), { .allowNoSkin = true }), "an index lies past its primitive's vertices");
	Document shortBuffer;
	shortBuffer.Node({ { "mesh", shortBuffer.TriangleMesh(Triangle) } });
	// The count is raised while the binary data stays as it was, so the accessor claims far more
	// elements than its view holds.
	shortBuffer.doc["accessors"][0]["count"] = 1000;
	EXPECT_EQ(Refusal(shortBuffer.Glb(), { .allowNoSkin = true }), "an accessor lies outside its buffer view");
	Document cycle;
	// Each node names the other as its child, so a walk up or down the hierarchy would never end.
	// The test requires a refusal but leaves the message open.
	cycle.Node({ { "children", { 1 } } });
	cycle.Node({ { "children", { 0 } }, { "mesh", cycle.TriangleMesh(Triangle) } });
	EXPECT_NE(Refusal(cycle.Glb(), { .allowNoSkin = true }), "loaded");
}

TEST(GltfModelTest, MeshPartsVerticesAndMaterials)
{
	// Two skinned mesh nodes of 3 and 9 vertices: the larger becomes part 0.
	Document d = Skinned(1, 1);
	// Nine vertices against the three of the first mesh make this the larger part although its
	// node comes later in the document.
	const std::vector<float> nine { 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
	const int mesh = d.TriangleMesh(nine);
	// Weights (0, 0, 0, 0), (2, 2, 0, 0) and a joint of 300 on the big mesh.
	std::vector<uint16_t> joints(36, 0);
	// Each vertex has four slots, so element 4 is the first joint of vertex 1. The value 300 does
	// not fit in a byte and is held at 255, not wrapped to 44.
	joints[4] = 300;
	std::vector<float> weights(36, 0);
	// Vertex 1 gets weights 2 and 2, which are divided by their sum of 4 to give 0.5 each. Vertex
	// 0 keeps all zeros and is given full weight on its first slot.
	weights[4] = 2;
	weights[5] = 2;
	// The remaining vertices get an ordinary full weight, so vertices 0 and 1 are the sole special
	// cases.
	for (size_t v = 2; v < 9; ++v)
		weights[v * 4] = 1;
	d.doc["meshes"][mesh]["primitives"][0]["attributes"]["JOINTS_0"] = d.Ints(joints, test_gltf::UnsignedShort, "VEC4", 4);
	d.doc["meshes"][mesh]["primitives"][0]["attributes"]["WEIGHTS_0"] = d.Floats(weights, "VEC4", 4);
	d.Node({ { "name", "big" }, { "mesh", mesh }, { "skin", 0 } });
	GltfModel model;
	std::string error;
	ASSERT_TRUE(LoadGltfModel(d.Glb(), model, error)) << error;
	EXPECT_EQ(model.meshPartNames, (std::vector<std::string> { "big", "body0" }));
	ASSERT_EQ(model.vertices.size(), 12u);
	EXPECT_EQ(model.vertices[0].weights, (std::array<float, 4> { 1, 0, 0, 0 }));
	EXPECT_EQ(model.vertices[1].weights, (std::array<float, 4> { 0.5F, 0.5F, 0, 0 }));
	EXPECT_EQ(model.vertices[1].joints[0], 255);
	// The big part fills vertices 0 to 8, so vertex 9 opens the second part. The tag carries the
	// part index from bit 8 upwards, and index 1 gives 1 << 8.
	EXPECT_EQ(model.vertices[9].tag, 1u << 8) << "the second part";
	ASSERT_EQ(model.materials.size(), 1u) << "one default material";
	// A primitive that names no material gets a non-metallic one, unlike a glTF material that
	// leaves out its metallic factor, which counts as 1.
	EXPECT_EQ(model.materials[0].metallicFactor, 0);
	EXPECT_EQ(model.materials[0].roughnessFactor, 1);
	EXPECT_EQ(model.indices.size(), 12u) << "non-indexed primitives: one index per vertex";
	EXPECT_EQ(model.vertices[0].uv, (std::array<float, 2> { 0, 0 }));

	// Materials sharing an image, an image given by URI, the specular extension.
	Document m;
	const int texture = m.Image({ 1, 2, 3, 4 }, "image/png");
	// This image gets index 1 after the embedded one, and the texture added next points at it.
	m.doc["images"].push_back({ { "uri", "outside.png" } });
	m.doc["textures"].push_back({ { "source", 1 } });
	m.doc["materials"] = nlohmann::json::array(
	    { { { "name", "a" }, { "pbrMetallicRoughness", { { "baseColorTexture", { { "index", texture } } }, { "metallicFactor", 0.25 } } } },
	        { { "name", "b" }, { "pbrMetallicRoughness", { { "baseColorTexture", { { "index", texture } } } } },
	            { "normalTexture", { { "index", 1 }, { "scale", 2.0 } } },
	            { "extensions", { { "KHR_materials_specular", { { "specularFactor", 0.5 } } } } } } });
	m.Node({ { "mesh", m.TriangleMesh(Triangle, {}, 1) } });
	ASSERT_TRUE(LoadGltfModel(m.Glb(), model, error, { .allowNoSkin = true })) << error;
	// Two materials use the embedded picture, yet it is stored once, and the image without
	// embedded bytes takes no slot.
	ASSERT_EQ(model.images.size(), 1u);
	EXPECT_EQ(model.images[0].bytes, (std::vector<uint8_t> { 1, 2, 3, 4 }));
	EXPECT_EQ(model.materials[0].baseColorImage, 0);
	EXPECT_EQ(model.materials[1].baseColorImage, 0);
	EXPECT_EQ(model.materials[1].normalImage, -1) << "an image given only by URI";
	// The document asks for a scale of 2, but with no normal image to apply it to, the scale falls
	// back to 1.
	EXPECT_EQ(model.materials[1].normalScale, 1);
	EXPECT_EQ(model.materials[1].specularFactor, 0.5F);
	EXPECT_EQ(model.submeshes[0].material, 1);

	// A KTX2 image is its texture's source through the converter's texture extension, or through the name
	// its earlier builds wrote, which converted caches may still hold.
	for (const char *extension : { "SKARVENDEL_texture_ktx2", "KHR_texture_basisu" }) {
		SCOPED_TRACE(extension);
		Document k;
		const int plain = k.Image({ 9, 9 }, "image/png");
		const int ktx2 = k.Image({ 0xAB, 0x4B, 0x54, 0x58 }, "image/ktx2");
		// The whole texture entry is replaced, so it has no plain source left, and image 1 can be
		// reached through the extension alone.
		k.doc["textures"][ktx2] = { { "extensions", { { extension, { { "source", 1 } } } } } };
		k.doc["extensionsUsed"] = { extension };
		k.doc["extensionsRequired"] = { extension };
		k.doc["materials"] = nlohmann::json::array({ { { "pbrMetallicRoughness", { { "baseColorTexture", { { "index", ktx2 } } } } },
		    { "normalTexture", { { "index", plain } } } } });
		k.Node({ { "mesh", k.TriangleMesh(Triangle, {}, 0) } });
		ASSERT_TRUE(LoadGltfModel(k.Glb(), model, error, { .allowNoSkin = true })) << error;
		// The model is reused from one load to the next. Exactly two images here means that a load
		// replaces the earlier contents instead of adding to them.
		ASSERT_EQ(model.images.size(), 2u);
		// The image is looked up through the material's index, so the test does not depend on the
		// order in which images are stored.
		EXPECT_EQ(model.images[model.materials[0].baseColorImage].mimeType, "image/ktx2");
		// The four bytes are no complete picture; the loader hands image data on without decoding
		// it.
		EXPECT_EQ(model.images[model.materials[0].baseColorImage].bytes, (std::vector<uint8_t> { 0xAB, 0x4B, 0x54, 0x58 }));
		EXPECT_EQ(model.images[model.materials[0].normalImage].mimeType, "image/png");
	}
}

TEST(GltfModelTest, NodeTransformsAndExtras)
{
	Document d;
	// A matrix (its translation, rotation and scale decomposed); a mirrored matrix.
	d.Node({ { "matrix", { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1 } }, { "mesh", d.TriangleMesh(Triangle) } });
	// A mirrored matrix cannot be a pure rotation. The sign goes into the x scale, which leaves
	// the rotation at identity with w = 1.
	d.Node({ { "matrix", { -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } } });
	d.doc["extras"] = nlohmann::json::array();
	// The pointer follows the innermost array. It stays valid because each step appends to that
	// array alone and never again to one of its parents.
	nlohmann::json *deep = &d.doc["extras"];
	for (int i = 0; i < 70; ++i) {
		deep->push_back(nlohmann::json::array());
		deep = &deep->back();
	}
	GltfModel model;
	std::string error;
	// Extras that cannot be read do not stop the model from loading; they are reported separately
	// in extrasError. The 70 nested arrays exceed the reader's limit of 64.
	ASSERT_TRUE(LoadGltfModel(d.Glb(), model, error, { .allowNoSkin = true })) << error;
	EXPECT_EQ(model.nodes[0].translation, (std::array<float, 3> { 7, 8, 9 }));
	EXPECT_EQ(model.nodes[0].scale, (std::array<float, 3> { 2, 3, 4 }));
	EXPECT_FLOAT_EQ(model.nodes[1].scale[0], -1);
	EXPECT_NEAR(model.nodes[1].rotation[3], 1, 1e-6);
	EXPECT_EQ(model.extrasError, "the extras are not valid JSON") << "nested deeper than the reader takes";
}

TEST(GltfModelTest, NormalizedSignedBytesReachExactlyOne)
{
	// Normals as normalized signed bytes: 127 and -127 are exactly +1 and -1, and -128 is held at -1.
	Document d;
	const std::vector<int8_t> normals { 127, 0, -127, -127, 127, 0, 0, -128, 127 };
	// Component type 5120 is the signed byte, and the last argument marks it as normalized. Values
	// are divided by 127: 127 gives 1, while -128 would give about -1.008 and is clamped.
	const int normal = d.Accessor(normals.data(), normals.size(), 5120, 3, "VEC3", true);
	// The primitive is put together by hand so that its normals come from the byte accessor above.
	const nlohmann::json primitive = { { "attributes", { { "POSITION", d.Floats(Triangle, "VEC3", 3) }, { "NORMAL", normal } } } };
	d.doc["meshes"].push_back({ { "primitives", nlohmann::json::array({ primitive }) } });
	d.Node({ { "mesh", 0 } });
	GltfModel model;
	std::string error;
	ASSERT_TRUE(LoadGltfModel(d.Glb(), model, error, { .allowNoSkin = true })) << error;
	ASSERT_EQ(model.vertices.size(), 3u);
	EXPECT_EQ(model.vertices[0].normal, (std::array<float, 3> { 1, 0, -1 }));
	EXPECT_EQ(model.vertices[1].normal, (std::array<float, 3> { -1, 1, 0 }));
	EXPECT_EQ(model.vertices[2].normal, (std::array<float, 3> { 0, -1, 1 }));
}

TEST(GltfMeshTest, RestPoseBake)
{
	// A rigid mesh node at (0, 2, 0) under a node at (1, 0, 0).
	Document rigid;
	rigid.Node({ { "translation", { 1, 0, 0 } }, { "children", { 1 } } });
	rigid.Node({ { "translation", { 0, 2, 0 } }, { "mesh", rigid.TriangleMesh(Triangle) } });
	GltfMesh mesh;
	std::string error;
	ASSERT_TRUE(LoadGltfMesh(rigid.Glb(), mesh, error)) << error;
	// The translations add up along the hierarchy: vertex (1, 0, 0) moves by (0, 2, 0) and then by
	// the parent's (1, 0, 0) to reach (2, 2, 0).
	EXPECT_EQ(mesh.vertices[1].position, (std::array<float, 3> { 2, 2, 0 }));
	EXPECT_EQ(mesh.boundsMin, (std::array<float, 3> { 1, 2, 0 }));
	EXPECT_EQ(mesh.boundsMax, (std::array<float, 3> { 2, 2, 1 }));

	// A skinned vertex half on each of two joints at x = 0 and x = 2; one vertex on a joint past the bones.
	Document skinned;
	skinned.Node({ { "name", "a" } });
	skinned.Node({ { "name", "b" }, { "translation", { 2, 0, 0 } } });
	skinned.doc["skins"].push_back({ { "joints", { 0, 1 } } });
	const int m = skinned.TriangleMesh(Triangle);
	// Each group of four belongs to one vertex: the first uses joints 0 and 1, the second joint 0,
	// and the third joint 9, which a skin of two joints does not have.
	skinned.doc["meshes"][m]["primitives"][0]["attributes"]["JOINTS_0"] = skinned.Ints(std::vector<uint8_t> { 0, 1, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0 }, test_gltf::UnsignedByte, "VEC4", 4);
	skinned.doc["meshes"][m]["primitives"][0]["attributes"]["WEIGHTS_0"] = skinned.Floats({ 0.5F, 0.5F, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, "VEC4", 4);
	skinned.Node({ { "mesh", m }, { "skin", 0 } });
	ASSERT_TRUE(LoadGltfMesh(skinned.Glb(), mesh, error)) << error;
	// The skin gives no inverse bind matrices, so each joint applies its own transform unchanged:
	// half of x = 0 plus half of x = 2 is 1.
	EXPECT_EQ(mesh.vertices[0].position, (std::array<float, 3> { 1, 0, 0 }));
	// A vertex whose joint does not exist is placed at the origin with an upward normal, and the
	// mesh still loads.
	EXPECT_EQ(mesh.vertices[2].position, (std::array<float, 3> { 0, 0, 0 }));
	EXPECT_EQ(mesh.vertices[2].normal, (std::array<float, 3> { 0, 1, 0 }));

	// Beyond the float range: refused.
	Document far;
	// Each scale fits in a float, but their product of 1e60 does not, as the largest float is
	// about 3.4e38. The overflow therefore appears during the bake, not while reading the file.
	far.Node({ { "scale", { 1e30, 1e30, 1e30 } }, { "children", { 1 } } });
	far.Node({ { "scale", { 1e30, 1, 1 } }, { "mesh", far.TriangleMesh({ 1, 0, 0, 0, 1, 0, 0, 0, 1 }) } });
	EXPECT_FALSE(LoadGltfMesh(far.Glb(), mesh, error));
	EXPECT_EQ(error, "non-finite vertex position");
}

TEST(GltfMeshTest, TriangleCountLimit)
{
	// The counts are indices, three to a triangle: 1500000 make exactly 500000 triangles and are
	// accepted, 1500003 make one more and are refused.
	for (const auto &[count, ok] : { std::pair { size_t { 1500000 }, true }, std::pair { size_t { 1500003 }, false } }) {
		Document d;
		// All indices name vertex 0. Triangles without area count like others, so the limit can be
		// reached with three vertices.
		const std::vector<uint32_t> indices(count, 0);
		const int mesh = d.TriangleMesh(Triangle);
		d.doc["meshes"][mesh]["primitives"][0]["indices"] = d.Ints(indices, test_gltf::UnsignedInt, "SCALAR", 1);
		d.Node({ { "mesh", mesh } });
		GltfMesh out;
		std::string error;
		EXPECT_EQ(LoadGltfMesh(d.Glb(), out, error), ok) << count;
		if (!ok) {
			EXPECT_EQ(error, "triangle count outside 1..500000");
		}
	}
}

TEST(GltfMeshTest, ClipSampling)
{
	GltfModel model;
	model.nodes.resize(1);
	// The clip lasts 2 s, and its single channel moves node 0 from x = 0 at 0 s to x = 2 at 2 s.
	// Sampled linearly, x therefore equals the time in the clip, which makes the results below
	// easy to read.
	model.clips.push_back({ "walk", 2.0F, { { 0, 0, false, { 0, 2 }, { 0, 0, 0, 2, 0, 0 } } } });
	std::vector<NodeTransform> pose;
	const auto xAt = [&](float t, bool loop) {
		SampleGltfPose(model, 0, t, loop, pose);
		return pose[0].translation[0];
	};
	EXPECT_FLOAT_EQ(xAt(5, true), 1) << "looping: 5 s samples at 1 s";
	// A negative time wraps from the end of the clip: -0.5 s becomes 1.5 s.
	EXPECT_FLOAT_EQ(xAt(-0.5F, true), 1.5F);
	EXPECT_FLOAT_EQ(xAt(5, false), 2) << "clamped to the end";
	// A stepped channel holds the last key reached, so at 1.5 s the value is still that of the key
	// at 0 s.
	model.clips[0].channels[0].step = true;
	EXPECT_FLOAT_EQ(xAt(1.5F, false), 0);
	// A rotation from (0, 0, 0, 1) to (0, 0, 0, -1) does not turn.
	const std::array<float, 4> q = SlerpQuat({ 0, 0, 0, 1 }, { 0, 0, 0, -1 }, 0.5F);
	// A quaternion and its negative are the same rotation. Blending the two without first aligning
	// their signs would cancel them to zero halfway; either sign of the result is accepted.
	EXPECT_NEAR(std::fabs(q[3]), 1, 1e-6);
}

} // namespace
} // namespace morvellian::render3d
