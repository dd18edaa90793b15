#version 450
#extension GL_GOOGLE_include_directive : require
// The shell of an outlined model: the mesh (skinned or not) with every vertex moved `size.x` viewport
// pixels outwards on screen along the screen direction of its normal, at its own depth.
#define VERTEX_STAGE
#define OWN_MATERIAL_BINDINGS
#include "embedded://engine/pbr/shaders/pbr_bindings.glsl"
#include "embedded://engine/pbr/shaders/pbr_vertex_inputs.glsl"
#include "model_outline.glsl"

#ifdef SKINNED
// The weighted joint matrices of the vertex; indices past the palette take its last joint.
mat4 skin_matrix() {
  uint last = uint(joints.length()) - 1u;
  return in_joint_weights.x * joints[min(in_joint_indices.x, last)] + in_joint_weights.y * joints[min(in_joint_indices.y, last)] +
         in_joint_weights.z * joints[min(in_joint_indices.z, last)] + in_joint_weights.w * joints[min(in_joint_indices.w, last)];
}
#endif

// The clip position moved `width` pixels of a viewport of `viewport` pixels along the screen direction
// in which the vertex's projection moves when the vertex moves along its normal `n` (in clip space).
vec4 outline_clip_position(vec4 clip, vec4 n, vec2 viewport, float width) {
  vec2 s = (n.xy * clip.w - clip.xy * n.w) * viewport;
  vec2 d = s / max(length(s), 0.0001);
  clip.xy += d * (2.0 * width / viewport) * clip.w;
  return clip;
}

void main() {
#ifdef SKINNED
  mat4 world_from_local = skin_matrix();
#else
  mat4 world_from_local = mesh.world_from_local;
#endif
  vec4 world = world_from_local * vec4(in_position, 1.0);
  vec4 clip = view.clip_from_world * world;
#ifdef VERTEX_NORMALS
#ifdef SKINNED
  mat3 normal_matrix = transpose(inverse(mat3(world_from_local)));
#else
  mat3 normal_matrix = mat3(mesh.normal_x.xyz, mesh.normal_y.xyz, mesh.normal_z.xyz);
#endif
  vec4 n = view.clip_from_world * vec4(normal_matrix * in_normal, 0.0);
  clip = outline_clip_position(clip, n, view.viewport.zw, outline.size.x);
#endif
  gl_Position = clip;
  // Clip space has Y up; Vulkan's framebuffer has it down.
  gl_Position.y = -gl_Position.y;
}
