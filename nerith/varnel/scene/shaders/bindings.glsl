// The ray-traced scene's records as the scene binder writes them (std430: the byte layouts of
// varnel/scene/binder/records.hpp), the scene's constants, and the resolution of a triangle hit into a
// world-space surface with its material:
//   Vertex unpack_vertex(PackedVertex)
//   mat4 widen_affine(InstanceTransform)               rows 0-2 of the world-from-object matrix
//   ResolvedMaterial resolve_material_factors(Material, base, emissive, metallic_roughness)
//       with the texture samples (rgb) of the material's present maps; absent maps are not read; the
//       base colour within 0..1
//   SurfaceFrame resolve_triangle_surface(M, P, v0, v1, v2, barycentrics)
//       world and previous-frame positions, uv, tangent and normal (flipped with a mirroring M), area
//   vec3 perturb_normal(frame, normal-map sample, Material)   the tangent-space normal map applied
// The scene bind group and the functions that read it: scene_bind_group.glsl.

#ifndef VARNEL_SCENE_BINDINGS_GLSL
#define VARNEL_SCENE_BINDINGS_GLSL

const uint TEXTURE_MAP_NONE = 0xFFFFFFFFu;
const float MIRROR_ROUGHNESS_THRESHOLD = 0.001;
const uint LIGHT_SOURCE_KIND_EMISSIVE_MESH = 0u;
const uint LIGHT_SOURCE_KIND_DIRECTIONAL = 1u;
const uint LIGHT_NOT_PRESENT_THIS_FRAME = 0xFFFFFFFFu;
const float RAY_T_MIN = 0.001;
const float RAY_T_MAX = 100000.0;
const uint RAY_NO_CULL = 0xFFu;

struct PackedVertex {
  vec4 a;  // position xyz, normal x
  vec4 b;  // normal yz, uv
  vec4 tangent;
};

struct Vertex {
  vec3 position;
  vec3 normal;
  vec2 uv;
  vec4 tangent;
};

struct Material {
  uint normal_map_texture_id;
  uint base_color_texture_id;
  uint emissive_texture_id;
  uint metallic_roughness_texture_id;
  vec3 base_color;
  float perceptual_roughness;
  vec3 emissive;
  float metallic;
  vec3 normal_map_factors;
  float reflectance;
};

struct InstanceTransform {
  vec4 rows[3];
};

struct InstanceGeometryIds {
  uint vertex_buffer_id;
  uint vertex_buffer_offset;
  uint index_buffer_id;
  uint index_buffer_offset;
  uint triangle_count;
};

struct LightSource {
  uint kind;  // bit 0: kind; emissive meshes: triangle count in bits 1-31
  uint id;
};

struct DirectionalLight {
  vec3 direction_to_light;
  float cos_theta_max;
  vec3 luminance;
  float inverse_pdf;
};

struct EnvironmentMapLight {
  mat3 light_from_world;
  float intensity;
};

struct ResolvedMaterial {
  vec3 base_color;
  vec3 emissive;
  float reflectance;
  float perceptual_roughness;
  float roughness;
  float metallic;
};

struct SurfaceFrame {
  vec3 world_position;
  vec3 previous_frame_world_position;
  vec3 world_normal;  // interpolated vertex normal, before any normal map
  vec4 world_tangent;
  vec2 uv;
  float triangle_area;
};

Vertex unpack_vertex(PackedVertex p) { return Vertex(p.a.xyz, vec3(p.a.w, p.b.xy), p.b.zw, p.tangent); }

mat4 widen_affine(InstanceTransform t) {
  return transpose(mat4(t.rows[0], t.rows[1], t.rows[2], vec4(0.0, 0.0, 0.0, 1.0)));
}

ResolvedMaterial resolve_material_factors(Material m, vec3 base_sample, vec3 emissive_sample, vec3 mr_sample) {
  ResolvedMaterial r;
  r.base_color = m.base_color;
  if (m.base_color_texture_id != TEXTURE_MAP_NONE) r.base_color *= base_sample;
  // An albedo reflects at most what arrives: above 1 the bounce light, fed back through the world cache,
  // would grow frame after frame.
  r.base_color = clamp(r.base_color, vec3(0.0), vec3(1.0));
  r.emissive = m.emissive;
  if (m.emissive_texture_id != TEXTURE_MAP_NONE) r.emissive *= emissive_sample;
  r.reflectance = m.reflectance;
  r.perceptual_roughness = m.perceptual_roughness;
  r.metallic = m.metallic;
  if (m.metallic_roughness_texture_id != TEXTURE_MAP_NONE) {
    r.perceptual_roughness *= mr_sample.g;
    r.metallic *= mr_sample.b;
  }
  r.roughness = r.perceptual_roughness * r.perceptual_roughness;
  return r;
}

SurfaceFrame resolve_triangle_surface(mat4 world, mat4 previous_world, Vertex v0, Vertex v1, Vertex v2, vec3 bary) {
  SurfaceFrame s;
  vec3 w0 = (world * vec4(v0.position, 1.0)).xyz;
  vec3 w1 = (world * vec4(v1.position, 1.0)).xyz;
  vec3 w2 = (world * vec4(v2.position, 1.0)).xyz;
  s.world_position = bary.x * w0 + bary.y * w1 + bary.z * w2;
  s.previous_frame_world_position = bary.x * (previous_world * vec4(v0.position, 1.0)).xyz +
                                    bary.y * (previous_world * vec4(v1.position, 1.0)).xyz +
                                    bary.z * (previous_world * vec4(v2.position, 1.0)).xyz;
  s.uv = bary.x * v0.uv + bary.y * v1.uv + bary.z * v2.uv;
  mat3 a = mat3(world);
  // Normals transform by the cofactor matrix; a mirroring transform turns them and the bitangent round.
  mat3 cofactor = mat3(cross(a[1], a[2]), cross(a[2], a[0]), cross(a[0], a[1]));
  float det = dot(a[0], cross(a[1], a[2]));
  float s_det = det == 0.0 ? 1.0 : sign(det);
  vec3 t = bary.x * v0.tangent.xyz + bary.y * v1.tangent.xyz + bary.z * v2.tangent.xyz;
  s.world_tangent = vec4(normalize(a * t), v0.tangent.w * s_det);
  vec3 n = bary.x * v0.normal + bary.y * v1.normal + bary.z * v2.normal;
  s.world_normal = normalize(s_det * (cofactor * n));
  s.triangle_area = length(cross(w0 - w1, w0 - w2)) * 0.5;
  return s;
}

// The map's blue channel is never read (two-channel maps work): z is rebuilt from x and y.
vec3 perturb_normal(SurfaceFrame s, vec3 normal_sample, Material m) {
  vec3 nn = s.world_normal;
  vec3 t = s.world_tangent.xyz;
  vec3 b = s.world_tangent.w * cross(nn, t);
  vec2 xy = (normal_sample.xy * 2.0 - 1.0) * m.normal_map_factors.xy;
  float z = sqrt(max(1.0 - dot(xy, xy), 0.0));
  return normalize(xy.x * t + xy.y * b + z * nn);
}

#endif
