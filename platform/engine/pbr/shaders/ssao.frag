#version 450
#extension GL_GOOGLE_include_directive : require
// Screen-space ambient occlusion (engine/pbr/screen_space_occlusion.hpp): the share of hemisphere
// samples that the drawn depth hides takes the ambient's part of the pixel's diffuse light away.
#include "screen_space_occlusion.glsl"

void main() {
  vec4 scene = texture(scene_color, v_uv);
  float z = view_depth_at(v_uv);
  if (z >= 1e29) {
    out_color = scene;
    return;
  }
  vec3 p = view_position(v_uv, z);
  vec3 n = normalize(mat3(occlusion.view_from_world) * (textureLod(scene_normals, v_uv, 0.0).xyz * 2.0 - 1.0));
  if (dot(n, -p) < 0.0) n = -n;
  vec3 t = normalize(abs(n.y) < 0.99 ? cross(n, vec3(0.0, 1.0, 0.0)) : cross(n, vec3(1.0, 0.0, 0.0)));
  vec3 b = cross(n, t);
  float radius = occlusion.params.x, thickness = occlusion.params.y;
  uint count = uint(occlusion.params.z);
  float bias = 0.03 * radius;
  float occluded = 0.0;
  for (uint i = 0u; i < count; ++i) {
    // Golden-angle turns round the normal; the height over the surface (no point flatter than about 9
    // degrees) and the reach from a two-dimensional low-discrepancy sequence, independent of the turn.
    float phi = float(i) * 2.39996323;
    float h = mix(0.15, 1.0, fract(0.5 + float(i) * 0.7548777));
    float reach = mix(0.15, 1.0, fract(0.5 + float(i) * 0.5698403));
    float r = sqrt(1.0 - h * h);
    vec3 dir = t * (cos(phi) * r) + b * (sin(phi) * r) + n * h;
    vec3 s = p + dir * (radius * reach);
    vec2 uv = view_uv(s);
    if (!inside(uv) || s.z >= 0.0) continue;
    float occluder = view_depth_at(uv);
    if (-s.z - occluder <= bias) continue;
    // What stands far in front of the pixel (beyond the radius and the thickness) counts ever less.
    occluded += smoothstep(0.0, 1.0, (radius + thickness) / max(z - occluder, 1e-4));
  }
  float ao = 1.0 - occluded / float(max(count, 1u));
  float total = diffuse_total(n);
  float ambient_share = total > 0.0 ? occlusion.ambient.x / total : 1.0;
  out_color = vec4(scene.rgb * (1.0 - (1.0 - ao) * ambient_share), scene.a);
}
