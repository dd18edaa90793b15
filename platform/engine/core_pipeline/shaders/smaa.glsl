// What the three SMAA passes share: the luma they find edges in, and the area between an edge and the
// line that crosses its pixel.

float smaa_luma(vec3 c) { return sqrt(dot(max(c, vec3(0.0)), vec3(0.299, 0.587, 0.114))); }

// The signed area over [0, 1] between zero and the line through (0, a) and (1, b): positive and negative
// parts apart (x: positive, y: the magnitude of the negative part).
vec2 smaa_area(float a, float b) {
  if (a >= 0.0 && b >= 0.0) return vec2(0.5 * (a + b), 0.0);
  if (a <= 0.0 && b <= 0.0) return vec2(0.0, -0.5 * (a + b));
  float t = a / (a - b);  // where the line crosses zero
  return a > 0.0 ? vec2(0.5 * a * t, -0.5 * b * (1.0 - t)) : vec2(0.5 * b * (1.0 - t), -0.5 * a * t);
}
