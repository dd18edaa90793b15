#version 460
// The denoiser's four passes over one view, one invocation per pixel in 16 x 16 workgroups (fewer groups
// for a software driver to hand out to its threads); DENOISE_ENTRY picks the pass: 0 temporal, 1
// variance, 2 atrous, 3 finalize. Group 0 is shared (Params, the G-buffer, the prepass depth and motion
// vectors), group 1 is the pass's own. The float textures are bound as storage images and read with
// imageLoad (the renderer keeps storage-capable textures in the general layout inside compute passes).
// Invocations outside the view do nothing.
//   temporal  demodulates the noisy radiance (minus emission x exposure, over albedo), reprojects the
//             colour and moment histories (bilinear taps, each validated by distance and normal) and
//             accumulates; writes the geo, the moments and the accumulated colour with its variance, and
//             each surface pixel's depth plane, which the later passes read instead of making it anew. Where
//             the lighting traced one pixel of each 2 x 2 block (debug.y: 1 + that pixel, x + 2 y) a pixel
//             it did not trace takes its traced neighbours' demodulated radiance (the 1, 2 or 4 of its
//             3 x 3 neighbourhood), weighted by how well their normal and depth match its own (all alike
//             where none matches), or its history where none holds a surface
//   variance  the moments' variance, or a 5 x 5 spatial estimate while the history is under 4 frames
//   atrous    one edge-aware 3 x 3 a-trous iteration at step at_step.x (depth plane, normal, luminance),
//             guided by the 3 x 3 blur of the input's variance (at step 1 read with the same taps)
//   finalize  stabilises against last frame's output clipped to the 3 x 3 neighbourhood in YCoCg, then
//             remodulates by albedo plus emission x exposure into the view
// A pixel without a G-buffer sample (depth 0, or all four words 0) keeps the view's texel.

#ifndef DENOISE_ENTRY
#define DENOISE_ENTRY 0
#endif

layout(local_size_x = 16, local_size_y = 16) in;

layout(std140, set = 0, binding = 0) uniform ParamsBlock {
  mat4 world_from_clip;
  mat4 current_clip_from_world;
  mat4 previous_clip_from_world;
  vec4 camera;
  vec4 previous_camera;
  vec4 size;
  vec4 temporal;
  vec4 filt;
  vec4 debug;
  mat4 current_raster_clip_from_world;
  mat4 previous_raster_clip_from_world;
} params;
layout(set = 0, binding = 1) uniform usampler2D gbuffer;
layout(set = 0, binding = 2) uniform sampler2D depth_buffer;
#ifdef MOTION_VECTORS_STORAGE
layout(set = 0, binding = 3, rg16f) uniform readonly image2D motion_vectors_image;
vec2 load_motion(ivec2 p) { return imageLoad(motion_vectors_image, p).xy; }
#else
layout(set = 0, binding = 3) uniform sampler2D motion_vectors_texture;
vec2 load_motion(ivec2 p) { return texelFetch(motion_vectors_texture, p, 0).xy; }
#endif

const float EPS = 1e-4;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

bool inside(ivec2 p) { return p.x >= 0 && p.y >= 0 && float(p.x) < params.size.x && float(p.y) < params.size.y; }

float load_depth(ivec2 p) { return inside(p) ? texelFetch(depth_buffer, p, 0).r : 0.0; }

vec3 octahedral_decode(vec2 e) {
  vec2 f = e * 2.0 - 1.0;
  vec3 n = vec3(f, 1.0 - abs(f.x) - abs(f.y));
  float t = clamp(-n.z, 0.0, 1.0);
  n.x = n.x >= 0.0 ? n.x - t : n.x + t;
  n.y = n.y >= 0.0 ? n.y - t : n.y + t;
  return normalize(n);
}

vec3 rgb9e5_to_vec3(uint v) {
  float e = exp2(float(int(v >> 27u) - 24));
  return vec3(float(v & 0x1FFu), float((v >> 9u) & 0x1FFu), float((v >> 18u) & 0x1FFu)) * e;
}

