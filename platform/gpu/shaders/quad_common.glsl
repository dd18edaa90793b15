// Push constants shared by the quad shaders: the rectangle in clip space, its texture coordinates and
// the tint.
layout(push_constant) uniform Quad {
  vec4 rect;   // x0, y0, x1, y1 in clip space
  vec4 uv;     // u0, v0, u1, v1
  vec4 color;  // linear tint
} quad;
