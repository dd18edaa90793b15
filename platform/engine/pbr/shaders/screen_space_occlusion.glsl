// What the screen occlusion passes share (engine/pbr/screen_space_occlusion.hpp): their block, the view
// position of a pixel from its depth, the pixel a view position falls on, and a per-pixel turn that the
// blur and the filter over time average out.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

layout(set = 0, binding = 4) uniform OcclusionBlock {
  mat4 view_from_world;
  mat4 world_from_view;
  mat4 prev_clip_from_world;  // last frame's, without jitter
  vec4 projection;            // 1 / P00, 1 / P11, P22, P32 of clip_from_view
  vec4 scale;                 // P00, P11, the target's width and height
  vec4 ssao;                  // radius, object thickness, sample count, 1 when on
  vec4 contact;               // length, thickness, step count, number of lights (0 to 2)
  vec4 lights[2];             // view-space direction towards each light
  vec4 frame;                 // frame index, 1 when the history holds last frame's result, new frame's weight
} occlusion;

bool inside(vec2 uv) { return all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))); }

vec3 view_position(vec2 uv, float view_depth) {
  vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  return vec3(ndc * occlusion.projection.xy, -1.0) * view_depth;
}

vec2 view_uv(vec3 p) {
  vec2 ndc = p.xy * occlusion.scale.xy / max(-p.z, 1e-6);
  return vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

// Interleaved gradient noise in [0, 1) at a pixel, moved along by the frame index.
float pixel_noise(vec2 pixel) {
  vec2 p = pixel + vec2(5.588238, 5.588238) * mod(occlusion.frame.x, 64.0);
  return fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715))));
}