vec3 world_from_pixel(vec2 p, float depth) {
  vec2 uv = (p + 0.5) * params.size.zw;
  vec4 h = params.world_from_clip * vec4((uv - 0.5) * vec2(2.0, -2.0), depth, 1.0);
  return h.xyz / h.w;
}

struct Surface {
  bool valid;
  vec3 albedo;
  vec3 emissive;
  vec3 normal;
  float distance;
  vec3 world_position;
  float pixel_footprint;
  float screen_pixel_footprint;
};

// The G-buffer's albedo, emission and normal at `p`, and whether it holds a surface there.
bool load_shading(ivec2 p, out float depth, out vec3 albedo, out vec3 emissive, out vec3 normal) {
  uvec4 g = texelFetch(gbuffer, p, 0);
  depth = load_depth(p);
  if (depth == 0.0 || g == uvec4(0u)) return false;
  vec4 w0 = unpackUnorm4x8(g.x);
  vec4 w2 = unpackUnorm4x8(g.z);
  vec3 base = pow(w0.rgb, vec3(2.2));
  float reflectance = w2.x, metallic = w2.y;
  vec3 f0 = mix(vec3(0.16 * reflectance * reflectance), base, metallic);
  albedo = max(base * (1.0 - metallic) + f0, vec3(0.03));
  emissive = rgb9e5_to_vec3(g.y);
  normal = octahedral_decode(vec2(float(g.w & 0xFFFu), float((g.w >> 12u) & 0xFFFu)) / 4095.0);
  return true;
}

Surface load_surface(ivec2 p) {
  Surface s;
  float depth;
  s.valid = load_shading(p, depth, s.albedo, s.emissive, s.normal);
  if (!s.valid) return s;
  vec2 pf = vec2(p);
  s.world_position = world_from_pixel(pf, depth);
  s.distance = length(s.world_position - params.camera.xyz);
  float step_x = length(world_from_pixel(pf + vec2(1.0, 0.0), depth) - s.world_position);
  float step_y = length(world_from_pixel(pf + vec2(0.0, 1.0), depth) - s.world_position);
  s.screen_pixel_footprint = max(step_x, step_y);
  vec3 ray = normalize(world_from_pixel(pf, depth + max(0.01 * depth, 1e-6)) - s.world_position);
  s.pixel_footprint = s.screen_pixel_footprint / max(abs(dot(s.normal, ray)), 0.1);
  return s;
}

// ---- the depth plane guide: (depth, gradient x, gradient y, tolerance)

bool usable_depth(float d) { return d > 0.0 && d <= 1.0; }

float spatial_depth_pixel_footprint(ivec2 p, float depth) {
  vec2 ndc = ((vec2(p) + 0.5) * params.size.zw - 0.5) * vec2(2.0, -2.0);
  mat4 m = params.world_from_clip;
  vec4 h = m * vec4(ndc, depth, 1.0);
  vec3 jx = m[0].xyz * h.w - h.xyz * m[0].w;
  vec3 jy = m[1].xyz * h.w - h.xyz * m[1].w;
  vec3 jz = m[2].xyz * h.w - h.xyz * m[2].w;
  float f = max(length(jx) * 2.0 / params.size.x, length(jy) * 2.0 / params.size.y) / max(length(jz), 1e-20);
  return (f > 0.0 && f <= 1.0) ? f : 0.0;
}

float spatial_depth_gradient(float centre, float negative, float positive, float footprint) {
  bool use_negative = usable_depth(negative), use_positive = usable_depth(positive);
  float before = centre - negative, after = positive - centre;
  if (use_negative && use_positive) {
    float slope = abs(after) < abs(before) ? after : before;
    if (before * after < 0.0 && abs(slope) > 4.0 * footprint) return 0.0;
    return slope;
  }
  if (use_negative && abs(before) <= 4.0 * footprint) return before;
  if (use_positive && abs(after) <= 4.0 * footprint) return after;
  return 0.0;
}

