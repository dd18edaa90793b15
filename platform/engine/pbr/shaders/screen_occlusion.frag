#version 450
#extension GL_GOOGLE_include_directive : require
// The raw screen occlusion of a pixel (engine/pbr/screen_space_occlusion.hpp), from the camera's prepass:
// red, the share of the ambient light that reaches it (hemisphere samples over its normal out to the
// radius, hidden by the drawn depth); green and blue, whether the first two directional lights reach it
// past the drawn depth along a short march towards each; alpha, its view depth (0 where nothing is drawn).
// Each pixel turns its samples and shifts its steps by its own noise, which the blur and the filter over
// time average out.
#include "screen_space_occlusion.glsl"

layout(set = 0, binding = 1) uniform sampler2D scene_depth;
layout(set = 0, binding = 2) uniform sampler2D scene_normals;

// The distance along the view axis of what is drawn at uv; very far where nothing is.
float view_depth_at(vec2 uv) {
  float depth = textureLod(scene_depth, uv, 0.0).r;
  float denom = depth + occlusion.projection.z;
  if (depth <= 0.0 || abs(denom) < 1e-7) return 1e30;
  return abs(occlusion.projection.w / denom);
}

float ambient_visibility(vec3 p, float z, float noise) {
  vec3 n = normalize(mat3(occlusion.view_from_world) * (textureLod(scene_normals, v_uv, 0.0).xyz * 2.0 - 1.0));
  if (dot(n, -p) < 0.0) n = -n;
  vec3 t = normalize(abs(n.y) < 0.99 ? cross(n, vec3(0.0, 1.0, 0.0)) : cross(n, vec3(1.0, 0.0, 0.0)));
  vec3 b = cross(n, t);
  float radius = occlusion.ssao.x, thickness = occlusion.ssao.y;
  uint count = uint(occlusion.ssao.z);
  float bias = 0.03 * radius;
  float occluded = 0.0;
  for (uint i = 0u; i < count; ++i) {
    // Golden-angle turns round the normal from the pixel's own start; the height over the surface (no
    // point flatter than about 9 degrees) and the reach from a two-dimensional low-discrepancy sequence.
    float phi = (float(i) + noise) * 2.39996323;
    float h = mix(0.15, 1.0, fract(0.5 + float(i) * 0.7548777));
    float reach = mix(0.15, 1.0, fract(noise + float(i) * 0.5698403));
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
  return 1.0 - occluded / float(max(count, 1u));
}

float light_visibility(vec3 p, float z, vec3 l, float noise) {
  float reach = occlusion.contact.x, thickness = occlusion.contact.y;
  uint steps = uint(occlusion.contact.z);
  float bias = 0.005 + 0.002 * z;
  for (uint k = 0u; k < steps; ++k) {
    vec3 s = p + l * (reach * (float(k) + noise) / float(steps));
    vec2 uv = view_uv(s);
    if (!inside(uv) || s.z >= 0.0) break;
    float delta = -s.z - view_depth_at(uv);
    if (delta > bias && delta < thickness) return 0.0;
  }
  return 1.0;
}

void main() {
  float z = view_depth_at(v_uv);
  if (z >= 1e29) {
    out_color = vec4(1.0, 1.0, 1.0, 0.0);
    return;
  }
  vec3 p = view_position(v_uv, z);
  float noise = pixel_noise(gl_FragCoord.xy);
  float ao = occlusion.ssao.w > 0.5 ? ambient_visibility(p, z, noise) : 1.0;
  vec2 lit = vec2(1.0);
  uint lights = uint(occlusion.contact.w);
  for (uint i = 0u; i < lights && i < 2u; ++i) lit[i] = light_visibility(p, z, occlusion.lights[i].xyz, noise);
  out_color = vec4(ao, lit, z);
}
