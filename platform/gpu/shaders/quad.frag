#version 450
#extension GL_GOOGLE_include_directive : require
#include "quad_common.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D u_texture;

void main() {
  out_color = texture(u_texture, v_uv) * quad.color;
}
