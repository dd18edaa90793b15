#pragma once
// Lights, as components (AmbientLight is in engine/render/camera.hpp), and their shadows.
//   commands.spawn(PointLight{.intensity = 800'000, .range = 30, .shadows_enabled = true}, Transform::from_xyz(4, 8, 4));
//   commands.spawn(DirectionalLight{.illuminance = 20'000, .shadows_enabled = true}, Transform::from_rotation(...),
//                  CascadeShadowConfigBuilder{.num_cascades = 3, .maximum_distance = 60}.build());
// A point light sends its luminous power (lumens) equally in every direction, falling off with the
// square of the distance and smoothly to nothing at its range. A spot light is a point light whose light
// is kept to a cone along its entity's -Z axis: full inside inner_angle, fading (smoothly, in the cosine
// of the angle) to nothing at outer_angle (radians from the axis, 0 < inner <= outer < pi / 2); its
// luminous power is counted as a point light's, so narrowing the cone does not brighten it. A directional light shines along its
// entity's -Z axis with the given illuminance (lux). Hidden lights give no light.
// Shadows: a directional light with shadows_enabled renders cascaded shadow maps for every active 3D
// camera: that camera's view is cut into CascadeShadowConfig's depth ranges, each seen
// by an orthographic map of DirectionalLightShadowMap::size texels, neighbouring cascades blended over
// the overlap. A point light with shadows_enabled renders a cube of six maps of PointLightShadowMap::size
// texels out to its range. A spot light with shadows_enabled renders one perspective map of
// PointLightShadowMap::size texels covering its outer cone, out to its range. The depth bias moves the surface tested towards the light (world units),
// the normal bias along its normal (in map texels). Meshes with NotShadowCaster cast no shadow; meshes
// with NotShadowReceiver are lit as if nothing stood in the way; meshes with NoFrustumCulling are drawn
// into every map, wherever they lie (so that their shadow pipelines are made), and do not stretch the
// cascades' depth range. ShadowMapBudget caps how many lights
// get maps: the host's light module chooses which point lights ask (shadows_enabled); the engine takes
// at most ShadowMapBudget::point_lights of those (by ascending entity, a warning once when more ask)
// as many spot lights as ShadowMapBudget::spot_lights (the same way), and as many directional lights as
// ShadowMapBudget::directional_lights. Cameras may carry
// ShadowFilteringMethod (hardware 2x2 comparison by default; gaussian: 3x3 of those; temporal: as
// gaussian, there being no temporal filter of shadows yet).
// A shadow map (a cascade, a cube face or a spot light's map) is drawn again only when what it shows
// changed: its light or its projection (a cascade follows its camera), or a caster that came, went, moved,
// was skinned anew, took another mesh tag (the draw's instance index, which a vertex stage may pose the
// mesh by) or (masked) whose material or images changed; a still scene draws its maps once.
// ShadowMapStats counts the map draws and the maps kept; ShadowViewsDrawn (render world) names the maps
// of the latest frame; ShadowViewCasters, when the app holds it, lists each map's casters. A light of no colour or intensity gets no map.
// VolumetricLight marks the point and spot lights that a camera's VolumetricFog marches, up to 16: with
// more, first those that light its drawn FogVolumes (the brightest at a volume's nearest point first),
// then the others nearest the camera (ties by ascending entity). Along each pixel's ray, out to the
// depth drawn there or max_distance, step_count samples at the middles of equal steps each add the light
// scattered towards the camera (scattering x
// the lights' illuminance at the sample / 4 pi, isotropic) dimmed by the fog between it and the camera
// (exp(-(scattering + absorption) x distance)); the scene behind is dimmed by the whole way. Shadows do
// not reach into the fog. A step_count outside 1..256 is refused with an error naming
// VolumetricFog::step_count, and the camera keeps the fog it had (none when it had none). Perspective
// cameras only. The fog's samples also scatter the camera's ambient_color x ambient_intensity (radiance,
// as AmbientLight's), and jitter (0 to 1) moves each pixel's samples by up to that share of a step, by a
// fixed pattern over the screen (0: the middles of the steps).
// FogVolume entities (up to 4 a camera, by ascending entity) fill the unit box of their transform (-0.5
// to 0.5 on each axis) with fog, marched by the cameras that have VolumetricFog: step_count samples at the
// middles of equal steps over the part of the pixel's ray inside the box (up to the depth drawn there,
// however far beyond max_distance, which bounds only the whole-view fog). At each the density is density_factor x the density texture's red (a 3D image over
// the box, sampled linearly and repeating, moved by density_texture_offset in box units; 1 without one);
// the fog there scatters density x scattering of the light arriving (the volumetric lights', by the
// Henyey-Greenstein phase of scattering_asymmetry over the turn from the light's way to the camera's, so
// that positive values brighten the fog between the camera and a light, x light_intensity x light_tint, and the camera's
// ambient), tinted by fog_color, and dims by density x (scattering + absorption) per unit of the way. A
// volume's light is dimmed by its own fog and the camera's; volumes do not dim one another. A camera
// whose own scattering and absorption are 0 has fog only inside its volumes, and draws no pass while none is
// in view and its ambient is black.
// DistanceFog on a camera mixes what is drawn towards its colour by color.a x clamp((d - start) /
// (end - start), 0, 1), d the distance from the camera (at end <= start: all of color.a from start on);
// where nothing is drawn the clear colour stays. Looking towards a directional light the fog glows: its
// colour takes directional_light_color (rgb times its alpha) times that light's colour (its brightest
// channel 1, whatever its illuminance) times
// max(cos of the angle between the pixel's ray and the way to the light, 0) ^ directional_light_exponent,
// summed over the first two directional lights. It works on the pre-exposed colour before the volumetric
// fog and temporal anti-aliasing. Perspective cameras only.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/color.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline pbr {

