// The colour grade after tone mapping, on sRGB-encoded values: tone curves (16 knots per channel, mixed by
// the curve amount), contrast and lift, saturation, split toning, a focus falloff round a point of the
// screen and film grain. Pointwise: pointwise_material() grades one texel of colour `sampled` at `uv`
// (the grain also reads gl_FragCoord), so the tone mapping pass can evaluate it in place of a pass.
layout(set = 0, binding = 4) uniform LookGradeBlock {
  vec4 curve_r[4];
  vec4 curve_g[4];
  vec4 curve_b[4];
  vec4 params;          // saturation, curve amount, grain, time
  vec4 shadow_tint;     // rgb, strength
  vec4 highlight_tint;  // rgb, strength
  vec4 focus;           // uv, radius, strength
  vec4 focus2;          // softness, aspect, contrast, lift
} grade;

float encode(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055; }
float decode(float c) { return c <= 0.04045 ? c / 12.92 : pow((max(c, 0.0) + 0.055) / 1.055, 2.4); }

float knot_r(int i) { return grade.curve_r[i >> 2][i & 3]; }
float knot_g(int i) { return grade.curve_g[i >> 2][i & 3]; }
float knot_b(int i) { return grade.curve_b[i >> 2][i & 3]; }

vec3 curved(vec3 c) {
  vec3 t = clamp(c, 0.0, 1.0) * 15.0;
  ivec3 i = min(ivec3(floor(t)), ivec3(14));
  vec3 f = t - vec3(i);
  return vec3(knot_r(i.r) + (knot_r(i.r + 1) - knot_r(i.r)) * f.r, knot_g(i.g) + (knot_g(i.g + 1) - knot_g(i.g)) * f.g,
              knot_b(i.b) + (knot_b(i.b + 1) - knot_b(i.b)) * f.b);
}

float hash(vec2 p) {
  vec2 q = fract(p * vec2(123.34, 456.21));
  vec2 s = q + dot(q, q + 45.32);
  return fract(s.x * s.y);
}

vec4 pointwise_material(vec4 sampled, vec2 uv) {
  vec3 lin = clamp(sampled.rgb, 0.0, 1.0);
  vec3 c = vec3(encode(lin.r), encode(lin.g), encode(lin.b));
  c = c + (curved(c) - c) * grade.params.y;
  c = (c - 0.5) * grade.focus2.z + 0.5 + grade.focus2.w;
  float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = y + (c - y) * grade.params.x;
  float shadow = (1.0 - smoothstep(0.0, 0.45, y)) * grade.shadow_tint.w;
  float highlight = smoothstep(0.35, 1.0, y) * grade.highlight_tint.w;
  c = c + (grade.shadow_tint.rgb - 0.5) * shadow + (grade.highlight_tint.rgb - 0.5) * highlight;
  if (grade.focus.w > 0.0) {
    vec2 d = uv - grade.focus.xy;
    d.x *= grade.focus2.y;
    float fall = smoothstep(grade.focus.z, grade.focus.z + max(grade.focus2.x, 0.001), length(d));
    c = c * (1.0 - grade.focus.w * fall);
  }
  if (grade.params.z > 0.0) {
    vec2 p = gl_FragCoord.xy + fract(grade.params.w * 13.7) * 251.0;
    c = c + (hash(p) - 0.5) * grade.params.z * (1.0 - abs(2.0 * y - 1.0));
  }
  c = clamp(c, 0.0, 1.0);
  return vec4(decode(c.r), decode(c.g), decode(c.b), sampled.a);
}
