#version 450
#extension GL_GOOGLE_include_directive : require
#include "quad_common.glsl"

layout(location = 0) out vec2 v_uv;

void main() {
  // Corners of a triangle strip: (0,0) (1,0) (0,1) (1,1).
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  v_uv = mix(quad.uv.xy, quad.uv.zw, corner);
  gl_Position = vec4(mix(quad.rect.xy, quad.rect.zw, corner), 0.0, 1.0);
}
