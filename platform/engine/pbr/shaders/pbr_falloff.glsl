// What the lights of the material shaders and the fog share: pi, and a point light's fall-off.

const float PI = 3.14159265358979;

// Smooth fall-off to zero at the range.
float range_attenuation(float distance_squared, float range) {
  float f = distance_squared / (range * range);
  float w = clamp(1.0 - f * f, 0.0, 1.0);
  return w * w;
}
