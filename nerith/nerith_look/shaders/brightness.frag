#version 450
// The display brightness pass: the view's colour sRGB-encoded (IEC 61966-2-1), clamped to 0..1, raised to
// the exponent params.x and decoded again; alpha is kept.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 4) uniform DisplayBrightnessBlock { vec4 params; } brightness;

float encode(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055; }
float decode(float c) { return c <= 0.04045 ? c / 12.92 : pow((max(c, 0.0) + 0.055) / 1.055, 2.4); }

void main() {
  vec4 c = textureLod(scene_color, v_uv, 0.0);
  vec3 e = clamp(vec3(encode(c.r), encode(c.g), encode(c.b)), 0.0, 1.0);
  e = pow(e, vec3(brightness.params.x));
  out_color = vec4(decode(e.r), decode(e.g), decode(e.b), c.a);
}