struct PointLight {
  using Required = std::tuple<Transform, Visibility>;
  Color color = Color::white();
  float intensity = 1'000'000.0f;  // lumens
  float range = 20.0f;
  float radius = 0.0f;  // size of the emitting sphere (kept; the light shades as a point)
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.08f;
  float shadow_normal_bias = 0.6f;
  float shadow_map_near_z = 0.1f;                // the cube faces' near plane
  bool soft_shadows_enabled = false;             // kept; shadows are not softened by the radius
  bool affects_lightmapped_mesh_diffuse = true;  // kept; there are no lightmaps
  friend bool operator==(const PointLight&, const PointLight&) = default;
};

// The far bounds of a directional light's cascades along the camera's view (world units, ascending),
// how far each cascade reaches into the next (a proportion of its own far bound), and where the first
// begins.
struct CascadeShadowConfig {
  std::vector<float> bounds{5.0f, 17.1f, 58.5f, 200.0f};
  float overlap_proportion = 0.2f;
  float minimum_distance = 0.1f;
  friend bool operator==(const CascadeShadowConfig&, const CascadeShadowConfig&) = default;
};

// Builds a cascade configuration: the first cascade ends at first_cascade_far_bound, the others grow
// geometrically up to maximum_distance (one cascade: it ends at maximum_distance).
struct CascadeShadowConfigBuilder {
  std::uint32_t num_cascades = 4;
  float minimum_distance = 0.1f;
  float maximum_distance = 200.0f;
  float first_cascade_far_bound = 5.0f;
  float overlap_proportion = 0.2f;
  CascadeShadowConfig build() const;
};

struct DirectionalLight {
  using Required = std::tuple<Transform, Visibility, CascadeShadowConfig>;
  Color color = Color::white();
  float illuminance = 10'000.0f;  // lux
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
  bool affects_lightmapped_mesh_diffuse = true;  // kept; there are no lightmaps
  friend bool operator==(const DirectionalLight&, const DirectionalLight&) = default;
};

struct NotShadowCaster {
  friend bool operator==(const NotShadowCaster&, const NotShadowCaster&) = default;
};
struct NotShadowReceiver {
  friend bool operator==(const NotShadowReceiver&, const NotShadowReceiver&) = default;
};
// On a light: the light takes part in volumetric fog.
struct VolumetricLight {
  friend bool operator==(const VolumetricLight&, const VolumetricLight&) = default;
};

struct SpotLight {
  using Required = std::tuple<Transform, Visibility>;
  Color color = Color::white();
  float intensity = 1'000'000.0f;  // lumens
  float range = 20.0f;
  float radius = 0.0f;  // size of the emitting sphere (kept; the light shades as a point)
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
  float shadow_map_near_z = 0.1f;  // the map's near plane
  float outer_angle = 0.7853982f;  // pi / 4
  float inner_angle = 0.0f;
  friend bool operator==(const SpotLight&, const SpotLight&) = default;
};

// Resources: texels along each side of one cascade, and of one cube face (and of a spot light's map).
struct DirectionalLightShadowMap {
  std::uint32_t size = 2048;
  friend bool operator==(const DirectionalLightShadowMap&, const DirectionalLightShadowMap&) = default;
};
struct PointLightShadowMap {
  std::uint32_t size = 1024;
  friend bool operator==(const PointLightShadowMap&, const PointLightShadowMap&) = default;
};
// Resource: at most this many lights of each kind get shadow maps.
struct ShadowMapBudget {
  std::uint32_t point_lights = 4;
  std::uint32_t directional_lights = 1;
  std::uint32_t spot_lights = 4;
  friend bool operator==(const ShadowMapBudget&, const ShadowMapBudget&) = default;
};

