#version 460
// The top-level instance records of the ray-traced scene, one invocation per instance slot: the slot's
// world-from-object rows copied unchanged, the slot as the 24-bit custom index under the visibility
// mask 0xFF, no hit-group offset or flags, and the slot's bottom-level reference (0: the instance takes
// no part in traversal). The record is the device's native 64-byte top-level instance; slots past the
// end of any of the three arrays are left alone.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

struct SlotTransform {
  vec4 rows[3];
};

struct TlasInstance {
  vec4 transform[3];
  uint custom_data_and_mask;
  uint sbt_offset_and_flags;
  uvec2 blas_ref;  // low 32 bits, then high
};

layout(std430, set = 0, binding = 0) readonly buffer Transforms { SlotTransform transforms[]; };
layout(std430, set = 0, binding = 1) readonly buffer BlasRefs { uvec2 blas_refs[]; };
layout(std430, set = 0, binding = 2) buffer Instances { TlasInstance instances[]; };

void main() {
  uint slot = gl_GlobalInvocationID.x;
  if (slot >= uint(instances.length()) || slot >= uint(blas_refs.length()) || slot >= uint(transforms.length()))
    return;
  SlotTransform t = transforms[slot];
  instances[slot] = TlasInstance(t.rows, (slot & 0xFFFFFFu) | 0xFF000000u, 0u, blas_refs[slot]);
}
