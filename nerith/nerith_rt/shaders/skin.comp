#version 460
// Linear-blend skinning of one skinned proxy, one invocation per vertex: rest vertex i, blended by up to
// four of the job's joint matrices, is written as proxy vertex i (12 floats: position, normal, uv,
// tangent) into the bound range of the vertex slab from `dst_offset` on. Joint indices past the job's
// last matrix take the last one; a normal or tangent that collapses keeps a fixed unit axis. The
// normal and tangent are moved by the matrix's upper 3 x 3 block itself (not its inverse transpose).

layout(local_size_x = 64) in;

struct RestVertex {
  vec4 position;  // w 1
  vec4 normal;    // w 0
  vec4 tangent;   // w: handedness, copied
  vec2 uv;
  uvec2 joints;   // 16-bit indices: low and high halves of each word
  vec4 weights;
};

layout(std430, set = 0, binding = 0) readonly buffer RestBlock { RestVertex rest[]; };
layout(std430, set = 0, binding = 1) readonly buffer JointBlock { mat4 joints[]; };
layout(std430, set = 0, binding = 2) buffer DstBlock { float dst[]; };
layout(std140, set = 0, binding = 3) uniform JobBlock {
  uint vertex_count;
  uint joint_offset;
  uint dst_offset;
  uint joint_count;
} job;

mat4 joint(uint index, uint last) { return joints[job.joint_offset + min(index, last)]; }

void main() {
  const uint i = gl_GlobalInvocationID.x;
  if (i >= job.vertex_count) return;
  const RestVertex r = rest[i];
  const uint last = max(job.joint_count, 1u) - 1u;
  const mat4 m = r.weights.x * joint(r.joints.x & 0xFFFFu, last) + r.weights.y * joint(r.joints.x >> 16, last) +
                 r.weights.z * joint(r.joints.y & 0xFFFFu, last) + r.weights.w * joint(r.joints.y >> 16, last);
  const vec3 p = (m * vec4(r.position.xyz, 1.0)).xyz;
  const mat3 m3 = mat3(m);
  vec3 n = m3 * r.normal.xyz;
  const float nl = length(n);
  n = nl > 1e-6 ? n / nl : vec3(0.0, 1.0, 0.0);
  vec3 t = m3 * r.tangent.xyz;
  const float tl = length(t);
  t = tl > 1e-6 ? t / tl : vec3(1.0, 0.0, 0.0);
  const uint o = job.dst_offset + 12u * i;
  dst[o + 0u] = p.x;
  dst[o + 1u] = p.y;
  dst[o + 2u] = p.z;
  dst[o + 3u] = n.x;
  dst[o + 4u] = n.y;
  dst[o + 5u] = n.z;
  dst[o + 6u] = r.uv.x;
  dst[o + 7u] = r.uv.y;
  dst[o + 8u] = t.x;
  dst[o + 9u] = t.y;
  dst[o + 10u] = t.z;
  dst[o + 11u] = r.tangent.w;
}