vec4 spatial_depth_plane(ivec2 p) {
  float depth = load_depth(p);
  float footprint = spatial_depth_pixel_footprint(p, depth);
  float gx = spatial_depth_gradient(depth, load_depth(p - ivec2(1, 0)), load_depth(p + ivec2(1, 0)), footprint);
  float gy = spatial_depth_gradient(depth, load_depth(p - ivec2(0, 1)), load_depth(p + ivec2(0, 1)), footprint);
  float allowance = max(abs(depth) / 1048576.0, 1e-10);
  float phi = params.filt.z;
  float scale = (phi >= 0.0 && phi <= 65000.0) ? clamp(phi / 0.02, 0.25, 4.0) : 1.0;
  float slope = max(abs(gx), abs(gy));
  float tolerance = max(2.0 * footprint, min(2.0 * slope, 4.0 * footprint)) * scale + allowance;
  return vec4(depth, gx, gy, tolerance);
}

float spatial_depth_weight(vec4 plane, vec2 offset, float d) {
  if (!usable_depth(plane.x) || !usable_depth(plane.w) || !usable_depth(d)) return 0.0;
  float expected = plane.x + offset.x * plane.y + offset.y * plane.z;
  if (!usable_depth(expected)) return 0.0;
  float w = max(1.0 - abs(d - expected) / plane.w, 0.0);
  return w * w;
}

// ---- the history

vec2 history_pixel_position(ivec2 p, vec2 mv, vec3 wp) {
  vec2 unjittered = vec2(p) - mv * params.size.xy;
  vec4 c = params.current_clip_from_world * vec4(wp, 1.0);
  vec4 pc = params.previous_clip_from_world * vec4(wp, 1.0);
  vec4 r = params.current_raster_clip_from_world * vec4(wp, 1.0);
  vec4 pr = params.previous_raster_clip_from_world * vec4(wp, 1.0);
  if (!(abs(c.w) > EPS) || !(abs(pc.w) > EPS) || !(abs(r.w) > EPS) || !(abs(pr.w) > EPS)) return unjittered;
  vec2 current_jitter = (r.xy / r.w - c.xy / c.w) * vec2(0.5, -0.5);
  vec2 previous_jitter = (pr.xy / pr.w - pc.xy / pc.w) * vec2(0.5, -0.5);
  return unjittered + (previous_jitter - current_jitter) * params.size.xy;
}

float object_motion_depth_slack(Surface s, vec2 mv) {
  if (params.previous_camera.w < 0.5) return 0.0;
  vec4 c = params.current_clip_from_world * vec4(s.world_position, 1.0);
  vec4 pc = params.previous_clip_from_world * vec4(s.world_position, 1.0);
  if (!(c.w > EPS) || !(pc.w > EPS)) return 0.0;
  vec2 current_uv = c.xy / c.w * vec2(0.5, -0.5) + 0.5;
  vec2 static_previous_uv = pc.xy / pc.w * vec2(0.5, -0.5) + 0.5;
  vec2 observed_previous_uv = current_uv - mv;
  float motion = length((observed_previous_uv - static_previous_uv) * params.size.xy);
  if (!(motion >= 0.0 && motion <= 32.0)) return 0.0;
  float precision_px = 0.25 + length(abs(mv) * params.size.xy) / 1024.0;
  return min(2.0 * max(motion - precision_px, 0.0) * s.screen_pixel_footprint, 0.35);
}

bool geo_matches(vec4 g, Surface s, float slack) {
  if (!(g.w > 0.0)) return false;
  float expected = length(s.world_position - params.previous_camera.xyz);
  float half_error = max(expected, g.w) / 1024.0;
  float tolerance = 2.0 * s.pixel_footprint + half_error + clamp(slack, 0.0, 0.35);
  return abs(g.w - expected) <= tolerance && dot(g.xyz, s.normal) > 0.85;
}

// The four bilinear taps at `pos`: their texel and weight, the weight 0 for a skipped one.
void history_tap(vec2 pos, int i, out ivec2 q, out float w) {
  vec2 base = floor(pos);
  vec2 f = pos - base;
  ivec2 o = ivec2(i & 1, i >> 1);
  q = ivec2(base) + o;
  w = (o.x == 0 ? 1.0 - f.x : f.x) * (o.y == 0 ? 1.0 - f.y : f.y);
  if (!inside(q) || !(w > 0.0)) w = 0.0;
}