// Resource: the shadow map views drawn so far and those kept from an earlier frame, nothing in them having
// changed.
struct ShadowMapStats {
  std::uint64_t drawn = 0, kept = 0;
};

// Resource, filled only when the app holds it: the mesh entities each shadow map view took as casters in
// the latest rendered frame, kept or drawn, one entry per view in the order of the maps (cascades, cube
// faces, spot maps). A cascade names its 3D camera; index is the cascade or the cube face.
struct ShadowViewCasters {
  enum class Kind : std::uint8_t { Cascade, CubeFace, Spot };
  struct View {
    ecs::Entity light;
    Kind kind = Kind::Cascade;
    ecs::Entity camera;
    std::uint32_t index = 0;
    std::vector<ecs::Entity> casters;
  };
  std::vector<View> views;
};

// Render-world resource, kept by the shadow pass in every frame: the shadow map views whose pass is in the
// latest rendered frame (drawn again or kept), in the order of the maps, named as in ShadowViewCasters. A
// view not in the frame before is a map drawn for the first time.
struct ShadowViewsDrawn {
  struct View {
    ecs::Entity light;
    ShadowViewCasters::Kind kind = ShadowViewCasters::Kind::Cascade;
    ecs::Entity camera;
    std::uint32_t index = 0;
    friend auto operator<=>(const View&, const View&) = default;
  };
  std::vector<View> views;
};

// On a camera: clustered light lists. The view is cut into x by y tiles and z depth slices (exponential
// between near and far; nearer is the first slice, farther the last), and each froxel lists the point
// and spot lights whose range reaches its box; a fragment evaluates only its froxel's lights (and every
// directional light). Without the component, or disabled, every fragment evaluates every light.
// debug_light_counts shows, instead of the lit colour, the number of lights a fragment evaluated, as
// red of count / 255 (linear). Dimensions are clamped to 1..64 (x, y) and 1..128 (z).
struct ClusterConfig {
  bool enabled = true;
  std::uint32_t x = 16, y = 9, z = 24;
  float near = 0.1f, far = 200.0f;
  bool debug_light_counts = false;
  friend bool operator==(const ClusterConfig&, const ClusterConfig&) = default;
};

// On a camera: volumetric fog (see above); per metre.
struct VolumetricFog {
  float scattering = 0.02f;
  float absorption = 0.01f;
  std::uint32_t step_count = 64;
  float max_distance = 60.0f;
  Color ambient_color = Color::white();
  float ambient_intensity = 0.0f;
  float jitter = 0.0f;
  friend bool operator==(const VolumetricFog&, const VolumetricFog&) = default;
};

// A box of fog (see above); the box is the unit cube of the entity's transform.
struct FogVolume {
  using Required = std::tuple<Transform, Visibility>;
  Color fog_color = Color::white();
  float density_factor = 0.1f;
  std::optional<Handle<Image>> density_texture;  // a 3D image; until it is on the GPU, density 1
  Vec3 density_texture_offset{};
  float absorption = 0.3f;
  float scattering = 0.3f;
  float scattering_asymmetry = 0.5f;  // -1 to 1: positive scatters forwards
  Color light_tint = Color::white();
  float light_intensity = 1.0f;
  friend bool operator==(const FogVolume&, const FogVolume&) = default;
};

// On a camera: distance fog with a linear falloff (see above); colour linear, distances in world units.
struct DistanceFog {
  Color color = Color::linear_rgba(1, 1, 1, 1);
  float start = 0.0f;
  float end = 100.0f;
  Color directional_light_color = Color::linear_rgba(0, 0, 0, 0);  // linear; no glow while black or transparent
  float directional_light_exponent = 8.0f;
  friend bool operator==(const DistanceFog&, const DistanceFog&) = default;
};

// On a camera: image-based light from two cube images (Image::cube), the diffuse (irradiance) map and
// the specular (radiance) map, scaled by intensity (luminance of a map value of 1) and turned by rotation
// (world from the maps' frame). The ray-traced lighting takes the specular map as the environment its
// rays see on a miss; the raster PBR does no image-based lighting and draws as without it.
struct EnvironmentMapLight {
  Handle<Image> diffuse_map;
  Handle<Image> specular_map;
  float intensity = 0.0f;
  Quat rotation = Quat::identity();
  bool affects_lightmapped_mesh_diffuse = true;  // kept; there are no lightmaps
  friend bool operator==(const EnvironmentMapLight&, const EnvironmentMapLight&) = default;
};

// On a camera: how its shadow maps are sampled.
enum class ShadowFilteringMethod : std::uint8_t { Hardware2x2, Gaussian, Temporal };

}  // namespace engine::inline pbr
