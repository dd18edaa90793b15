#version 450
#extension GL_GOOGLE_include_directive : require
// The shell's pixels that do not lie on the model's own surface (judged against the depth prepass):
// a ring of constant pixel width round the model's silhouette, in the outline colour.
#define OWN_MATERIAL_BINDINGS
#include "embedded://engine/pbr/shaders/pbr_bindings.glsl"
#include "model_outline.glsl"

layout(location = 0) out vec4 out_color;

#ifdef DEPTH_PREPASS
// The view-space z of a point on the view axis at reversed NDC depth `depth`.
float view_z(mat4 view_from_clip, float depth) {
  vec4 p = view_from_clip * vec4(0.0, 0.0, depth, 1.0);
  return p.z / p.w;
}

// Whether a shell fragment at `shell_depth` lies within `tolerance` of the surface the prepass holds
// (`scene_depth`; 0 or less: nothing was drawn there).
bool overlaps_original_surface(float scene_depth, float shell_depth, float tolerance) {
  if (scene_depth <= 0.0) return false;
  mat4 view_from_clip = view.view_from_world * inverse(view.clip_from_world);
  return abs(view_z(view_from_clip, scene_depth) - view_z(view_from_clip, shell_depth)) <= tolerance;
}
#endif

void main() {
#ifndef DEPTH_PREPASS
  discard;
#else
  if (overlaps_original_surface(prepass_depth_at(gl_FragCoord.xy), gl_FragCoord.z, outline.size.y)) discard;
  out_color = outline.colour;
#endif
}
