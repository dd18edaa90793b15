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
// The texture coordinates again, taken at the centroid of a pixel's covered samples: under multisampling
// a partly covered pixel's centre may lie outside the triangle, and coordinates taken there reach past its
// edge into a neighbouring tile of an atlas. v_uv, at the centres, gives their rate of change.
layout(location = 8) centroid PBR_VARYING vec2 v_uv_centroid;
#ifdef PREPASS_PIPELINE
layout(location = 6) PBR_VARYING vec4 v_clip_position;       // this frame's, without jitter
layout(location = 7) PBR_VARYING vec4 v_prev_clip_position;  // last frame's
#endif
