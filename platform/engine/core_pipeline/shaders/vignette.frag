#version 450
// The vignette (engine/core_pipeline/post.hpp): each pixel mixed towards the vignette's colour by its
// alpha x clamp(intensity x clamp(d / radius, 0, 1)^smoothness, 0, 1), d the pixel's distance from the
// centre, shaped by the roundness and normalised by the edge compensation; alpha is kept.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 4) uniform VignetteBlock {
  vec4 color;   // linear rgb, amount
  vec4 shape;   // intensity, radius, smoothness, roundness
  vec4 centre;  // x, y, edge compensation
} vignette;

void main() {
  vec4 c = textureLod(scene_color, v_uv, 0.0);
  vec2 size = vec2(textureSize(scene_color, 0));
  float sx = mix(1.0, size.x / max(size.y, 1.0), vignette.shape.w);
  vec2 q = (v_uv - vignette.centre.xy) * vec2(sx, 1.0);
  float corner = length(vec2(0.5 * sx, 0.5));
  float d = length(q) / mix(0.5, corner, vignette.centre.z);
  float f = pow(clamp(d / max(vignette.shape.y, 1e-4), 0.0, 1.0), max(vignette.shape.z, 0.0));
  float amount = clamp(vignette.shape.x * f, 0.0, 1.0) * vignette.color.a;
  out_color = vec4(mix(c.rgb, vignette.color.rgb, amount), c.a);
}
