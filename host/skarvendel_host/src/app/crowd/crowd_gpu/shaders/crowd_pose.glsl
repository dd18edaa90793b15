// The crowd skin material's pose: the model's baked pose matrices (set 1, binding 100; frame f's slot s
// is entry f * slots per frame + s) and its layout (binding 101: x slots per frame, y the skin's first
// slot, z the rigid node's slot). A pose code is frame << 4 | blend step (0 to 15): the pose blends
// frame f towards frame f + 1 by step / 15, so a code names only frames whose successor is baked. A
// material that keeps 100 and 101 for its own fragment work moves both by CROWD_POSE_BINDING and
// CROWD_LAYOUT_BINDING.
#ifndef CROWD_POSE_BINDING
#define CROWD_POSE_BINDING 100
#endif
#ifndef CROWD_LAYOUT_BINDING
#define CROWD_LAYOUT_BINDING 101
#endif

layout(std430, set = 1, binding = CROWD_POSE_BINDING) readonly buffer CrowdPoses {
  mat4 crowd_poses[];
};
layout(set = 1, binding = CROWD_LAYOUT_BINDING) uniform CrowdLayout {
  uvec4 crowd_layout;
};

// The slot's matrix at the code: each column blended on its own, not re-orthonormalised. Entries past
// the buffer read its last one.
mat4 pose_matrix(uint slot, uint code) {
  uint frame = code >> 4;
  float t = float(code & 15u) / 15.0;
  uint last = uint(crowd_poses.length()) - 1u;
  mat4 a = crowd_poses[min(frame * crowd_layout.x + slot, last)];
  mat4 b = crowd_poses[min((frame + 1u) * crowd_layout.x + slot, last)];
  return mat4(mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t), mix(a[3], b[3], t));
}

// The model-from-local pose of a vertex of the skin with four weighted joints (counted from the skin's
// first slot).
mat4 model_pose(uvec4 joints, vec4 weights, uint code) {
  uvec4 j = joints + uvec4(crowd_layout.y);
  return weights.x * pose_matrix(j.x, code) + weights.y * pose_matrix(j.y, code) +
         weights.z * pose_matrix(j.z, code) + weights.w * pose_matrix(j.w, code);
}

// The model-from-local pose of an unskinned part: the rigid node's slot.
mat4 crowd_rigid_pose(uint code) { return pose_matrix(crowd_layout.z, code); }

// The normal n moved by m: through the inverse transpose (the cofactor matrix over the determinant), left
// unnormalised as the engine's own vertex stages leave it, so that the fragment stage's normalisation after
// interpolation shades the part as it shades the engine's skinned model; an m nearly singular for its size
// moves it by its plain 3x3 part, normalised, and one that flattens it keeps n.
vec3 deform_normal(mat4 m, vec3 n) {
  vec3 c0 = m[0].xyz, c1 = m[1].xyz, c2 = m[2].xyz;
  vec3 x = cross(c1, c2), y = cross(c2, c0), z = cross(c0, c1);
  float det = dot(c2, z);
  // Nearly singular for its size: |det| against the cube of its longest column, so that a pose's overall
  // scale (a rig authored in centimetres) does not decide which rule a vertex takes.
  float longest = max(max(dot(c0, c0), dot(c1, c1)), dot(c2, c2));
  if (abs(det) > 0.000001 * longest * sqrt(longest)) return mat3(x, y, z) * n * (1.0 / det);
  vec3 f = mat3(c0, c1, c2) * n;
  if (dot(f, f) > 0.000000000001) return normalize(f);
  return n;
}