vec3 rgb_to_ycocg(vec3 c) {
  return vec3(c.r * 0.25 + c.g * 0.5 + c.b * 0.25, c.r * 0.5 - c.b * 0.5, -c.r * 0.25 + c.g * 0.5 - c.b * 0.25);
}
vec3 ycocg_to_rgb(vec3 c) { return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z); }

#if DENOISE_ENTRY == 0

layout(set = 1, binding = 0, rgba16f) uniform readonly image2D noisy;
layout(set = 1, binding = 1, rgba16f) uniform readonly image2D prev_illum;
layout(set = 1, binding = 2, rgba32f) uniform readonly image2D prev_moments;
layout(set = 1, binding = 3, rgba16f) uniform readonly image2D prev_geo;
layout(set = 1, binding = 4, rgba32f) uniform writeonly image2D out_moments;
layout(set = 1, binding = 5, rgba16f) uniform writeonly image2D out_geo;
layout(set = 1, binding = 6, rgba16f) uniform writeonly image2D out_accum;
layout(set = 1, binding = 7, rgba32f) uniform writeonly image2D out_plane;

// Radiance without the emission, over the albedo, kept finite.
vec3 demodulate(vec3 radiance, vec3 emissive, vec3 albedo) {
  vec3 illum = max(radiance - emissive * params.camera.w, vec3(0.0)) / albedo;
  if (any(isnan(radiance)) || any(isnan(illum))) illum = vec3(0.0);
  return min(illum, vec3(65000.0));
}

// The demodulated radiance of `p` from the pixels the lighting traced at `traced` modulo 2: its own where p
// is one of them, else those of its 3 x 3 neighbourhood (1, 2 or 4: along an axis where p is on a traced row
// or column the neighbour is p's own, else one on each side), weighted by how well their normal and depth
// match p's (all alike where none matches); false when none holds a surface. The loop runs as many times
// as p has such pixels, so that lanes of one parity class (temporal_pixel) take the same count.
bool gathered_illum(ivec2 p, Surface s, vec4 plane, ivec2 apart, out vec3 illum) {
  vec3 matched = vec3(0.0), all_taps = vec3(0.0);
  float weight_sum = 0.0, taps = 0.0;
  int count = 1 << (apart.x + apart.y);
  for (int k = 0; k < count; ++k) {
    ivec2 side = apart.x == 1 ? ivec2(k & 1, k >> 1) : ivec2(0, k);
    ivec2 d = apart * (side * 2 - 1);
    ivec2 q = p + d;
    float depth;
    vec3 albedo, emissive, normal;
    if (!inside(q) || !load_shading(q, depth, albedo, emissive, normal)) continue;
    vec3 c = demodulate(imageLoad(noisy, q).rgb, emissive, albedo);
    float n = max(dot(normal, s.normal), 0.0);
    n *= n, n *= n, n *= n, n *= n, n *= n;  // to the 32nd power
    float w = n * spatial_depth_weight(plane, vec2(d), depth);
    matched += c * w;
    weight_sum += w;
    all_taps += c;
    taps += 1.0;
  }
  illum = count == 1 ? all_taps : weight_sum > EPS ? matched / weight_sum : all_taps / max(taps, 1.0);
  return taps > 0.0;
}

// The pixel of this invocation: each 16 x 16 group covers a 16 x 16 tile, and each four rows of it one
// parity class of the tile's pixels (x & 1, y & 1), so that the runs of invocations a software driver
// puts side by side in its vector lanes (8 or 16 along x) all gather from the same number of neighbours.
ivec2 temporal_pixel() {
  uvec2 l = gl_LocalInvocationID.xy;
  uint j = (l.y >> 2u) * 16u + l.x;
  uvec2 parity = uvec2(l.y & 1u, (l.y >> 1u) & 1u);
  return ivec2(gl_WorkGroupID.xy * 16u + uvec2(j & 7u, j >> 3u) * 2u + parity);
}

