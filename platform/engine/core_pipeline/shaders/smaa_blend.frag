#version 450
#extension GL_GOOGLE_include_directive : require
// SMAA, pass 3 of 3: neighbourhood blending. The pixel takes from its upper, lower, left and right
// neighbours what the weights give (its own r and b, its lower neighbour's g, its right neighbour's a),
// along the axis whose larger weight is the larger (vertical on a tie).
#include "post_params.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) uniform sampler2D weights;

vec4 texel(sampler2D s, ivec2 p) { return texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0); }

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(weights, 0);
  vec4 own = texelFetch(weights, p, 0);
  float up = own.r, left = own.b;
  float down = p.y + 1 < size.y ? texelFetch(weights, p + ivec2(0, 1), 0).g : 0.0;
  float right = p.x + 1 < size.x ? texelFetch(weights, p + ivec2(1, 0), 0).a : 0.0;
  vec3 c = texel(source, p).rgb;
  if (max(left, right) > max(up, down))
    c = c * (1.0 - left - right) + texel(source, p + ivec2(-1, 0)).rgb * left + texel(source, p + ivec2(1, 0)).rgb * right;
  else if (max(up, down) > 0.0)
    c = c * (1.0 - up - down) + texel(source, p + ivec2(0, -1)).rgb * up + texel(source, p + ivec2(0, 1)).rgb * down;
  out_color = vec4(c, 1.0);
}
