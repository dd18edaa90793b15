// The lighting's view record, binding 6 of group 1 (binding 7 holds the previous frame's in the same
// layout), in std140 as varnel/realtime/view.hpp writes it:
//   clip_from_world, world_from_clip, clip_from_view: the view's matrices
//   world_position: the camera's position (w 1); viewport: x, y, width, height in pixels
//   ambient: the camera's constant ambient radiance (settings.hpp's LightingAmbient), 0 without one
//   exposure: what lit colour is multiplied by

#ifndef VARNEL_REALTIME_VIEW_GLSL
#define VARNEL_REALTIME_VIEW_GLSL

struct LightingView {
  mat4 clip_from_world;
  mat4 world_from_clip;
  mat4 clip_from_view;
  vec4 world_position;
  vec4 viewport;
  vec3 ambient;
  float exposure;
};

layout(std140, set = 1, binding = 6) uniform View { LightingView view; };
layout(std140, set = 1, binding = 7) uniform PreviousView { LightingView previous_view; };

#endif
