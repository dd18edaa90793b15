#version 450
#extension GL_GOOGLE_include_directive : require
// Volumetric fog (engine/pbr/light.hpp): along the pixel's ray, out to the depth drawn there or the fog's
// reach, equal steps sampled at their middles; each adds the light its volumetric lights scatter towards
// the camera there (isotropic), dimmed by the fog on the way back; the scene behind is dimmed by the
// whole way. The result is pre-exposed, as the view's colour is.
#include "pbr_falloff.glsl"

// The bindings of a fullscreen pass (engine/core_pipeline's fullscreen_material.glsl; this library's
// shaders are checked at build time without that one's).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 1) uniform sampler2D scene_depth;

struct FogLight {
  vec4 position;  // w 1: point, 2: spot
  vec4 color;     // rgb: intensity (cd); a: a spot's cone scale
  vec4 params;    // x: range
  vec4 spare;     // a spot's axis and cone offset
};
layout(set = 0, binding = 4) uniform FogBlock {
  mat4 world_from_view;
  vec4 projection;  // 1 / P00, 1 / P11, P22, P32 of clip_from_view
  vec4 fog;         // scattering, absorption, steps, max distance
  vec4 misc;        // exposure, light count
  FogLight lights[16];
} material;

void main() {
  vec2 ndc = vec2(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0);
  vec3 dir_view = vec3(ndc.x * material.projection.x, ndc.y * material.projection.y, -1.0);
  float depth = texture(scene_depth, v_uv).r;
  // View depth of what was drawn (reversed depth; 0 is nothing drawn, as far as the fog reaches).
  float denom = depth + material.projection.z;
  float z = depth > 0.0 && abs(denom) > 1e-7 ? material.projection.w / denom : 1e30;
  vec3 origin = material.world_from_view[3].xyz;
  vec3 dir = normalize(mat3(material.world_from_view) * dir_view);
  float along = min(abs(z) * length(dir_view), material.fog.w);
  uint steps = uint(material.fog.z);
  float ds = along / float(steps);
  float extinction = material.fog.x + material.fog.y;
  vec3 scattered = vec3(0.0);
  for (uint k = 0u; k < steps; ++k) {
    float t = (float(k) + 0.5) * ds;
    vec3 x = origin + dir * t;
    vec3 arriving = vec3(0.0);
    for (uint i = 0u; i < uint(material.misc.y); ++i) {
      FogLight l = material.lights[i];
      vec3 to_light = l.position.xyz - x;
      float d2 = max(dot(to_light, to_light), 1e-4);
      float e = range_attenuation(d2, l.params.x) / d2;
      if (l.position.w > 1.5) {
        float c = clamp(dot(-to_light * inversesqrt(d2), l.spare.xyz) * l.color.w + l.spare.w, 0.0, 1.0);
        e *= c * c;
      }
      arriving += l.color.rgb * e;
    }
    scattered += arriving * (material.fog.x / (4.0 * PI)) * exp(-extinction * t) * ds;
  }
  vec3 scene = texture(scene_color, v_uv).rgb;
  out_color = vec4(scene * exp(-extinction * along) + scattered * material.misc.x, 1.0);
}