void main() {
  ivec2 p = temporal_pixel();
  if (!inside(p)) return;
  Surface s = load_surface(p);
  if (!s.valid) {
    imageStore(out_geo, p, vec4(0.0));
    imageStore(out_moments, p, vec4(0.0));
    imageStore(out_accum, p, vec4(0.0));
    return;
  }
  imageStore(out_geo, p, vec4(s.normal, s.distance));
  vec4 plane = spatial_depth_plane(p);
  imageStore(out_plane, p, plane);
  vec3 illum;
  uint traced_code = uint(params.debug.y);
  ivec2 traced = ivec2(int(traced_code - 1u) & 1, int(traced_code - 1u) >> 1);
  ivec2 apart = traced_code == 0u ? ivec2(0) : ivec2(notEqual(p & 1, traced));
  bool sampled = gathered_illum(p, s, plane, apart, illum);

  vec2 mv = load_motion(p);
  float slack = object_motion_depth_slack(s, mv);
  vec2 pos = history_pixel_position(p, mv, s.world_position);
  vec3 colour_sum = vec3(0.0), moments_sum = vec3(0.0);
  float weight_sum = 0.0;
  if (params.temporal.w < 0.5) {
    for (int i = 0; i < 4; ++i) {
      ivec2 q;
      float w;
      history_tap(pos, i, q, w);
      if (w <= 0.0 || !geo_matches(imageLoad(prev_geo, q), s, slack)) continue;
      colour_sum += imageLoad(prev_illum, q).rgb * w;
      moments_sum += imageLoad(prev_moments, q).xyz * w;
      weight_sum += w;
    }
  }
  float len = 0.0;
  if (weight_sum > 0.01) {
    colour_sum /= weight_sum;
    moments_sum /= weight_sum;
    len = moments_sum.z;
  }
  if (!sampled) illum = weight_sum > 0.01 ? colour_sum : vec3(0.0);
  float lc = luminance(illum) / 256.0;
  len = min(len + 1.0, params.temporal.z);
  float alpha = max(1.0 / len, params.temporal.x);
  float moments_alpha = max(1.0 / len, params.temporal.y);
  vec3 colour = colour_sum + (illum - colour_sum) * alpha;
  float m1 = moments_sum.x + (lc - moments_sum.x) * moments_alpha;
  float m2 = moments_sum.y + (lc * lc - moments_sum.y) * moments_alpha;
  imageStore(out_moments, p, vec4(m1, m2, len, 0.0));
  imageStore(out_accum, p, vec4(colour, min(max(m2 - m1 * m1, 0.0) * 65536.0, 65000.0)));
}

#elif DENOISE_ENTRY == 1

layout(set = 1, binding = 10, rgba16f) uniform readonly image2D var_in;
layout(set = 1, binding = 11, rgba32f) uniform readonly image2D var_moments;
layout(set = 1, binding = 12, rgba16f) uniform readonly image2D var_geo;
layout(set = 1, binding = 13, rgba16f) uniform writeonly image2D var_out;
layout(set = 1, binding = 14, rgba32f) uniform readonly image2D var_plane;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (!inside(p)) return;
  vec4 centre = imageLoad(var_in, p);
  vec4 m = imageLoad(var_moments, p);
  vec4 geo = imageLoad(var_geo, p);
  if (geo.w <= 0.0 || m.z >= 4.0) {
    imageStore(var_out, p, centre);
    return;
  }
  vec3 n = geo.xyz;
  vec4 plane = imageLoad(var_plane, p);
  float weight_sum = 0.0, l_sum = 0.0, l2_sum = 0.0;
  vec3 colour_sum = vec3(0.0);
  // The 5 x 5 taps row by row, in one loop with a bound of its own: a driver that runs both sides of a
  // branch for all its lanes stops the loop at once where every lane above kept its centre, instead of
  // running the taps unrolled for nothing.
  int tap_count = geo.w <= 0.0 || m.z >= 4.0 ? 0 : 25;
  for (int i = 0; i < tap_count; ++i) {
    int x = i % 5 - 2, y = i / 5 - 2;
    ivec2 q = p + ivec2(x, y);
    if (!inside(q)) continue;
    vec4 tap_geo = imageLoad(var_geo, q);
    if (tap_geo.w <= 0.0) continue;
    float wn = max(dot(tap_geo.xyz, n), 0.0);
    wn *= wn, wn *= wn, wn *= wn, wn *= wn, wn *= wn, wn *= wn;  // to the 64th power
    float wd = spatial_depth_weight(plane, vec2(x, y), load_depth(q));
    float w = wn * wd;
    vec3 c = imageLoad(var_in, q).rgb;
    float l = luminance(c);
    weight_sum += w;
    colour_sum += c * w;
    l_sum += l * w;
    l2_sum += l * l * w;
  }
  float weight = max(weight_sum, EPS);
  float mean = l_sum / weight, mean_sq = l2_sum / weight;
  float boost = 4.0 / max(m.z, 1.0);
  imageStore(var_out, p, vec4(colour_sum / weight, min(max(mean_sq - mean * mean, 0.0) * boost, 65000.0)));
}

