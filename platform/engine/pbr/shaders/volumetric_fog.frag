#version 450
#extension GL_GOOGLE_include_directive : require
// Volumetric fog (engine/pbr/light.hpp): along the pixel's ray, out to the depth drawn there or the fog's
// reach, equal steps sampled at their middles; each adds the light its volumetric lights scatter towards
// the camera there (isotropic) and the camera's ambient, dimmed by the fog on the way back; the scene
// behind is dimmed by the whole way. Each fog volume is marched the same way over the part of the ray
// inside its box, its density from its 3D texture, its lights by the Henyey-Greenstein phase. The result
// is pre-exposed, as the view's colour is.
#include "pbr_falloff.glsl"
#include "runtime_value.glsl"

// The bindings of a fullscreen pass (engine/core_pipeline's fullscreen_material.glsl; this library's
// shaders are checked at build time without that one's).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 1) uniform sampler2D scene_depth;
layout(set = 0, binding = 5) uniform sampler3D density0;
layout(set = 0, binding = 6) uniform sampler3D density1;
layout(set = 0, binding = 7) uniform sampler3D density2;
layout(set = 0, binding = 8) uniform sampler3D density3;

struct FogLight {
  vec4 position;  // w 1: point, 2: spot
  vec4 color;     // rgb: intensity (cd); a: a spot's cone scale
  vec4 params;    // x: range
  vec4 spare;     // a spot's axis and cone offset
};
struct Volume {
  mat4 local_from_world;  // the unit box's frame
  vec4 fog_color;         // rgb; a: density factor
  vec4 light_tint;        // rgb; a: light intensity
  vec4 params;            // absorption, scattering, asymmetry
  vec4 offset;            // xyz: the density texture's offset
};
layout(set = 0, binding = 4) uniform FogBlock {
  mat4 world_from_view;
  vec4 projection;  // 1 / P00, 1 / P11, P22, P32 of clip_from_view
  vec4 fog;         // scattering, absorption, steps, max distance
  vec4 misc;        // exposure, light count, jitter, volume count
  FogLight lights[16];
  vec4 ambient;  // rgb: the ambient radiance the fog scatters
  Volume volumes[4];
} material;

// At the textures' first level: the march of one pixel may leave a volume's box where its neighbour's
// goes on, so implicit derivatives (and the level they pick) are undefined there.
float density_at(int i, vec3 uvw) {
  if (i == 0) return textureLod(density0, uvw, 0.0).r;
  if (i == 1) return textureLod(density1, uvw, 0.0).r;
  if (i == 2) return textureLod(density2, uvw, 0.0).r;
  return textureLod(density3, uvw, 0.0).r;
}

// The volumetric lights' illuminance at x (lux), each weighted by phase(cosine between its light's way
// and the way back along the ray to the camera) when phased.
vec3 light_arriving(vec3 x, vec3 dir, float g, bool phased) {
  vec3 arriving = vec3(0.0);
  uint count = uint(runtime_value(material.misc.y));
  for (uint i = 0u; i < count; ++i) {
    FogLight l = material.lights[i];
    vec3 to_light = l.position.xyz - x;
    float d2 = max(dot(to_light, to_light), 1e-4);
    float e = range_attenuation(d2, l.params.x) / d2;
    if (l.position.w > 1.5) {
      float c = clamp(dot(-to_light * inversesqrt(d2), l.spare.xyz) * l.color.w + l.spare.w, 0.0, 1.0);
      e *= c * c;
    }
    if (phased) {
      // Henyey-Greenstein over the turn from the light's way (away from its source) to the way it leaves
      // towards the camera (-dir): forward scattering brightens the fog between the camera and the light.
      float c = dot(to_light * inversesqrt(d2), dir);
      float k = 1.0 + g * g - 2.0 * g * c;
      e *= (1.0 - g * g) / (4.0 * PI * k * sqrt(k));
    } else {
      e /= 4.0 * PI;
    }
    arriving += l.color.rgb * e;
  }
  return arriving;
}

