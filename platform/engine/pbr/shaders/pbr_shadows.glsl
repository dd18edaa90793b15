// Shadow map sampling of the main pass: cascades of directional lights, cube faces of point lights and
// the one map of spot lights, with the light's depth and normal biases, and the camera's filtering
// (counts.z bit 1: 0 hardware 2x2, 1 a 3x3 of those). 1 is lit, 0 in shadow.

// The 3x3 filter is a box of three comparison look-ups a side; along each axis its texel weights
// (1 - f, 1, 1, f) / 3 are also those of two bilinear look-ups placed between the texels (weights 2 - f
// and 1 + f), so that four look-ups give the nine's result. Either filter takes texels b - 1 to b + 2
// along each axis (b the floor of the point's texel position). Where `bounded` (the directional maps) and
// the maps' bounds are current (counts.z bit 2), a point whose depth lies beyond the bounds of those
// texels (shadow_bounds.comp: a plane and the depths' offsets from it) is lit or in shadow through every
// one of them, which one fetch of the bounds tells: it takes no look-up. The look-ups are the turns of a
// loop rather than a branch, so that a device that runs both sides of a branch takes only those that its
// fragments need. Neighbouring points may take different turns, so the look-ups take no derivatives (the
// maps have one level).
float filtered_shadow(sampler2DArrayShadow maps, vec2 uv, float layer, float depth, bool bounded) {
  uint filtering = runtime_value(view.counts.z);
  int n = (filtering & 1u) == 0u ? 1 : 2;
  vec2 size = vec2(textureSize(maps, 0).xy);
  vec2 t = uv * size - 0.5;
  vec2 base = floor(t), f = t - base;
  float known = -1.0;  // 1 lit, 0 in shadow, -1 to be filtered
  if (bounded) {
    ivec2 k = clamp((ivec2(base) + 1) >> 3, ivec2(0), textureSize(directional_shadow_bounds, 0).xy - 1);
    vec4 b = texelFetch(directional_shadow_bounds, ivec3(k, int(layer)), 0);
    // The plane's least and greatest over texels b - 1 to b + 2, from the square's centre; the margin
    // covers the rounding of the plane's two evaluations.
    vec2 from = base - 1.0 - (vec2(k * 8) + 3.5), to = from + 3.0;
    vec2 a = b.zw * from, c = b.zw * to;
    float below = b.x + min(a.x, c.x) + min(a.y, c.y) - 1e-5, above = b.y + max(a.x, c.x) + max(a.y, c.y) + 1e-5;
    bool current = (filtering & 2u) != 0u && depth >= 0.0;
    known = current && depth > above ? 1.0 : current && depth < below ? 0.0 : -1.0;
  }
  // Per axis: the first look-up's texel position and weight, then the second's.
  vec2 first = n == 1 ? t : base - 1.0 + 1.0 / (2.0 - f), second = base + 1.0 + f / (1.0 + f);
  vec2 first_weight = n == 1 ? vec2(1.0) : 2.0 - f, second_weight = 1.0 + f;
  int look_ups = known < 0.0 ? n * n : 0;
  float sum = 0.0;
  for (int i = 0; i < look_ups; ++i) {
    bool right = (i & 1) != 0, down = i >= 2;
    vec2 p = vec2(right ? second.x : first.x, down ? second.y : first.y);
    float w = (right ? second_weight.x : first_weight.x) * (down ? second_weight.y : first_weight.y);
    sum += w * textureGrad(maps, vec4((p + 0.5) / size, layer, depth), vec2(0.0), vec2(0.0));
  }
  return known >= 0.0 ? known : n == 1 ? sum : sum / 9.0;
}

// The visibility of a point seen through one shadow map (clip_from_world of the map); outside the
// map's square: lit.
float map_shadow(sampler2DArrayShadow maps, mat4 clip_from_world, float layer, vec3 p, bool bounded) {
  vec4 clip = clip_from_world * vec4(p, 1.0);
  vec3 ndc = clip.xyz / clip.w;
  vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z > 1.0) return 1.0;
  return filtered_shadow(maps, uv, layer, ndc.z, bounded);
}

float cascade_shadow(uint index, vec3 world_position, vec3 normal, vec3 L, Light l) {
  Cascade c = cascades[index];
  vec3 p = world_position + normal * (l.params.z * c.params.y) + L * l.params.y;
  return map_shadow(directional_shadow_maps, c.clip_from_world, c.params.z, p, true);
}

float directional_shadow(Light l, vec3 world_position, vec3 normal, vec3 L) {
#if defined(LIGHT_LISTS) && (LIGHT_LISTS & 32) != 0
  // One cascade a light: lit beyond its far bound, else its map.
  uint only = uint(l.params.w);
  float far_depth = -(cascade_view_from_world * vec4(world_position, 1.0)).z;
  if (!(far_depth < cascades[only].params.x)) return 1.0;
  return cascade_shadow(only, world_position, normal, L, l);
#else
  uint count = runtime_value(view.counts.y);
  uint first = uint(l.params.w) * count;
  float depth = -(cascade_view_from_world * vec4(world_position, 1.0)).z;
  // The nearest cascade whose far bound lies beyond the point, found before any map is sampled.
  uint i = 0u;
  for (; i < count; ++i)
    if (depth < cascades[first + i].params.x) break;
  if (i == count) return 1.0;
  Cascade c = cascades[first + i];
  // Across the overlap with the next cascade, blend into it. The second look-up is a loop's second turn
  // rather than a branch, so that it costs nothing where no fragment lies in an overlap.
  uint last = i + 1u < count && depth > c.params.w ? i + 1u : i;
  float t = (depth - c.params.w) / max(c.params.x - c.params.w, 1e-6);
  float v = 1.0;
  for (uint j = i; j <= last; ++j) {
    float s = cascade_shadow(first + j, world_position, normal, L, l);
    v = j == i ? s : mix(v, s, t);
  }
  return v;
#endif
}

// A point light's cube face or a spot light's one map (the first matrix of its entry, in the layer after
// the cube faces), picked without branching so that either costs one filtered look-up.
float local_shadow(Light l, vec3 world_position, vec3 normal) {
  vec3 to_point = world_position - l.position.xyz;
  float distance = length(to_point);
  uint map = uint(l.params.w);
  bool spot = l.position.w > 1.5;
  // One texel spans 2 * distance * tan(half the field) / size at that distance: a cube face's field is 90
  // degrees; the length of a spot map's first matrix row is 1 / tan(half its field), the view being a
  // rotation.
  mat4 spot_map = point_shadows[map].faces[0];
  float inv_tan = spot ? length(vec3(spot_map[0][0], spot_map[1][0], spot_map[2][0])) : 1.0;
  float texel = 2.0 * distance / (inv_tan * float(textureSize(point_shadow_maps, 0).x));
  vec3 p = world_position + normal * (l.params.z * texel) - to_point / max(distance, 1e-6) * l.params.y;
  vec3 d = p - l.position.xyz;
  vec3 a = abs(d);
  uint cube_face = a.x >= a.y && a.x >= a.z ? (d.x >= 0.0 ? 0u : 1u)
                   : a.y >= a.z             ? (d.y >= 0.0 ? 2u : 3u)
                                            : (d.z >= 0.0 ? 4u : 5u);
  uint face = spot ? 0u : cube_face;
  float layer = spot ? float(view.counts.w * 6u + (map - view.counts.w)) : float(map * 6u + face);
  return map_shadow(point_shadow_maps, point_shadows[map].faces[face], layer, p, false);
}