#elif DENOISE_ENTRY == 2

layout(set = 1, binding = 20, rgba16f) uniform readonly image2D at_in;
layout(set = 1, binding = 21, rgba16f) uniform readonly image2D at_geo;
layout(set = 1, binding = 22, rgba16f) uniform writeonly image2D at_out;
layout(std140, set = 1, binding = 23) uniform AtrousStep { uvec4 at_step; };
layout(set = 1, binding = 24, rgba32f) uniform readonly image2D at_plane;

float kernel_1d(int o) { return o == 0 ? 0.5 : 0.25; }

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (!inside(p)) return;
  vec4 centre = imageLoad(at_in, p);
  vec4 geo = imageLoad(at_geo, p);
  if (geo.w <= 0.0) {
    imageStore(at_out, p, centre);
    return;
  }
  int s = int(at_step.x);
  vec3 n = geo.xyz;
  float lc = luminance(centre.rgb);
  vec4 plane = imageLoad(at_plane, p);
  // The 3 x 3 taps at the step, read once; at step 1 they are also the variance's blur taps.
  vec4 taps[9];
  for (int i = 0; i < 9; ++i) {
    ivec2 q = p + ivec2(i % 3 - 1, i / 3 - 1) * s;
    taps[i] = i == 4 ? centre : inside(q) ? imageLoad(at_in, q) : vec4(0.0);
  }
  float blurred = 0.0, k_sum = 0.0;
  if (s == 1) {
    for (int i = 0; i < 9; ++i) {
      int x = i % 3 - 1, y = i / 3 - 1;
      if (!inside(p + ivec2(x, y))) continue;
      float k = kernel_1d(x) * kernel_1d(y);
      blurred += taps[i].a * k;
      k_sum += k;
    }
  }
  // Past step 1 the blur reads its own taps, in a loop bounded by the step: a driver that runs both sides
  // of a branch for all its lanes would otherwise read them at step 1 too.
  for (int i = 0; i < (s == 1 ? 0 : 9); ++i) {
    int x = i % 3 - 1, y = i / 3 - 1;
    ivec2 q = p + ivec2(x, y);
    if (!inside(q)) continue;
    float k = kernel_1d(x) * kernel_1d(y);
    blurred += imageLoad(at_in, q).a * k;
    k_sum += k;
  }
  blurred /= max(k_sum, EPS);
  float phi_l = params.filt.x * sqrt(max(blurred, 0.0)) + 1e-3;
  vec3 colour = centre.rgb * 0.25;
  float variance = centre.a * 0.25 * 0.25;
  float weight = 0.25;
  for (int i = 0; i < 9; ++i) {
    int x = i % 3 - 1, y = i / 3 - 1;
    if (i == 4) continue;
    ivec2 q = p + ivec2(x, y) * s;
    if (!inside(q)) continue;
    vec4 tap_geo = imageLoad(at_geo, q);
    if (tap_geo.w <= 0.0) continue;
    vec4 tap = taps[i];
    float k = kernel_1d(x) * kernel_1d(y);
    float wn = pow(max(dot(tap_geo.xyz, n), 0.0), params.filt.y);
    float wd = spatial_depth_weight(plane, vec2(q - p), load_depth(q));
    float wl = exp(-abs(luminance(tap.rgb) - lc) / phi_l);
    float w = k * wn * wd * wl;
    colour += tap.rgb * w;
    variance += tap.a * w * w;
    weight += w;
  }
  imageStore(at_out, p, vec4(colour / weight, variance / (weight * weight)));
}