void main() {
  vec2 ndc = vec2(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0);
  vec3 dir_view = vec3(ndc.x * material.projection.x, ndc.y * material.projection.y, -1.0);
  float depth = texture(scene_depth, v_uv).r;
  // View depth of what was drawn (reversed depth; 0 is nothing drawn, as far as the fog reaches).
  float denom = depth + material.projection.z;
  float z = depth > 0.0 && abs(denom) > 1e-7 ? material.projection.w / denom : 1e30;
  vec3 origin = material.world_from_view[3].xyz;
  vec3 dir = normalize(mat3(material.world_from_view) * dir_view);
  float drawn = abs(z) * length(dir_view);
  float along = min(drawn, material.fog.w);
  uint steps = uint(runtime_value(material.fog.z));
  // The samples' place within their steps: the middles, moved by the jitter's share of a step.
  float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  float place = 0.5 + material.misc.z * (noise - 0.5);
  float extinction = runtime_value(material.fog.x + material.fog.y);
  vec3 scattered = vec3(0.0);
  if (extinction > 0.0) {
    float ds = along / float(steps);
    for (uint k = 0u; k < steps; ++k) {
      float t = (float(k) + place) * ds;
      vec3 arriving = light_arriving(origin + dir * t, dir, 0.0, false) + material.ambient.rgb;
      scattered += arriving * material.fog.x * exp(-extinction * t) * ds;
    }
  }
  float kept = exp(-extinction * along);
  int volumes = int(runtime_value(material.misc.w));
  for (int i = 0; i < volumes; ++i) {
    Volume v = material.volumes[i];
    // The ray in the box's frame, t still measured along the world ray.
    vec3 o = (v.local_from_world * vec4(origin, 1.0)).xyz;
    vec3 d = mat3(v.local_from_world) * dir;
    vec3 inv = vec3(abs(d.x) > 1e-8 ? 1.0 / d.x : 1e30, abs(d.y) > 1e-8 ? 1.0 / d.y : 1e30,
                    abs(d.z) > 1e-8 ? 1.0 / d.z : 1e30);
    vec3 t0 = (vec3(-0.5) - o) * inv, t1 = (vec3(0.5) - o) * inv;
    vec3 lo = min(t0, t1), hi = max(t0, t1);
    float enter = max(max(lo.x, lo.y), max(lo.z, 0.0));
    // A volume is marched wherever it lies before the depth drawn, beyond the whole-view fog's reach too.
    float leave = min(min(hi.x, hi.y), min(hi.z, drawn));
    if (!(leave > enter)) continue;
    float ds = (leave - enter) / float(steps);
    float optical = 0.0;
    vec3 gathered = vec3(0.0);
    for (uint k = 0u; k < steps; ++k) {
      float t = enter + (float(k) + place) * ds;
      vec3 local = o + d * t;
      float density = v.fog_color.a * density_at(i, local + 0.5 + v.offset.xyz);
      float sigma_s = density * v.params.y, sigma_t = density * (v.params.x + v.params.y);
      vec3 arriving = light_arriving(origin + dir * t, dir, v.params.z, true) * v.light_tint.rgb * v.light_tint.a +
                      material.ambient.rgb;
      gathered += arriving * sigma_s * exp(-extinction * t - optical - 0.5 * sigma_t * ds) * ds;
      optical += sigma_t * ds;
    }
    scattered += gathered * v.fog_color.rgb;
    kept *= exp(-optical);
  }
  vec3 scene = texture(scene_color, v_uv).rgb;
  vec3 fogged = scene * kept + scattered * material.misc.x;
  // A value that is not a finite number (a far march's overflow, a broken pixel drawn before) would be
  // spread over the whole view by the bloom that reads this pass: black instead.
  out_color = vec4(any(isnan(fogged)) || any(isinf(fogged)) ? vec3(0.0) : fogged, 1.0);
}
