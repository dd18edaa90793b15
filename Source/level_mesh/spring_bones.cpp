/*
 * Turns the spring-bone block of a model's extras into a SpringBoneSet, checking it against the
 * node list on the way. ParseModelExtras parses the text and hands the object to ParseSpringBones,
 * which reads colliders, then groups, then springs; the order matters because groups hold indices
 * into the colliders and springs hold indices into the groups. The readers append to the output
 * before they know whether an entry is good, so a refusal leaves partial data, which
 * ParseModelExtras clears. Faults travel up as text, and each level puts its own prefix in front.
 */
#include "level_mesh/spring_bones.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvellian::render3d {

namespace {

/// A Number that stays finite as a float.
bool ReadJsonFloat(const JsonValue *value, float &out)
{
	if (value == nullptr || value->type != JsonType::Number)
		return false;
	const auto f = static_cast<float>(value->number);
	// A number too large for a float, such as 1e300, turns infinite in the conversion and is
	// refused here.
	if (!std::isfinite(f))
		return false;
	out = f;
	return true;
}

bool ReadVec3(const JsonValue *value, std::array<float, 3> &out)
{
	return ReadJsonVec3(value, out.data());
}

int32_t Count(size_t size)
{
	// Capped because the index checks take a signed 32-bit count.
	return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
}

bool ReadCollider(const JsonValue &object, int32_t nodeCount, SpringCollider &collider)
{
	const JsonValue *shape = JsonFind(object, "shape");
	const JsonValue *capsule = shape != nullptr ? JsonFind(*shape, "capsule") : nullptr;
	// Capsule is the one shape accepted; a collider with any other shape fails here and with it
	// the whole block.
	if (capsule == nullptr || !ReadJsonNodeIndex(JsonFind(object, "node"), nodeCount, collider.node))
		return false;
	if (!ReadVec3(JsonFind(*capsule, "offset"), collider.offset) || !ReadVec3(JsonFind(*capsule, "tail"), collider.tail))
		return false;
	// A radius of 0 passes, a negative one doesn't.
	return ReadJsonFloat(JsonFind(*capsule, "radius"), collider.radius) && collider.radius >= 0;
}

bool ReadBlend(const JsonValue &object, int32_t nodeCount, SpringParentBlend &blend)
{
	if (!ReadJsonNodeIndex(JsonFind(object, "node"), nodeCount, blend.node))
		return false;
	if (!ReadJsonFloat(JsonFind(object, "weight"), blend.weight) || blend.weight < 0)
		return false;
	const JsonValue *rest = JsonFind(object, "restOffset");
	if (rest == nullptr || !ReadVec3(JsonFind(*rest, "translation"), blend.restTranslation))
		return false;
	const JsonValue *rotation = JsonFind(*rest, "rotation");
	if (rotation == nullptr || rotation->type != JsonType::Array || rotation->items.size() != 4)
		return false;
	for (size_t i = 0; i < 4; ++i) {
		if (!ReadJsonFloat(&rotation->items[i], blend.restRotation[i]))
			return false;
	}
	std::array<float, 4> &q = blend.restRotation;
	const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
	// Scales the rotation to unit length, so (0, 0, 0, 2) becomes (0, 0, 0, 1). A zero quaternion
	// has no direction to keep and becomes the identity, with w stored last.
	if (length > 0) {
		for (float &c : q)
			c /= length;
	} else {
		q = { 0, 0, 0, 1 };
	}
	return true;
}

/// The joint's parameters (every joint but the tail); the empty string when they pass.
std::string ReadJointParameters(const JsonValue &object, const GltfNode &node, SpringJoint &joint)
{
	// These four are required, with no fallback to the joint's defaults; gravityDir and maxAngle
	// below may be left out.
	if (!ReadJsonFloat(JsonFind(object, "hitRadius"), joint.hitRadius) || !ReadJsonFloat(JsonFind(object, "stiffness"), joint.stiffness)
	    || !ReadJsonFloat(JsonFind(object, "gravityPower"), joint.gravityPower)
	    || !ReadJsonFloat(JsonFind(object, "dragForce"), joint.dragForce))
		return " has a joint without hitRadius, stiffness, gravityPower and dragForce";
	if (const JsonValue *dir = JsonFind(object, "gravityDir"); dir != nullptr && !ReadVec3(dir, joint.gravityDir))
		return " has a bad gravityDir";
	std::array<float, 3> &g = joint.gravityDir;
	const float length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
	// A zero gravityDir stays zero, as it can't be scaled to unit length.
	if (length > 0) {
		for (float &c : g)
			c /= length;
	}
	if (const JsonValue *angle = JsonFind(object, "maxAngle"); angle != nullptr) {
		float degrees = 0;
		if (!ReadJsonFloat(angle, degrees) || degrees < 0 || degrees > 180)
			return " has a maxAngle outside 0..180";
		// Kept as a cosine, which falls as the angle grows: 0 degrees gives 1, 90 about 0 and 180
		// gives -1. A joint without maxAngle keeps the default maxAngleCos.
		joint.maxAngleCos = static_cast<float>(std::cos(degrees * std::numbers::pi / 180.0));
	}
	for (const float s : node.scale) {
		if (std::abs(s - 1.0F) > 0.001F)
			return ": spring joints must have unit scale";
	}
	return {};
}

/// One spring; the message after the spring's prefix when it is refused, else the empty string.
std::string ReadSpring(const JsonValue &object, std::span<const GltfNode> nodes, const std::vector<std::vector<int32_t>> &groups, Spring &spring)
{
	const int32_t nodeCount = Count(nodes.size());
	const JsonValue *joints = JsonFind(object, "joints");
	// Two joints are the least that make a bone, since the last one only marks where the chain
	// ends.
	if (!ReadJsonNodeIndex(JsonFind(object, "parentNode"), nodeCount, spring.parentNode) || joints == nullptr
	    || joints->type != JsonType::Array || joints->items.size() < 2)
		return " needs a parentNode and at least two joints";
	for (size_t j = 0; j < joints->items.size(); ++j) {
		const JsonValue &entry = joints->items[j];
		// The reference lasts until the next emplace_back, so it must not be carried from one pass
		// of the loop to the next.
		SpringJoint &joint = spring.joints.emplace_back();
		if (!ReadJsonNodeIndex(JsonFind(entry, "node"), nodeCount, joint.node))
			return " has a joint without a valid node";
		// The chain may not skip nodes. With parentNode 4 and joints 5 and 6, node 5 must be a
		// child of 4 and node 6 a child of 5.
		const int32_t parent = j == 0 ? spring.parentNode : spring.joints[j - 1].node;
		if (nodes[joint.node].parent != parent)
			return ": node " + std::to_string(joint.node) + " is not the child of the joint before it";
		// The tail joint has only its node read and keeps the default parameters; its scale isn't
		// checked either.
		if (j + 1 < joints->items.size()) {
			std::string fault = ReadJointParameters(entry, nodes[joint.node], joint);
			if (!fault.empty())
				return fault;
		}
	}
	// Starts at 1 because a joint's translation is the bone leading to it from the joint before;
	// the first joint's offset from parentNode is no bone of this chain. The limit is on the
	// squared length, so it refuses bones shorter than a millionth of a unit.
	for (size_t j = 1; j < spring.joints.size(); ++j) {
		const std::array<float, 3> &t = nodes[spring.joints[j].node].translation;
		if (t[0] * t[0] + t[1] * t[1] + t[2] * t[2] < 1e-12F)
			return " has a zero length bone";
	}
	const JsonValue *groupList = JsonFind(object, "colliderGroups");
	if (groupList == nullptr || groupList->type != JsonType::Array)
		return " has no colliderGroups array";
	for (const JsonValue &index : groupList->items) {
		int32_t group = 0;
		// The node index reader is used here with the number of groups as its bound, as it is for
		// group members below.
		if (!ReadJsonNodeIndex(&index, Count(groups.size()), group))
			return " names a missing collider group";
		// Groups are flattened into one list of collider indices. A collider that belongs to two
		// of the named groups is listed twice.
		spring.colliders.insert(spring.colliders.end(), groups[group].begin(), groups[group].end());
	}
	const JsonValue *blends = JsonFind(object, "parentBlend");
	// The blend is optional and null counts as absent. This returns success early, so a check on
	// any other part of the spring has to come before it.
	if (blends == nullptr || blends->type == JsonType::Null)
		return {};
	if (blends->type != JsonType::Array || blends->items.empty())
		return ": parentBlend must be a non-empty array";
	float sum = 0;
	for (const JsonValue &entry : blends->items) {
		if (!ReadBlend(entry, nodeCount, spring.parentBlend.emplace_back()))
			return " has a bad parentBlend entry";
		sum += spring.parentBlend.back().weight;
	}
	// The tolerance lets rounded weights through: three of 0.3333 sum to 0.9999 and pass.
	if (std::abs(sum - 1.0F) > 0.001F)
		return ": parentBlend weights must sum to 1";
	// Heaviest first; the stable sort keeps entries of equal weight in file order.
	std::stable_sort(spring.parentBlend.begin(), spring.parentBlend.end(),
	    [](const SpringParentBlend &a, const SpringParentBlend &b) { return a.weight > b.weight; });
	return {};
}

} // namespace