#elif DENOISE_ENTRY == 3

layout(set = 1, binding = 30, rgba16f) uniform readonly image2D fin_in;
layout(set = 1, binding = 31, rgba16f) uniform readonly image2D fin_prev;
layout(set = 1, binding = 32, rgba16f) uniform readonly image2D fin_geo;
layout(set = 1, binding = 33, rgba16f) uniform readonly image2D fin_prev_geo;
layout(set = 1, binding = 34, rgba16f) uniform writeonly image2D fin_hist_out;
layout(set = 1, binding = 35, rgba16f) uniform writeonly image2D fin_view;
layout(set = 1, binding = 36, rgba32f) uniform readonly image2D fin_plane;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (!inside(p)) return;
  Surface s = load_surface(p);
  if (!s.valid) {
    imageStore(fin_hist_out, p, vec4(0.0));
    return;
  }
  vec3 current = imageLoad(fin_in, p).rgb;
  vec4 plane = imageLoad(fin_plane, p);
  vec3 sum = vec3(0.0), sum_sq = vec3(0.0);
  float count = 0.0;
  vec4 geo = vec4(0.0);
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      ivec2 q = p + ivec2(x, y);
      if (!inside(q)) continue;
      vec4 tap_geo = imageLoad(fin_geo, q);
      if (x == 0 && y == 0) geo = tap_geo;
      if (tap_geo.w <= 0.0 || dot(tap_geo.xyz, s.normal) <= 0.85) continue;
      if (!(spatial_depth_weight(plane, vec2(x, y), load_depth(q)) > 0.0)) continue;
      vec3 c = rgb_to_ycocg(imageLoad(fin_in, q).rgb);
      sum += c;
      sum_sq += c * c;
      count += 1.0;
    }
  vec3 mean = sum / max(count, 1.0);
  vec3 sigma = sqrt(max(sum_sq / max(count, 1.0) - mean * mean, vec3(0.0)));
  vec3 lo = mean - 1.25 * sigma, hi = mean + 1.25 * sigma;

  vec3 result = current;
  if (params.temporal.w < 0.5) {
    vec2 mv = load_motion(p);
    float slack = object_motion_depth_slack(s, mv);
    vec2 pos = history_pixel_position(p, mv, s.world_position);
    vec3 history = vec3(0.0);
    float support = 0.0;
    for (int i = 0; i < 4; ++i) {
      ivec2 q;
      float w;
      history_tap(pos, i, q, w);
      if (w <= 0.0 || !geo_matches(imageLoad(fin_prev_geo, q), s, slack)) continue;
      history += imageLoad(fin_prev, q).rgb * w;
      support += w;
    }
    if (support > 0.01) {
      vec3 previous = ycocg_to_rgb(clamp(rgb_to_ycocg(history / support), lo, hi));
      float history_weight =
          support <= 1.001 ? (1.0 - clamp(params.filt.w, 0.0, 1.0)) * min(support, 1.0) : 0.0;
      result = current * (1.0 - history_weight) + previous * history_weight;
    }
  }
  imageStore(fin_hist_out, p, vec4(result, 1.0));
  vec3 out_colour = result * s.albedo + s.emissive * params.camera.w;
  uint d = uint(params.debug.x);
  if (d == 1u) out_colour = s.albedo;
  else if (d == 2u) out_colour = s.normal * 0.5 + 0.5;
  else if (d == 3u) out_colour = vec3(geo.w / 64.0);
  else if (d == 4u) out_colour = current * s.albedo;
  imageStore(fin_view, p, vec4(out_colour, 1.0));
}

#endif
