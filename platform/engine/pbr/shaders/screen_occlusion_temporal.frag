#version 450
#extension GL_GOOGLE_include_directive : require
// The screen occlusion filtered over time (engine/pbr/screen_space_occlusion.hpp): the blurred frame mixed
// into last frame's result where the same surface was seen there (its reprojected view depth within 5 %
// of what last frame stored), so that the per-frame noise of the samples settles; elsewhere, and on the
// first frame, the blurred frame alone.
#include "screen_space_occlusion.glsl"

layout(set = 0, binding = 0) uniform sampler2D blurred_occlusion;
layout(set = 0, binding = 1) uniform sampler2D history;

void main() {
  vec4 current = texelFetch(blurred_occlusion, ivec2(gl_FragCoord.xy), 0);
  out_color = current;
  if (current.a <= 0.0 || occlusion.frame.y < 0.5) return;
  vec4 world = occlusion.world_from_view * vec4(view_position(v_uv, current.a), 1.0);
  vec4 clip = occlusion.prev_clip_from_world * world;
  if (clip.w <= 0.0) return;
  vec2 ndc = clip.xy / clip.w;
  vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  if (!inside(uv)) return;
  vec4 before = texelFetch(history, clamp(ivec2(uv * occlusion.scale.zw), ivec2(0), ivec2(occlusion.scale.zw) - 1), 0);
  if (before.a <= 0.0 || abs(before.a - clip.w) > 0.05 * clip.w) return;
  out_color = vec4(mix(before.rgb, current.rgb, occlusion.frame.z), current.a);
}
