/*
 * Evaluates a model's node hierarchy and bakes its vertices with the result. The steps feed each
 * other and have to run in order: SampleGltfPose gives local transforms, ComputeWorldMatrices
 * chains them through the parents, and ComputeBoneMatrices turns them into the matrices that
 * vertex joints index. LoadGltfMesh runs that chain once without a clip and blends each vertex by
 * its weights. Matrices are column-major and act on column vectors, so a parent stands to the left
 * of its child.
 */
#include "level_mesh/gltf_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvellian::render3d {

namespace {

constexpr GltfMatrix Identity { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

} // namespace

// Element (row, col) is at col * 4 + row, which puts the translation at 12 to 14. The product
// applies `b` first, then `a`.
GltfMatrix MultiplyMatrices(const GltfMatrix &a, const GltfMatrix &b)
{
	GltfMatrix out {};
	for (int col = 0; col < 4; ++col) {
		for (int row = 0; row < 4; ++row) {
			float sum = 0;
			for (int k = 0; k < 4; ++k)
				sum += a[k * 4 + row] * b[col * 4 + k];
			out[col * 4 + row] = sum;
		}
	}
	return out;
}

// The first three columns are the rotated axes, each times its scale. A quarter turn about z, (0,
// 0, 0.7071, 0.7071), gives m[0] = 0 and m[1] = 1 at scale 1: x turns into y.
GltfMatrix ComposeMatrix(const std::array<float, 3> &t, const std::array<float, 4> &r, const std::array<float, 3> &s)
{
	const float x = r[0], y = r[1], z = r[2], w = r[3];
	GltfMatrix m = Identity;
	m[0] = (1 - 2 * (y * y + z * z)) * s[0];
	m[1] = (2 * (x * y + z * w)) * s[0];
	m[2] = (2 * (x * z - y * w)) * s[0];
	m[4] = (2 * (x * y - z * w)) * s[1];
	m[5] = (1 - 2 * (x * x + z * z)) * s[1];
	m[6] = (2 * (y * z + x * w)) * s[1];
	m[8] = (2 * (x * z + y * w)) * s[2];
	m[9] = (2 * (y * z - x * w)) * s[2];
	m[10] = (1 - 2 * (x * x + y * y)) * s[2];
	m[12] = t[0];
	m[13] = t[1];
	m[14] = t[2];
	return m;
}

std::array<float, 4> SlerpQuat(const std::array<float, 4> &a, std::array<float, 4> b, float f)
{
	float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
	// A quaternion and its negative are the same rotation; flipping one makes the blend take the
	// shorter way round.
	if (dot < 0) {
		for (float &v : b)
			v = -v;
		dot = -dot;
	}
	float wa = 1 - f, wb = f;
	// Nearly equal rotations keep the linear weights, because sin(theta) would approach zero as a
	// divisor. The normalisation below restores unit length in both cases.
	if (dot < 0.9995F) {
		const float theta = std::acos(dot);
		const float sinTheta = std::sin(theta);
		wa = std::sin((1 - f) * theta) / sinTheta;
		wb = std::sin(f * theta) / sinTheta;
	}
	std::array<float, 4> out;
	for (int i = 0; i < 4; ++i)
		out[i] = a[i] * wa + b[i] * wb;
	const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
	// The negated test catches NaN as well as zero length and gives the identity rotation.
	if (!(length > 0))
		return { 0, 0, 0, 1 };
	for (float &v : out)
		v /= length;
	return out;
}

// Overwrites only what the clip's channels animate, so `out` must already be sized and hold the
// rest pose. An invalid clip index leaves it as it is.
void ApplyGltfClip(const GltfModel &model, int32_t clip, float time, bool loop, std::vector<NodeTransform> &out)
{
	if (clip < 0 || static_cast<size_t>(clip) >= model.clips.size())
		return;
	const GltfClip &c = model.clips[clip];
	float t = time;
	if (c.duration > 0) {
		if (loop) {
			// fmod keeps the sign, so negative times need the shift: at duration 2, -0.5 becomes
			// 1.5.
			t = std::fmod(t, c.duration);
			if (t < 0)
				t += c.duration;
		} else {
			t = std::clamp(t, 0.0F, c.duration);
		}
	}
	for (const GltfChannel &ch : c.channels) {
		if (ch.node < 0 || static_cast<size_t>(ch.node) >= out.size() || ch.times.empty())
			continue;
		const size_t n = ch.times.size();
		// Path 1 is a rotation with four floats per key; 0 is a translation and anything else a
		// scale, with three. Channels with too few values are skipped, which keeps the reads below
		// in range.
		const size_t width = ch.path == 1 ? 4 : 3;
		if (ch.values.size() < n * width)
			continue;
		size_t k = 0;
		float f = 0;
		if (n < 2 || t <= ch.times[0]) {
			k = 0;
		} else if (t >= ch.times[n - 1]) {
			// Past the last key the last pair is used with f = 1, so the final value is held, for
			// step channels too.
			k = n - 2;
			f = 1;
		} else {
			// Finds the first key later than t and steps back one. With keys at 0, 1 and 3 and t =
			// 2 this gives k = 1 and f = (2 - 1) / 2 = 0.5.
			k = static_cast<size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin()) - 1;
			const float span = ch.times[k + 1] - ch.times[k];
			f = span > 0 ? (t - ch.times[k]) / span : 0;
		}
		// With a single key both ends are that key.
		const size_t k2 = std::min(n - 1, k + 1);
		if (ch.step)
			f = f >= 1 ? 1.0F : 0.0F;
		const float *a = &ch.values[k * width];
		const float *b = &ch.values[k2 * width];
		NodeTransform &node = out[ch.node];
		if (ch.path == 1) {
			node.rotation = SlerpQuat({ a[0], a[1], a[2], a[3] }, { b[0], b[1], b[2], b[3] }, f);
			continue;
		}
		std::array<float, 3> &target = ch.path == 0 ? node.translation : node.scale;
		for (int i = 0; i < 3; ++i)
			target[i] = a[i] + (b[i] - a[i]) * f;
	}
}

