// Bindings of the material shaders. The main pass (set 0): the view, the lights, the shadow maps and
// their cascades and cube faces. Prepasses and shadow maps (PREPASS_PIPELINE, set 0): the view alone.
// Both: the material (set 1: the standard material's bindings 0 to 6; extensions add theirs from 100),
// the mesh's transforms (push constants) and, for skinned meshes, the joint palette (set 2).

layout(set = 0, binding = 0) uniform View {
  mat4 clip_from_world;
  mat4 prev_clip_from_world;  // last frame's, without jitter, for motion vectors
  mat4 view_from_world;
  vec4 camera_position;  // w: 1 for a perspective camera, 0 for an orthographic one
  vec4 camera_back;      // the camera's +Z axis (towards the viewer), for orthographic views
  vec4 ambient;          // rgb: ambient radiance, a: exposure
  uvec4 counts;          // x: lights, y: cascades of each shadowed directional light, z: shadow filtering
                         // (bit 1), whether the directional maps' bounds are current (bit 2) and whether
                         // the screen occlusion is bound (bit 4), w: point lights with cube maps (spot
                         // light maps follow them)
  vec4 viewport;         // x, y, width, height in pixels
  vec4 jitter;           // xy: this frame's offset of clip_from_world in normalised device units (temporal anti-aliasing)
} view;

#ifndef PREPASS_PIPELINE
struct Light {
  vec4 position;  // w 1: a point light at xyz; w 2: a spot light at xyz; w 0: a directional light, xyz towards the light
  vec4 color;     // rgb: luminous intensity (cd) of a point or spot light, illuminance (lux) of a directional one;
                  // a: a spot light's cone scale
  vec4 params;    // x: range of a point light, y: shadow depth bias, z: shadow normal bias, w: shadow map or -1
  vec4 spare;     // a spot light's axis (xyz, the way it shines) and its cone offset (w); a directional
                  // light's place among the directional lights, from 1, in x
};
layout(std430, set = 0, binding = 1) readonly buffer Lights {
  Light lights[];
};
layout(set = 0, binding = 2) uniform sampler2DArrayShadow directional_shadow_maps;
layout(set = 0, binding = 3) uniform sampler2DArrayShadow point_shadow_maps;
// The directional maps' depth bounds (shadow_bounds.comp), read where view.counts.z has bit 2.
layout(set = 0, binding = 8) uniform sampler2DArray directional_shadow_bounds;
struct Cascade {
  mat4 clip_from_world;
  vec4 params;  // x: far bound (view depth), y: world size of a texel, z: layer, w: start of the blend into the next
};
// Each camera's own cascades, fitted to its view and picked by its view depth.
layout(std430, set = 0, binding = 4) readonly buffer Cascades {
  mat4 cascade_view_from_world;
  Cascade cascades[];
};
struct PointShadow {
  mat4 faces[6];  // +X, -X, +Y, -Y, +Z, -Z; a spot light's entry: its one map in faces[0]
};
layout(std430, set = 0, binding = 5) readonly buffer PointShadows {
  PointShadow point_shadows[];
};
// The view's light lists (engine/pbr/pbr_internal.hpp, cluster_lists): [0..2] the froxel grid (1 x 1 x 1
// unclustered), [3] flags (1: clustered, 2: show light counts), [4..6] near, far and log(far / near) as
// float bits, [8, 9] the directional lights with a shadow map (offset, count), [10, 11] those without;
// from 16 a triple (offset, count, with a shadow map) per froxel, then the light indices.
layout(std430, set = 0, binding = 6) readonly buffer Clusters {
  uint cluster_data[];
};
// The camera's screen occlusion, one texel per pixel (engine/pbr/screen_space_occlusion.hpp), read where
// view.counts.z has bit 4: red, the share of the ambient light that reaches the pixel; green and blue, the
// share of the first two directional lights' (their Light.spare.x 1 and 2).
layout(set = 0, binding = 9) uniform sampler2D screen_occlusion;
#ifdef DEPTH_PREPASS
// The camera's prepass depth (reversed: 0 where nothing was drawn), for materials that read it.
layout(set = 0, binding = 7) uniform sampler2D prepass_depth;
float prepass_depth_at(vec2 frag_coord) { return texelFetch(prepass_depth, ivec2(frag_coord), 0).r; }
#endif
#endif

// Flags of the material uniform.
const uint BASE_COLOR_TEXTURE = 1u;
const uint EMISSIVE_TEXTURE = 2u;
const uint METALLIC_ROUGHNESS_TEXTURE = 4u;
const uint OCCLUSION_TEXTURE = 8u;
const uint NORMAL_MAP_TEXTURE = 16u;
const uint TWO_COMPONENT_NORMAL_MAP = 32u;
const uint DOUBLE_SIDED = 64u;
const uint UNLIT = 128u;
const uint ALPHA_MASK = 256u;
const uint ALPHA_BLEND = 512u;
const uint FLIP_NORMAL_MAP_Y = 1024u;
const uint DEPTH_MAP = 2048u;

#ifndef OWN_MATERIAL_BINDINGS
// The standard material's bindings; a material kind with its own set 1 defines OWN_MATERIAL_BINDINGS.
layout(set = 1, binding = 0) uniform Material {
  vec4 base_color;
  vec4 emissive;
  vec4 params;  // x: perceptual roughness, y: metallic, z: reflectance, w: alpha cutoff
  uvec4 flags;  // x: the flags above, y: parallax layer limit, z: parallax depth scale, w: diffuse
                // transmission (both float bits)
} material;
layout(set = 1, binding = 1) uniform sampler2D base_color_texture;
layout(set = 1, binding = 2) uniform sampler2D emissive_texture;
layout(set = 1, binding = 3) uniform sampler2D metallic_roughness_texture;
layout(set = 1, binding = 4) uniform sampler2D occlusion_texture;
layout(set = 1, binding = 5) uniform sampler2D normal_map_texture;
layout(set = 1, binding = 6) uniform sampler2D depth_map;
#endif

#ifdef PREPASS_PIPELINE
layout(push_constant) uniform Mesh {
  mat4 world_from_local;
  mat4 prev_world_from_local;
} mesh;
#else
layout(push_constant) uniform Mesh {
  mat4 world_from_local;
  vec4 normal_x, normal_y, normal_z;  // columns of the normal matrix; normal_x.w: 1 when shadows are not received
} mesh;
#endif

#ifdef SKINNED
// World-space joint matrices (joint's world transform times its inverse bind pose).
layout(std430, set = 2, binding = 0) readonly buffer Joints {
  mat4 joints[];
};
#endif
