#version 450
// The depth bounds of the directional shadow maps, one texel per 8 x 8 map texels and layer. Texel k
// covers map texels 8k - 2 to 8k + 9 along each axis (beyond the map's edges, the edge texels as the
// look-ups clamp them): those twelve hold every texel that the main pass's filter (pbr_shadows.glsl)
// takes round a texel position whose floor b has (b + 1) / 8 = k. It holds the plane fitted to their
// depths and how far they lie below and above it: (least, greatest, x slope, y slope), the plane's
// value at the covered square's centre plus the least and greatest offset, its slopes per texel. So a
// surface that slopes across the map (where the largest depth of twelve texels lies above a point's
// own) still bounds a point's few texels tightly.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform sampler2DArray maps;  // clamped to the edge
layout(set = 0, binding = 1, rgba32f) uniform writeonly image2DArray bounds;

void main() {
  ivec3 id = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(id, imageSize(bounds)))) return;
  vec2 size = vec2(textureSize(maps, 0).xy);
  // A gather at the corner between texels i, i + 1 and j, j + 1 returns (i, j + 1), (i + 1, j + 1),
  // (i + 1, j), (i, j); positions are taken from the square's centre, 5.5 texels from its first.
  vec4 d[36];
  ivec2 first = id.xy * 8 - 2;
  float sum = 0.0, sum_x = 0.0, sum_y = 0.0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      vec2 corner = vec2(first + 2 * ivec2(x, y) + 1);
      vec4 g = textureGather(maps, vec3(corner / size, float(id.z)));
      d[y * 6 + x] = g;
      float x0 = float(2 * x) - 5.5, y0 = float(2 * y) - 5.5, all = g.x + g.y + g.z + g.w;
      sum += all;
      sum_x += x0 * all + g.y + g.z;  // g.y and g.z lie one texel further along x
      sum_y += y0 * all + g.x + g.y;  // g.x and g.y one further along y
    }
  // Least squares on the 12 x 12 grid: the mean, and each slope over the sum of squared offsets (12 x 143).
  float mean = sum / 144.0, slope_x = sum_x / 1716.0, slope_y = sum_y / 1716.0;
  float lo = 3.0e38, hi = -3.0e38;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      vec4 g = d[y * 6 + x];
      float x0 = float(2 * x) - 5.5, y0 = float(2 * y) - 5.5;
      vec4 plane = mean + slope_x * vec4(x0, x0 + 1.0, x0 + 1.0, x0) + slope_y * vec4(y0 + 1.0, y0 + 1.0, y0, y0);
      vec4 off = g - plane;
      lo = min(lo, min(min(off.x, off.y), min(off.z, off.w)));
      hi = max(hi, max(max(off.x, off.y), max(off.z, off.w)));
    }
  imageStore(bounds, id, vec4(mean + lo, mean + hi, slope_x, slope_y));
}
