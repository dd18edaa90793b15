// Push constants shared by the quad shaders: the rectangle in clip space, its texture coordinates, the
// tint, the quad's size in target pixels, and the parameters of an interface material.
// A material's fragment shader includes this file and takes the vertex output v_uv (location 0, the
// quad's texture coordinates, 0..1 over an unclipped node) and the texture at set 0, binding 0.
layout(push_constant) uniform Quad {
  vec4 rect;       // x0, y0, x1, y1 in clip space
  vec4 uv;         // u0, v0, u1, v1
  vec4 color;      // linear tint
  vec4 size;       // width, height in target pixels, and their inverses
  vec4 params[4];  // the material's parameters
} quad;
