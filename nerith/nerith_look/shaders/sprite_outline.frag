#version 450
#extension GL_GOOGLE_include_directive : require
// The outline of a sprite frame on a card `size.w` source pixels larger than the frame on every side:
// the card pixels outside the frame's shape (atlas alpha below 0.5) within `size.z` screen pixels of it.
#include "embedded://engine/pbr/shaders/pbr_vertex_output.glsl"

layout(set = 1, binding = 0) uniform OutlineUniform {
  vec4 frame;   // xy: the frame's size in atlas texture coordinates, zw: the coordinate of its (0, 0) corner
  vec4 colour;  // rgb: linear outline colour (written with alpha 1)
  vec4 size;    // xy: frame size in source pixels, z: width in screen pixels, w: card margin in source pixels
} outline;
layout(set = 1, binding = 1) uniform sampler2D atlas;

layout(location = 0) out vec4 out_color;

// The atlas alpha at frame position q (source pixels); 0 outside the frame rectangle.
float alpha_at(vec2 q) {
  vec2 t = q / outline.size.xy;
  if (any(lessThan(t, vec2(0.0))) || any(greaterThan(t, vec2(1.0)))) return 0.0;
  return textureLod(atlas, outline.frame.zw + t * outline.frame.xy, 0.0).a;
}

void main() {
  float m = outline.size.w;
  vec2 p = v_uv * (outline.size.xy + 2.0 * m) - m;
  // The width in source pixels of this card at this pixel, so that every zoom gets the same screen width.
  vec2 r = max(abs(dFdx(p)) + abs(dFdy(p)), vec2(0.0001)) * outline.size.z;
  if (alpha_at(p) >= 0.5) discard;
  float cover = 0.0;
  cover = max(cover, alpha_at(p + vec2(r.x, 0.0)));
  cover = max(cover, alpha_at(p - vec2(r.x, 0.0)));
  cover = max(cover, alpha_at(p + vec2(0.0, r.y)));
  cover = max(cover, alpha_at(p - vec2(0.0, r.y)));
  cover = max(cover, alpha_at(p + r));
  cover = max(cover, alpha_at(p - r));
  cover = max(cover, alpha_at(p + vec2(r.x, -r.y)));
  cover = max(cover, alpha_at(p + vec2(-r.x, r.y)));
  if (cover < 0.5) discard;
  out_color = vec4(outline.colour.rgb, 1.0);
}
