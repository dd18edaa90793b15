// What the material vertex shaders hand to the fragment shaders (VERTEX_STAGE in the vertex stage).

#ifdef VERTEX_STAGE
#define PBR_VARYING out
#else
#define PBR_VARYING in
#endif

layout(location = 0) PBR_VARYING vec3 v_world_position;
layout(location = 1) PBR_VARYING vec3 v_world_normal;
layout(location = 2) PBR_VARYING vec2 v_uv;
layout(location = 3) PBR_VARYING vec4 v_world_tangent;
layout(location = 4) PBR_VARYING vec4 v_color;
layout(location = 5) PBR_VARYING vec2 v_uv_b;
#ifdef PREPASS_PIPELINE
layout(location = 6) PBR_VARYING vec4 v_clip_position;       // this frame's, without jitter
layout(location = 7) PBR_VARYING vec4 v_prev_clip_position;  // last frame's
#endif
