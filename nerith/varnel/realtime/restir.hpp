#pragma once
// The CPU form of the ReSTIR passes' reservoir reuse (shaders/reservoir_merge.glsl), function for
// function, in the same order of operations and random draws: a reservoir's contribution at a surface,
// the reconnection Jacobian, the pairwise merge of a canonical reservoir with another (temporal form:
// no defensive share, the cross term at the other surface tested against the previous frame's scene
// with a light reference resolved where its emitter stood then;
// spatial form: the canonical share c / (c + o), everything against the current scene), the rules that
// turn last frame's reservoir into the temporal neighbour, and the screen-space picks of the two
// neighbours. What the shaders read from the scene (light references resolved, visibility, the split-
// sum table) comes through MergeScene, so that tests can set it.
//   restir::MergeScene scene{...};
//   auto merged = restir::merge_reservoirs(scene, canonical, other, previous_camera, false, rng);

#include <cstdint>
#include <functional>
#include <span>

#include "engine/math/math.hpp"
#include "varnel/realtime/mirrors.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/scene/brdf.hpp"
#include "varnel/scene/sampling.hpp"

namespace varnel::realtime::restir {

inline constexpr float SPATIAL_REUSE_RADIUS_PIXELS = 30.0f;
inline constexpr std::uint32_t SPATIAL_REUSE_TRIES = 5;
// Shifts whose Jacobian leaves this range explode the variance and are not taken.
inline constexpr float JACOBIAN_MIN = 0.125f, JACOBIAN_MAX = 8.0f;
// Added to the second pass's random state.
inline constexpr std::uint32_t SPATIAL_RNG_OFFSET = 0x6A09E667u;
inline constexpr std::uint32_t LIGHT_NOT_PRESENT_THIS_FRAME = 0xFFFFFFFFu;

Reservoir empty_reservoir();

// A reservoir with the surface it belongs to.
struct NeighborInfo {
  Reservoir reservoir;
  engine::Vec3 world_position, world_normal;
  scene::brdf::ResolvedMaterial material;
};
// The empty neighbour at a surface: confidence 0 and the zero material.
NeighborInfo empty_neighbor(engine::Vec3 position, engine::Vec3 normal);

struct ReservoirContribution {
  engine::Vec3 radiance;  // BRDF-weighted, at the evaluating surface
  float target_function = 0;
  engine::Vec4 sample_position;  // w 1 a point, w 0 a direction
};

struct ReservoirMergeResult {
  Reservoir merged;
  engine::Vec3 radiance;  // the merged sample's contribution at the canonical surface
  engine::Vec4 sample_position;
};

// What the merge reads from the frame.
struct MergeScene {
  // A light reference resolved against the current scene (a zero sample for an id past the lights).
  std::function<scene::sampling::ResolvedLightSample(scene::sampling::LightSample)> resolve_light;
  // The same at the emitter's previous-frame place, for the temporal cross term walked through last
  // frame's scene (so that a moving emitter is not shadowed by its own last place); none: resolve_light.
  std::function<scene::sampling::ResolvedLightSample(scene::sampling::LightSample)> resolve_light_previous_frame;
  std::uint32_t light_source_count = 0;
  // 1 when nothing lies between origin and p (w 1 a point, w 0 a direction); previous_frame: against
  // the last frame's scene.
  std::function<float(engine::Vec3 origin, engine::Vec4 p, bool previous_frame)> visibility;
  // The split-sum table's (scale, bias) at (perceptual roughness, N.V).
  std::function<engine::Vec2(float perceptual_roughness, float NdotV)> dfg;
  std::uint32_t primary_di_samples = 1;
  engine::Vec3 camera_position;  // the current view's, from which the canonical surface is seen
};

ReservoirContribution reservoir_contribution(const MergeScene& scene, const Reservoir& r,
                                             const scene::sampling::ResolvedLightSample& light, engine::Vec3 p,
                                             engine::Vec3 n, engine::Vec3 wo,
                                             const scene::brdf::ResolvedMaterial& material, engine::Vec2 dfg);

// The reconnection Jacobian of moving a sample point's receiver from source_p to new_p; 0 when not
// finite.
float jacobian(engine::Vec3 new_p, engine::Vec3 source_p, engine::Vec3 sample_p, engine::Vec3 sample_n);
// The Jacobian as the merge uses it: 0 outside [JACOBIAN_MIN, JACOBIAN_MAX].
float limited_jacobian(float j);

// `spatial` picks the form (the spatial pass's SPATIAL_MERGE); one draw from rng unless the other's
// confidence is 0.
ReservoirMergeResult merge_reservoirs(const MergeScene& scene, const NeighborInfo& canonical, const NeighborInfo& other,
                                      engine::Vec3 other_camera_position, bool spatial, std::uint32_t& rng);

// Last frame's reservoir as the temporal merge takes it: a light reference renumbered through the
// previous-to-current translations (the empty reservoir when its light is gone or its id lies past
// the table), the confidence capped at `cap`.
Reservoir history_reservoir(Reservoir r, std::span<const std::uint32_t> translations, float cap);
// The temporal neighbour: empty with `reset` or when the previous surface at the history pixel is
// dissimilar to this one, else history_reservoir of the history with that surface.
NeighborInfo load_temporal_reservoir(bool reset, bool dissimilar, const Reservoir& history,
                                     const NeighborInfo& previous_surface, std::span<const std::uint32_t> translations,
                                     float cap);

// The pixel whose history the temporal merge reads: the motion-reprojected pixel (the pixel itself when
// that leaves the screen), permuted by one draw of a state seeded with frame_rng.
mirror::IVec2 temporal_history_pixel(mirror::IVec2 pixel, engine::Vec2 motion_vector, mirror::IVec2 view_size,
                                     std::uint32_t frame_rng);
// One spatial try: a point of the disc of SPATIAL_REUSE_RADIUS_PIXELS around the pixel (two draws),
// clamped to the screen.
mirror::IVec2 spatial_candidate_pixel(mirror::IVec2 pixel, mirror::IVec2 view_size, std::uint32_t& rng);
// Shirley and Chiu's concentric map of the unit square onto the unit disc.
engine::Vec2 concentric_disk(engine::Vec2 u);

}  // namespace varnel::realtime::restir
