// The vertex stage of the material shaders: the mesh's attributes (those its pipeline has), skinning,
// and the outputs of pbr_vertex_output.glsl (written by pbr_vertex_write.glsl). pbr.vert and pbr_prepass.vert are this with and without
// PREPASS_PIPELINE.

#define VERTEX_STAGE
#include "pbr_bindings.glsl"
#include "pbr_vertex_output.glsl"
#include "pbr_vertex_inputs.glsl"
#include "pbr_vertex_write.glsl"

#ifdef SKINNED
// The weighted joint matrices of the vertex; indices past the palette take its last joint.
mat4 skin_matrix() {
  uint last = uint(joints.length()) - 1u;
  return in_joint_weights.x * joints[min(in_joint_indices.x, last)] + in_joint_weights.y * joints[min(in_joint_indices.y, last)] +
         in_joint_weights.z * joints[min(in_joint_indices.z, last)] + in_joint_weights.w * joints[min(in_joint_indices.w, last)];
}
#endif

void main() {
#ifdef SKINNED
  // A skinned mesh follows its joints; the entity's own transform does not apply.
  mat4 world_from_local = skin_matrix();
  mat4 prev_world_from_local = world_from_local;
  mat3 normal_matrix = transpose(inverse(mat3(world_from_local)));
#else
  mat4 world_from_local = mesh.world_from_local;
#ifdef PREPASS_PIPELINE
  mat4 prev_world_from_local = mesh.prev_world_from_local;
  mat3 normal_matrix = transpose(inverse(mat3(world_from_local)));
#else
  mat3 normal_matrix = mat3(mesh.normal_x.xyz, mesh.normal_y.xyz, mesh.normal_z.xyz);
#endif
#endif
  // Computed without contraction, so that every pass places the vertex at the very same depth and the main
  // pass's depth test against the prepass depth passes.
  precise vec4 world = world_from_local * vec4(in_position, 1.0);
  v_world_position = world.xyz;
#ifdef VERTEX_NORMALS
  v_world_normal = normal_matrix * in_normal;
#else
  v_world_normal = vec3(0.0);
#endif
  write_vertex_attributes(world_from_local);
#ifdef PREPASS_PIPELINE
  write_clip_position(world, prev_world_from_local * vec4(in_position, 1.0));
#else
  write_clip_position(world, world);
#endif
}