bool ParseSpringBones(const JsonValue &extras, std::span<const GltfNode> nodes, SpringBoneSet &bones, std::string &error)
{
	const JsonValue *block = JsonFind(extras, "SKARVENDEL_springBone");
	if (block == nullptr)
		return true;
	const JsonValue *colliders = JsonFind(*block, "colliders");
	const JsonValue *groups = JsonFind(*block, "colliderGroups");
	const JsonValue *springs = JsonFind(*block, "springs");
	// All three arrays must be present, even if empty.
	for (const JsonValue *list : { colliders, groups, springs }) {
		if (list == nullptr || list->type != JsonType::Array) {
			error = "colliders, colliderGroups and springs must be arrays";
			return false;
		}
	}
	if (const JsonValue *floor = JsonFind(*block, "floor"); floor != nullptr && !ReadJsonFloat(floor, bones.floor)) {
		error = "floor must be a number";
		return false;
	}
	const int32_t nodeCount = Count(nodes.size());
	for (size_t i = 0; i < colliders->items.size(); ++i) {
		// One entry is appended for each one read, so an index in the file is also the index in
		// bones.colliders, provided that bones came in empty.
		if (!ReadCollider(colliders->items[i], nodeCount, bones.colliders.emplace_back())) {
			error = "collider " + std::to_string(i) + " is not a capsule on a node";
			return false;
		}
	}
	// Needed only while parsing: each spring copies the indices of its groups, and the groups
	// themselves aren't kept.
	std::vector<std::vector<int32_t>> groupColliders;
	for (const JsonValue &group : groups->items) {
		const JsonValue *members = JsonFind(group, "colliders");
		if (members == nullptr || members->type != JsonType::Array) {
			error = "a collider group has no colliders array";
			return false;
		}
		std::vector<int32_t> &indices = groupColliders.emplace_back();
		for (const JsonValue &member : members->items) {
			if (!ReadJsonNodeIndex(&member, Count(bones.colliders.size()), indices.emplace_back())) {
				error = "a collider group names a missing collider";
				return false;
			}
		}
	}
	for (size_t i = 0; i < springs->items.size(); ++i) {
		// The returned text starts with its own space or colon, so it joins straight on to the
		// number: "spring 0 has a zero length bone".
		const std::string fault = ReadSpring(springs->items[i], nodes, groupColliders, bones.springs.emplace_back());
		if (!fault.empty()) {
			error = "spring " + std::to_string(i) + fault;
			return false;
		}
	}
	return true;
}

bool ParseModelExtras(std::string_view text, std::span<const GltfNode> nodes, SpringBoneSet &bones, std::string &error)
{
	bones = {};
	error.clear();
	JsonReader reader(text);
	JsonValue value;
	const bool parsed = ParseJsonValue(reader, value, 0);
	// Whitespace may follow the value; anything else after it makes the text invalid.
	reader.SkipWhitespace();
	if (!parsed || !reader.AtEnd()) {
		error = "the extras are not valid JSON";
		return false;
	}
	// Valid JSON that isn't an object, such as an array, can't hold the block and counts as a
	// model without spring bones.
	if (value.type != JsonType::Object)
		return true;
	std::string fault;
	if (!ParseSpringBones(value, nodes, bones, fault)) {
		// Drops the colliders and springs read before the fault, so that the caller never sees
		// half a set.
		bones = {};
		error = "SKARVENDEL_springBone: " + fault;
		return false;
	}
	return true;
}

} // namespace morvellian::render3d
