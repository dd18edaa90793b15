#version 450
#extension GL_GOOGLE_include_directive : require
// Contact shadows (engine/pbr/screen_space_occlusion.hpp): a short march towards each directional light
// through the drawn depth; a blocked light's share of the pixel's diffuse light is taken away.
#include "screen_space_occlusion.glsl"

void main() {
  vec4 scene = texture(scene_color, v_uv);
  float z = view_depth_at(v_uv);
  vec3 p = view_position(v_uv, min(z, 1e6));
  // The surface's normal from the neighbouring pixels' positions (the pass needs no normal prepass).
  vec3 n = cross(dFdx(p), dFdy(p));
  n = dot(n, n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, 1.0);
  if (dot(n, -p) < 0.0) n = -n;
  if (z >= 1e29) {
    out_color = scene;
    return;
  }
  float reach = occlusion.params.x, thickness = occlusion.params.y;
  uint steps = uint(occlusion.params.z);
  uint count = uint(occlusion.ambient.y);
  float total = diffuse_total(n);
  float lost = 0.0;
  for (uint i = 0u; i < count; ++i) {
    float share = total > 0.0 ? direct_light(i, n) / total : 0.0;
    if (share <= 0.0) continue;
    vec3 l = occlusion.lights[i].xyz;
    float bias = 0.005 + 0.002 * z;
    for (uint k = 0u; k < steps; ++k) {
      vec3 s = p + l * (reach * (float(k) + 1.0) / float(steps));
      vec2 uv = view_uv(s);
      if (!inside(uv) || s.z >= 0.0) break;
      float delta = -s.z - view_depth_at(uv);
      if (delta > bias && delta < thickness) {
        lost += share;
        break;
      }
    }
  }
  out_color = vec4(scene.rgb * clamp(1.0 - lost, 0.0, 1.0), scene.a);
}