// Resets every node first, so nothing of an earlier pose stays in a reused vector.
void SampleGltfPose(const GltfModel &model, int32_t clip, float time, bool loop, std::vector<NodeTransform> &out)
{
	out.resize(model.nodes.size());
	for (size_t i = 0; i < model.nodes.size(); ++i)
		out[i] = { model.nodes[i].translation, model.nodes[i].rotation, model.nodes[i].scale };
	ApplyGltfClip(model, clip, time, loop, out);
}

void ComputeWorldMatrices(const GltfModel &model, std::span<const NodeTransform> transforms, std::vector<GltfMatrix> &out)
{
	out.assign(model.nodes.size(), Identity);
	// nodeOrder has to list parents before their children, since out[parent] is read as already
	// final.
	for (const int32_t n : model.nodeOrder) {
		if (n < 0 || static_cast<size_t>(n) >= transforms.size())
			continue;
		const NodeTransform &t = transforms[n];
		const GltfMatrix local = ComposeMatrix(t.translation, t.rotation, t.scale);
		const int32_t parent = model.nodes[n].parent;
		out[n] = parent < 0 ? local : MultiplyMatrices(out[parent], local);
	}
}

// The inverse bind matrix takes a vertex into its joint's space before the joint's world matrix
// moves it. Rigid nodes need none and follow the joints: with 20 joints, rigid node 2 is bone 22.
void ComputeBoneMatrices(const GltfModel &model, std::span<const GltfMatrix> world, std::vector<GltfMatrix> &out)
{
	out.assign(model.jointNodes.size() + model.rigidNodes.size(), Identity);
	for (size_t i = 0; i < model.jointNodes.size(); ++i)
		out[i] = MultiplyMatrices(world[model.jointNodes[i]], model.inverseBindMatrices[i]);
	for (size_t k = 0; k < model.rigidNodes.size(); ++k)
		out[model.jointNodes.size() + k] = world[model.rigidNodes[k]];
}

// `mesh` is reset at once, and a non-finite vertex can leave it half filled, so use it only after
// true.
bool LoadGltfMesh(std::span<const uint8_t> bytes, GltfMesh &mesh, std::string &error)
{
	mesh = GltfMesh {};
	GltfModel model;
	if (!LoadGltfModel(bytes, model, error, { .allowNoSkin = true }))
		return false;
	const size_t triangles = model.indices.size() / 3;
	if (triangles < 1 || triangles > 500000) {
		error = "triangle count outside 1..500000";
		return false;
	}
	std::vector<NodeTransform> pose;
	SampleGltfPose(model, -1, 0, false, pose);
	std::vector<GltfMatrix> world;
	ComputeWorldMatrices(model, pose, world);
	std::vector<GltfMatrix> bones;
	ComputeBoneMatrices(model, world, bones);

	constexpr float Inf = std::numeric_limits<float>::infinity();
	// An inside-out box, so the first vertex sets both corners.
	mesh.boundsMin = { Inf, Inf, Inf };
	mesh.boundsMax = { -Inf, -Inf, -Inf };
	mesh.vertices.reserve(model.vertices.size());
	for (const GltfVertex &v : model.vertices) {
		std::array<float, 3> p {}, n {};
		for (int i = 0; i < 4; ++i) {
			const float w = v.weights[i];
			// An unused or out-of-range influence adds nothing, and the other weights are not
			// scaled up to make up for it.
			if (w == 0 || v.joints[i] >= bones.size())
				continue;
			const GltfMatrix &b = bones[v.joints[i]];
			for (int r = 0; r < 3; ++r) {
				p[r] += w * (b[r] * v.position[0] + b[4 + r] * v.position[1] + b[8 + r] * v.position[2] + b[12 + r]);
				// Normals are directions and leave out the translation. Blending and scale change
				// their length, hence the normalisation below.
				n[r] += w * (b[r] * v.normal[0] + b[4 + r] * v.normal[1] + b[8 + r] * v.normal[2]);
			}
		}
		if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
			error = "non-finite vertex position";
			return false;
		}
		const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
		// A normal that cancels out to about zero becomes straight up, which avoids dividing by
		// zero.
		if (length > 1e-12F)
			n = { n[0] / length, n[1] / length, n[2] / length };
		else
			n = { 0, 1, 0 };
		// Only the low byte of the tag becomes the material: 0x302 gives 2.
		mesh.vertices.push_back({ p, n, v.uv, v.tag & 0xFF });
		for (int i = 0; i < 3; ++i) {
			mesh.boundsMin[i] = std::min(mesh.boundsMin[i], p[i]);
			mesh.boundsMax[i] = std::max(mesh.boundsMax[i], p[i]);
		}
	}
	// The indices still fit, as vertices were added one for one in the model's order.
	mesh.indices = std::move(model.indices);
	mesh.submeshes = std::move(model.submeshes);
	mesh.materials = std::move(model.materials);
	mesh.images = std::move(model.images);
	// Guarantees that material 0 exists before the loop sends invalid submesh materials to it.
	if (mesh.materials.empty())
		mesh.materials.emplace_back();
	for (GltfSubmesh &s : mesh.submeshes) {
		if (s.material < 0 || static_cast<size_t>(s.material) >= mesh.materials.size())
			s.material = 0;
	}
	return true;
}

} // namespace morvellian::render3d
