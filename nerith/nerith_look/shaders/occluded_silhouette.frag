#version 450
#extension GL_GOOGLE_include_directive : require
// The occluded-actor silhouette over a copy of the actor's mesh. The depth test has already kept only
// fragments strictly behind the depth buffer; this keeps those hidden by real scenery standing more than
// the self radius in front of the actor's origin (the mesh transform's translation), not by the floor at
// its feet nor by another listed actor, and draws there a flat tint brighter at grazing angles.
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"

layout(set = 1, binding = 100) uniform Silhouette {
  vec4 colour;  // rgb: tint (linear), a: strength
  vec4 shape;   // x: self radius, y: fill alpha, z: edge alpha, w: source alpha cutoff (0: opaque source)
  vec4 debug;   // x > 0.5: the depth-rejection view
} silhouette;
// Element 0: x the actor count; then per actor (x, feet y, z, cylinder radius).
layout(std430, set = 1, binding = 101) readonly buffer Actors {
  vec4 actors[];
};

#ifdef DEPTH_PREPASS
// The count in use: element 0's whole part (negative: 0), at most the elements the buffer holds.
uint actor_count() {
  float limit = float(uint(actors.length()) - 1u);
  return uint(clamp(floor(actors[0].x), 0.0, limit));
}

// The world position of the scene surface at this fragment's pixel, `scene_depth` being its reversed
// depth (the pixel's NDC x and y come from the fragment's own position, which lies on the same pixel).
vec3 scene_surface(vec3 fragment, float scene_depth) {
  vec4 clip = view.clip_from_world * vec4(fragment, 1.0);
  vec4 p = inverse(view.clip_from_world) * vec4(clip.xy / clip.w, scene_depth, 1.0);
  return p.xyz / p.w;
}

// The feet height of the listed actor nearest the anchor (the first among equals); the anchor's own
// height when the list is empty.
float feet_height(vec3 anchor, uint count) {
  float best = 1e9, feet = anchor.y;
  for (uint i = 1u; i <= count; ++i) {
    float d = distance(actors[i].xz, anchor.xz);
    if (d < best) {
      best = d;
      feet = actors[i].y;
    }
  }
  return feet;
}

// Whether the surface lies inside a listed actor's cylinder.
bool inside_actor(vec3 surface, uint count) {
  for (uint i = 1u; i <= count; ++i) {
    float height = surface.y - actors[i].y;
    if (height > -0.3 && height < 2.6 && distance(surface.xz, actors[i].xz) < actors[i].w) return true;
  }
  return false;
}

// Whether the scene surface at this pixel is scenery standing more than `radius` in front of the anchor.
bool hidden_by_scene(float scene_depth, vec3 fragment, vec3 anchor, float radius) {
  if (scene_depth <= 0.0) return false;
  vec3 surface = scene_surface(fragment, scene_depth);
  vec3 camera = view.camera_position.xyz;
  if (distance(camera, surface) > distance(camera, fragment) - 0.05) return false;
  uint count = actor_count();
  float feet = feet_height(anchor, count) + 0.15;
  if (surface.y < feet || fragment.y < feet) return false;
  vec2 toward = camera.xz - anchor.xz;
  float len = length(toward);
  // The camera and the actor's origin are uniforms: a test on them alone goes through runtime_value, or a
  // driver may compile and keep a copy of the shader for every position an actor takes (see pbr_fragment).
  if (runtime_value(len < 0.0001)) return false;
  return dot(surface.xz - anchor.xz, toward / len) > radius && !inside_actor(surface, count);
}
#endif

void main() {
#ifndef DEPTH_PREPASS
  discard;
#else
  vec3 anchor = mesh.world_from_local[3].xyz;
  vec3 fragment = v_world_position;
  float scene_depth = prepass_depth_at(gl_FragCoord.xy);
  if (runtime_value(silhouette.debug.x > 0.5)) {
    vec3 surface = scene_surface(fragment, scene_depth);
    vec3 camera = view.camera_position.xyz;
    vec2 toward = normalize(camera.xz - anchor.xz);
    out_color = vec4(clamp(0.5 * dot(surface.xz - anchor.xz, toward), 0.0, 1.0),
                     clamp(0.25 * length(fragment - anchor), 0.0, 1.0),
                     distance(camera, surface) < distance(camera, fragment) - 0.05 ? 1.0 : 0.0, 1.0);
    return;
  }
  if (runtime_value(silhouette.colour.a <= 0.0) || !hidden_by_scene(scene_depth, fragment, anchor, silhouette.shape.x)) discard;
  PbrInput p = pbr_input_from_standard_material();
  float base_alpha = p.base_color.a;
  if ((runtime_value(silhouette.shape.w > 0.0) && base_alpha < silhouette.shape.w) || base_alpha <= 0.0) discard;
  float facing = clamp(abs(dot(normalize(p.world_normal), normalize(view.camera_position.xyz - fragment))), 0.0, 1.0);
  float edge = (1.0 - facing) * (1.0 - facing);
  float alpha = silhouette.colour.a * clamp(silhouette.shape.y + silhouette.shape.z * edge, 0.0, 1.0);
  out_color = vec4(silhouette.colour.rgb * (0.65 + 0.7 * edge), alpha);
#endif
}
