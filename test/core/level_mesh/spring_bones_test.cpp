// The spring-bone block of a glTF model's extras: every check and its message, the defaults and the
// values derived while reading (normalised directions and rotations, angle cosines, sorted blends), and
// a model that keeps loading without the block it refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/level_mesh/test_gltf.hpp"
#include "level_mesh/spring_bones.hpp"

namespace morvellian::render3d {
namespace {

using nlohmann::json;

/// 0 root; 1 child of 0; 2 child of 1; 3 child of 2 (each one unit up); 4 (scale 1.0005) and 5 (scale
/// 1.002) children of 1; 6 child of 1 at its origin; 7 child of 4.
std::vector<GltfNode> Nodes()
{
	std::vector<GltfNode> nodes(8);
	// Indexed by node, -1 marking the root. Joints 1, 2, 3 form the valid chain, 4 to 7 the valid
	// chain under node 1, and 5 and 6 hang off node 1 for the refusals. Changing an entry changes
	// which message a refusal case gets.
	const int32_t parents[] = { -1, 0, 1, 2, 1, 1, 1, 4 };
	for (size_t i = 0; i < nodes.size(); ++i) {
		nodes[i].parent = parents[i];
		// Nodes 0 and 6 stay at their parent's origin. For node 6 that makes the bone from node 1
		// zero units long, which the zero length refusal relies on.
		nodes[i].translation = { 0, i == 0 || i == 6 ? 0.0F : 1.0F, 0 };
	}
	// The two scales bracket the unit-scale tolerance: 1.0005 must be accepted and 1.002 refused,
	// one on x and the other on y.
	nodes[4].scale = { 1.0005F, 1, 1 };
	nodes[5].scale = { 1, 1.002F, 1 };
	return nodes;
}

// The radius can be overridden so that a refusal case can pass a negative one while the rest of
// the capsule stays valid.
json Capsule(int node, double radius = 0.2)
{
	// A braced list becomes a JSON object only when each of its elements is a pair starting with a
	// string. The extra braces round "capsule" make an object with that one key; without them the
	// shape would be a two-element array.
	return { { "node", node }, { "shape", { { "capsule", { { "offset", { 0, 0, 0 } }, { "tail", { 0, 1, 0 } }, { "radius", radius } } } } } };
}

// Carries the four numbers a joint before the tail must have, and leaves out gravityDir and
// maxAngle so their defaults show. Stiffness 2 and drag 0.3 differ from the defaults 1 and 0.5, so
// a value that was read can be told from one that was not.
json Joint(int node)
{
	return { { "node", node }, { "hitRadius", 0.1 }, { "stiffness", 2 }, { "gravityPower", 0.5 }, { "dragForce", 0.3 } };
}

// The smallest block that exercises every array, and the valid base each case below changes in one
// place. The spring uses group 1 alone, whose colliders are listed as 1, 0: the reversed order
// shows that the listing, not the collider index, decides the order in the spring.
json Block()
{
	// The last joint has only a node, which is accepted for the tail; the same omission on an
	// earlier joint is refused.
	json spring = { { "parentNode", 0 }, { "joints", { Joint(1), Joint(2), { { "node", 3 } } } }, { "colliderGroups", { 1 } } };
	return { { "colliders", { Capsule(0), Capsule(1) } }, { "colliderGroups", { { { "colliders", { 0 } } }, { { "colliders", { 1, 0 } } } } },
		{ "springs", { spring } } };
}

struct Outcome {
	bool accepted;
	SpringBoneSet bones;
	std::string error;
};

// Wraps the block under its key and passes it as text, so each case goes through the JSON reader
// as real extras would. Bones and error come back even on a refusal, letting a test check what is
// left in them.
Outcome Parse(const json &block)
{
	const std::vector<GltfNode> nodes = Nodes();
	Outcome out;
	out.accepted = ParseModelExtras(json { { "SKARVENDEL_springBone", block } }.dump(), nodes, out.bones, out.error);
	return out;
}

TEST(SpringBonesTest, AcceptedBlocksAndWhatIsRead)
{
	const std::vector<GltfNode> nodes = Nodes();
	// Four texts that hold no block: an object with another key, an array, an empty object, and
	// one surrounded by whitespace with a line end. Having no block is a success, not an error.
	for (const std::string text : { R"({"other": 1})", "[1, 2]", "{}", " { } \r\n" }) {
		SpringBoneSet bones;
		// A leftover spring and an old error go in, so the checks below fail unless the parser
		// resets both outputs even when it finds nothing to read.
		bones.springs.emplace_back();
		std::string error = "old";
		EXPECT_TRUE(ParseModelExtras(text, nodes, bones, error)) << text;
		EXPECT_TRUE(bones.springs.empty() && bones.colliders.empty() && std::isinf(bones.floor)) << text;
		EXPECT_EQ(error, "") << text;
	}
	{
		SpringBoneSet bones;
		std::string error;
		// Text after a complete JSON value makes the whole invalid. This message has no block
		// prefix, unlike the refusals of a block's content.
		EXPECT_FALSE(ParseModelExtras("{} x", nodes, bones, error));
		EXPECT_EQ(error, "the extras are not valid JSON");
	}

	// The three arrays may be empty but not absent. json::array() is spelled out because empty
	// braces would not give an array.
	Outcome empty = Parse({ { "colliders", json::array() }, { "colliderGroups", json::array() }, { "springs", json::array() }, { "floor", 0.5 } });
	ASSERT_TRUE(empty.accepted) << empty.error;
	EXPECT_TRUE(empty.bones.colliders.empty() && empty.bones.springs.empty());
	EXPECT_EQ(empty.bones.floor, 0.5F);

	Outcome whole = Parse(Block());
	ASSERT_TRUE(whole.accepted) << whole.error;
	ASSERT_EQ(whole.bones.colliders.size(), 2U);
	EXPECT_EQ(whole.bones.colliders[1].node, 1);
	EXPECT_EQ(whole.bones.colliders[1].tail, (std::array<float, 3> { 0, 1, 0 }));
	EXPECT_EQ(whole.bones.colliders[1].radius, 0.2F);
	ASSERT_EQ(whole.bones.springs.size(), 1U);
	const Spring &spring = whole.bones.springs[0];
	EXPECT_EQ(spring.parentNode, 0);
	ASSERT_EQ(spring.joints.size(), 3U);
	EXPECT_EQ(spring.joints[0].stiffness, 2);
	EXPECT_EQ(spring.joints[1].dragForce, 0.3F);
	EXPECT_EQ(spring.joints[0].gravityDir, (std::array<float, 3> { 0, -1, 0 }));
	// -1 is the cosine of 180 degrees, the smallest a cosine gets, so no direction falls outside
	// the limit.
	EXPECT_EQ(spring.joints[0].maxAngleCos, -1) << "no maxAngle: no limit";
	// The tail keeps every default but its node.
	EXPECT_EQ(spring.joints[2].node, 3);
	EXPECT_EQ(spring.joints[2].stiffness, 1);
	EXPECT_EQ(spring.joints[2].dragForce, 0.5F);
	EXPECT_EQ(spring.colliders, (std::vector<int32_t> { 1, 0 }));
	EXPECT_TRUE(spring.parentBlend.empty());
	EXPECT_TRUE(std::isinf(whole.bones.floor));
}

TEST(SpringBonesTest, ValuesDerivedWhileReading)
{
	// The change edits a fresh valid block, and the check sees spring 0 once the block has been
	// accepted.
	struct Case {
		const char *what;
		std::function<void(json &)> change;
		std::function<void(const Spring &)> check;
	};
	// Worked values: gravity (0, -2, 0) divided by its length 2 gives (0, -1, 0), while a zero
	// vector has no length to divide by and is kept. Groups 0, 1, 0 expand to {0}, {1, 0}, {0},
	// hence colliders 0, 1, 0, 0. The cosine of 90 degrees is compared with a tolerance because it
	// need not come out as exactly 0 in floating point. The scale case has an empty check since
	// being accepted is its whole result.
	const Case cases[] = {
		{ "maxAngle 90", [](json &b) { b["springs"][0]["joints"][0]["maxAngle"] = 90; },
		    [](const Spring &s) { EXPECT_NEAR(s.joints[0].maxAngleCos, 0, 1e-6); } },
		{ "maxAngle 180", [](json &b) { b["springs"][0]["joints"][0]["maxAngle"] = 180; },
		    [](const Spring &s) { EXPECT_FLOAT_EQ(s.joints[0].maxAngleCos, -1); } },
		{ "gravityDir zero stays zero", [](json &b) { b["springs"][0]["joints"][0]["gravityDir"] = { 0, 0, 0 }; },
		    [](const Spring &s) { EXPECT_EQ(s.joints[0].gravityDir, (std::array<float, 3> { 0, 0, 0 })); } },
		{ "gravityDir is normalised", [](json &b) { b["springs"][0]["joints"][0]["gravityDir"] = { 0, -2, 0 }; },
		    [](const Spring &s) { EXPECT_EQ(s.joints[0].gravityDir, (std::array<float, 3> { 0, -1, 0 })); } },
		{ "scale 1.0005 is unit", [](json &b) { b["springs"][0]["joints"] = { Joint(4), { { "node", 7 } } }; b["springs"][0]["parentNode"] = 1; },
		    [](const Spring &) {} },
		{ "a group named twice repeats its colliders", [](json &b) { b["springs"][0]["colliderGroups"] = { 0, 1, 0 }; },
		    [](const Spring &s) { EXPECT_EQ(s.colliders, (std::vector<int32_t> { 0, 1, 0, 0 })); } },
		{ "parentBlend null is none", [](json &b) { b["springs"][0]["parentBlend"] = nullptr; },
		    [](const Spring &s) { EXPECT_TRUE(s.parentBlend.empty()); } },
		{ "parentBlend sorted by weight, rotation normalised",
		    [](json &b) {
		        // The lighter entry is written first, so only a sort puts node 5 with 0.7 ahead of
		        // node 2 with 0.3. The weights add up to 1, as a blend must. Rotation (0, 0, 0, 2)
		        // has length 2 and becomes (0, 0, 0, 1).
		        b["springs"][0]["parentBlend"] = {
			        { { "node", 2 }, { "weight", 0.3 }, { "restOffset", { { "translation", { 1, 2, 3 } }, { "rotation", { 0, 0, 0, 2 } } } } },
			        { { "node", 5 }, { "weight", 0.7 }, { "restOffset", { { "translation", { 0, 0, 0 } }, { "rotation", { 0, 0, 0, 0 } } } } },
		        };
		    },
		    [](const Spring &s) {
		        // An ASSERT here returns from this lambda only; it guards the indexing below, and
		        // the loop over the cases goes on.
		        ASSERT_EQ(s.parentBlend.size(), 2U);
		        EXPECT_EQ(s.parentBlend[0].node, 5);
		        EXPECT_EQ(s.parentBlend[0].restRotation, (std::array<float, 4> { 0, 0, 0, 1 })) << "a zero quaternion is the identity";
		        EXPECT_EQ(s.parentBlend[1].node, 2);
		        EXPECT_EQ(s.parentBlend[1].restTranslation, (std::array<float, 3> { 1, 2, 3 }));
		        EXPECT_EQ(s.parentBlend[1].restRotation, (std::array<float, 4> { 0, 0, 0, 1 }));
		    } },
	};
	for (const Case &c : cases) {
		json block = Block();
		c.change(block);
		const Outcome out = Parse(block);
		ASSERT_TRUE(out.accepted) << c.what << ": " << out.error;
		ASSERT_EQ(out.bones.springs.size(), 1U) << c.what;
		c.check(out.bones.springs[0]);
	}
}

TEST(SpringBonesTest, EveryRefusalAndItsMessage)
{
	struct Case {
		std::function<void(json &)> change;
		const char *message;
	};
	// Weight 0.5 lets two copies add up to a valid 1, so a case can spoil one of them: 0.5 + 0.4 =
	// 0.9 gives the sum message.
	json blend = { { "node", 2 }, { "weight", 0.5 }, { "restOffset", { { "translation", { 0, 0, 0 } }, { "rotation", { 0, 0, 0, 1 } } } } };
	// The message also pins the order of the checks where a block has two faults. The single blend
	// entry with a three-number rotation sums to 0.5, yet is reported as a bad entry; node 3 is no
	// child of node 5, yet the scale is reported first. 1e39 is a finite double beyond the float
	// range of about 3.4e38, so it is refused as a number. Node 8 and collider or group 2 are one
	// past the last valid index.
	const Case cases[] = {
		{ [](json &b) { b.erase("springs"); }, "colliders, colliderGroups and springs must be arrays" },
		{ [](json &b) { b["colliderGroups"] = json::object(); }, "colliders, colliderGroups and springs must be arrays" },
		{ [](json &b) { b = json::array(); }, "colliders, colliderGroups and springs must be arrays" },
		{ [](json &b) { b["floor"] = "low"; }, "floor must be a number" },
		{ [](json &b) { b["floor"] = 1e39; }, "floor must be a number" },
		{ [](json &b) { b["colliders"][0] = Capsule(0, -0.1); }, "collider 0 is not a capsule on a node" },
		{ [](json &b) { b["colliders"][0]["shape"]["capsule"].erase("tail"); }, "collider 0 is not a capsule on a node" },
		{ [](json &b) { b["colliders"][1]["node"] = 1.5; }, "collider 1 is not a capsule on a node" },
		{ [](json &b) { b["colliders"][1]["node"] = 8; }, "collider 1 is not a capsule on a node" },
		{ [](json &b) { b["colliders"][1]["shape"] = { { "sphere", json::object() } }; }, "collider 1 is not a capsule on a node" },
		{ [](json &b) { b["colliderGroups"][0] = json::object(); }, "a collider group has no colliders array" },
		{ [](json &b) { b["colliderGroups"][1]["colliders"] = { 2 }; }, "a collider group names a missing collider" },
		{ [](json &b) { b["springs"][0]["joints"] = { Joint(1) }; }, "spring 0 needs a parentNode and at least two joints" },
		{ [](json &b) { b["springs"][0].erase("parentNode"); }, "spring 0 needs a parentNode and at least two joints" },
		{ [](json &b) { b["springs"][0]["joints"][1]["node"] = -1; }, "spring 0 has a joint without a valid node" },
		// A grandchild of the first joint's node as the second joint.
		{ [](json &b) { b["springs"][0]["joints"] = { Joint(1), { { "node", 3 } } }; }, "spring 0: node 3 is not the child of the joint before it" },
		{ [](json &b) { b["springs"][0]["joints"][0].erase("hitRadius"); },
		    "spring 0 has a joint without hitRadius, stiffness, gravityPower and dragForce" },
		{ [](json &b) { b["springs"][0]["joints"][1]["dragForce"] = 1e39; },
		    "spring 0 has a joint without hitRadius, stiffness, gravityPower and dragForce" },
		{ [](json &b) { b["springs"][0]["joints"][0]["gravityDir"] = { 0, 1 }; }, "spring 0 has a bad gravityDir" },
		{ [](json &b) { b["springs"][0]["joints"][0]["maxAngle"] = 181; }, "spring 0 has a maxAngle outside 0..180" },
		{ [](json &b) { b["springs"][0]["joints"][0]["maxAngle"] = -1; }, "spring 0 has a maxAngle outside 0..180" },
		{ [](json &b) { b["springs"][0]["parentNode"] = 1; b["springs"][0]["joints"] = { Joint(5), { { "node", 3 } } }; },
		    "spring 0: spring joints must have unit scale" },
		{ [](json &b) { b["springs"][0]["parentNode"] = 0; b["springs"][0]["joints"] = { Joint(1), { { "node", 6 } } }; },
		    "spring 0 has a zero length bone" },
		{ [](json &b) { b["springs"][0].erase("colliderGroups"); }, "spring 0 has no colliderGroups array" },
		{ [](json &b) { b["springs"][0]["colliderGroups"] = { 2 }; }, "spring 0 names a missing collider group" },
		{ [](json &b) { b["springs"][0]["parentBlend"] = json::array(); }, "spring 0: parentBlend must be a non-empty array" },
		{ [](json &b) { b["springs"][0]["parentBlend"] = json::object(); }, "spring 0: parentBlend must be a non-empty array" },
		{ [&blend](json &b) { b["springs"][0]["parentBlend"] = { blend, blend }; b["springs"][0]["parentBlend"][1]["weight"] = -0.5; },
		    "spring 0 has a bad parentBlend entry" },
		{ [&blend](json &b) { b["springs"][0]["parentBlend"] = { blend }; b["springs"][0]["parentBlend"][0]["restOffset"]["rotation"] = { 0, 0, 1 }; },
		    "spring 0 has a bad parentBlend entry" },
		{ [&blend](json &b) { b["springs"][0]["parentBlend"] = { blend, blend }; b["springs"][0]["parentBlend"][1]["weight"] = 0.4; },
		    "spring 0: parentBlend weights must sum to 1" },
		// The index in the prefix is the spring's own.
		{ [](json &b) { b["springs"].push_back(b["springs"][0]); b["springs"][1]["joints"] = { Joint(1) }; },
		    "spring 1 needs a parentNode and at least two joints" },
	};
	for (const Case &c : cases) {
		json block = Block();
		c.change(block);
		const Outcome out = Parse(block);
		// EXPECT rather than ASSERT, so one wrong message does not hide the cases after it.
		EXPECT_FALSE(out.accepted) << c.message;
		EXPECT_EQ(out.error, std::string("SKARVENDEL_springBone: ") + c.message);
		// A refusal leaves the set as if no block had been given, with nothing of the parts read
		// before the fault.
		EXPECT_TRUE(out.bones.colliders.empty() && out.bones.springs.empty() && std::isinf(out.bones.floor)) << c.message;
	}
}

TEST(SpringBonesTest, TheLoaderKeepsTheBlockOrLoadsWithoutIt)
{
	using test_gltf::Document;
	Document d;
	const int mesh = d.TriangleMesh(test_gltf::Triangle);
	// Nodes get their indices in the order they are added: body 0, hair 1, tip 2. The children
	// lists and the block name them by these numbers, so the order of the three calls matters.
	d.Node({ { "name", "body" }, { "mesh", mesh }, { "children", { 1 } } });
	d.Node({ { "name", "hair" }, { "translation", { 0, 1, 0 } }, { "children", { 2 } } });
	d.Node({ { "name", "tip" }, { "translation", { 0, 1, 0 } } });
	json block = { { "colliders", { Capsule(0), Capsule(1) } }, { "colliderGroups", { { { "colliders", { 0, 1 } } } } },
		{ "springs", { { { "parentNode", 0 }, { "joints", { Joint(1), { { "node", 2 } } } }, { "colliderGroups", { 0 } } } } } };
	// The block sits in the extras of the document root, not in those of a node or mesh.
	d.doc["extras"] = { { "SKARVENDEL_springBone", block } };
	GltfModel model;
	std::string error;
	// The document has no skin, which the option permits. Glb() serialises the document as it
	// stands at the call, so the edit further down reaches the second load only.
	ASSERT_TRUE(LoadGltfModel(d.Glb(), model, error, { .allowNoSkin = true })) << error;
	EXPECT_EQ(model.extrasError, "");
	ASSERT_EQ(model.springBones.springs.size(), 1U);
	ASSERT_EQ(model.springBones.colliders.size(), 2U);
	EXPECT_EQ(model.springBones.colliders[0].part, 0) << "the mesh part of the node named body";
	EXPECT_EQ(model.springBones.colliders[1].part, -1) << "hair holds no mesh";

	d.doc["extras"]["SKARVENDEL_springBone"]["floor"] = "low";
	GltfModel refused;
	// The refusal is reported in the model's extrasError while the load itself succeeds, so a
	// caller that wants to know about it has to look there.
	ASSERT_TRUE(LoadGltfModel(d.Glb(), refused, error, { .allowNoSkin = true })) << "a refused block never refuses the model";
	EXPECT_EQ(refused.extrasError, "SKARVENDEL_springBone: floor must be a number");
	EXPECT_TRUE(refused.springBones.springs.empty() && refused.springBones.colliders.empty());
	// The triangle is still loaded: only the spring bones are dropped.
	EXPECT_FALSE(refused.vertices.empty());
}

} // namespace
} // namespace morvellian::render3d
