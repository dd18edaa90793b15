// The outputs every material vertex stage writes alike once it has its world position and normal (include
// after pbr_bindings.glsl, pbr_vertex_output.glsl and pbr_vertex_inputs.glsl).

// The mesh's texture coordinates, colour and second coordinates as they are, and its tangent turned by
// `world_from_local`; the defaults where the mesh has none.
void write_vertex_attributes(mat4 world_from_local) {
#ifdef VERTEX_UVS
  v_uv = in_uv;
#else
  v_uv = vec2(0.0);
#endif
  v_uv_centroid = v_uv;
#ifdef VERTEX_TANGENTS
  v_world_tangent = vec4(mat3(world_from_local) * in_tangent.xyz, in_tangent.w);
#else
  v_world_tangent = vec4(0.0);
#endif
#ifdef VERTEX_COLORS
  v_color = in_color;
#else
  v_color = vec4(1.0);
#endif
#ifdef VERTEX_UVS_B
  v_uv_b = in_uv_b;
#else
  v_uv_b = vec2(0.0);
#endif
}

// The clip position of `world`, computed without contraction so that every pass places the vertex at the
// very same depth and the main pass's depth test against the prepass depth passes; prepasses also write
// this frame's clip position without jitter and last frame's, of `prev_world` (unused elsewhere).
void write_clip_position(vec4 world, vec4 prev_world) {
  precise vec4 clip = view.clip_from_world * world;
  gl_Position = clip;
#ifdef PREPASS_PIPELINE
  v_clip_position = gl_Position - vec4(view.jitter.xy * gl_Position.w, 0.0, 0.0);
  v_prev_clip_position = view.prev_clip_from_world * prev_world;
#endif
  // Clip space has Y up; Vulkan's framebuffer has it down.
  gl_Position.y = -gl_Position.y;
}
