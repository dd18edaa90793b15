#version 450
#extension GL_GOOGLE_include_directive : require
// Contrast-adaptive sharpening over the pixel's four edge neighbours (clamped at the borders), each
// channel on its own: the weight shrinks where the neighbourhood is dark, bright or already contrasty.
// post.a.x: the sharpening strength, 0 to 1.
#include "post_params.glsl"

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;

vec3 at(ivec2 p) { return texelFetch(source, clamp(p, ivec2(0), textureSize(source, 0) - 1), 0).rgb; }

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 c = at(p);
  vec3 n = at(p + ivec2(0, -1)), s = at(p + ivec2(0, 1)), e = at(p + ivec2(1, 0)), w = at(p + ivec2(-1, 0));
  vec3 mn = min(c, min(min(n, s), min(e, w)));
  vec3 mx = max(c, max(max(n, s), max(e, w)));
  vec3 amp = sqrt(clamp(min(mn, vec3(1.0) - mx) / max(mx, vec3(1e-6)), 0.0, 1.0));
  vec3 weight = amp * (-1.0 / mix(8.0, 5.0, post.a.x));
  vec3 sharpened = (c + weight * (n + s + e + w)) / (vec3(1.0) + 4.0 * weight);
  out_color = vec4(clamp(sharpened, 0.0, 1.0), 1.0);
}
