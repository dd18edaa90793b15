// The per-frame look systems: the look on every 3D camera (tonemapper, projection, anti-aliasing,
// sharpening, bloom, ambient occlusion, contact shadows, distance fog, vignette, HDR) behind a snapshot gate, the scene lighting (sun, ambient light, exposure and the
// character lights) on change, the shadow maps and cascades, and the hero and glint lights.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "app/frame/brightness_calibration.hpp"
#include "app/world/camera/camera.hpp"
#include "app/look/look_view/display_services.hpp"
#include "app/look/look_view/look_preset_services.hpp"
#include "app/look/look_view/look_view.hpp"
#include "app/look/look_view/scenery_services.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_apply.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/screen_space_occlusion.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"
#include "nerith_look/grade_pass.hpp"
#include "varnel/realtime/settings.hpp"

namespace skarvendel_host::app::look_view {

using namespace look;

namespace {

using engine::Vec3;

Vec3 vec(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }
std::array<float, 3> arr(Vec3 v) { return {v.x, v.y, v.z}; }

engine::Color srgb(const Rgb& c) { return engine::Color::srgb(c[0], c[1], c[2]); }

// The rotation depends on the direction of `at` from the origin, not on its distance, so callers
// choose a position for its angle.
engine::Transform looking_at_origin(Vec3 at) {
  return engine::Transform{at, camera::look_rotation(at, {0, 0, 0}), {1, 1, 1}};
}

// The switch has no default case; a value outside the listed ones falls through to the
// TonyMcMapface return below it.
engine::Tonemapping engine_tonemapping(Tonemap t) {
  switch (t) {
    case Tonemap::None: return engine::Tonemapping::None;
    case Tonemap::Reinhard: return engine::Tonemapping::ReinhardLuminance;
    case Tonemap::Aces: return engine::Tonemapping::AcesFitted;
    case Tonemap::Agx: return engine::Tonemapping::AgX;
    case Tonemap::Tony: return engine::Tonemapping::TonyMcMapface;
    case Tonemap::Filmic: return engine::Tonemapping::BlenderFilmic;
    case Tonemap::Neutral: return engine::Tonemapping::KhronosPbrNeutral;
  }
  return engine::Tonemapping::TonyMcMapface;
}

// Runs `fn` on the entities that match the query. Callers in this file that insert or remove
// components collect the entities first and change them after the loop, so that the query is not
// walked while its entities change their component sets.
template <class... Items, class F>
void each(ecs::World& world, F&& fn) {
  engine::render::detail::for_each<Items...>(world, std::forward<F>(fn));
}

// The 3D cameras that draw the world's picture (order 0: the main camera, the front end's stage camera).
// Cameras drawn over that picture (the first-person hands) or into images of their own (the HD hero) keep
// their own settings: the look's full-screen passes on them would grade the picture a second time.
std::vector<ecs::Entity> cameras_3d(ecs::World& world) {
  std::vector<ecs::Entity> out;
  each<ecs::Entity, const engine::Camera&, ecs::With<engine::Camera3d>>(world, [&](auto item) {
    auto& [e, camera] = item;
    if (camera.order == 0) out.push_back(e);
  });
  return out;
}

// A missing calibration resource counts as a closed screen.
bool calibration_shown(const ecs::World& world) {
  const auto* c = world.get_resource<BrightnessCalibration>();
  return c && c->open;
}

// True in first and third person, where the look leaves the field of view alone. A missing rig
// counts as the normal view.
bool view_override(const CameraRigState* rig) { return rig && (rig->first_person || rig->third_person); }

// Pixel count of the picture, used to decide the multisampling fallback: the primary window's
// physical size, else the window size from the options, else 0. The product is taken in 64 bits;
// 3840 x 2160 gives 8294400.
std::uint64_t target_pixels(ecs::World& world) {
  std::optional<std::uint64_t> pixels;
  each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(world, [&](ecs::Entity e) {
    const auto* window = world.get<engine::Window>(e);
    if (window && !pixels)
      pixels = std::uint64_t{window->resolution.physical_width} * window->resolution.physical_height;
  });
  if (pixels) return *pixels;
  const auto* options = world.get_resource<HostOptions>();
  return options ? std::uint64_t{options->window_width} * options->window_height : 0;
}

// Sets one anti-aliasing method: every request first takes SMAA and FXAA off.
void apply_antialiasing(ecs::World& world, ecs::Entity e, AntiAliasing method, bool rt_active) {
  // Both are removed up front, so the cases below need to add just their own method and no earlier
  // one stays active beside it.
  world.remove<engine::SmaaSettings, engine::Fxaa>(e);
  // The jitter goes together with TAA: left behind, it would keep shifting the projection with no
  // temporal pass to average the shifts out.
  const auto no_taa = [&] { world.remove<engine::TemporalAntiAliasing, engine::TemporalJitter>(e); };
  switch (method) {
    case AntiAliasing::Taa:
      // Temporal anti-aliasing works on a single-sampled picture, so multisampling goes off first.
      world.insert(e, engine::Msaa::Off);
      // `reset` drops the accumulated history, so frames from before the change do not blend into
      // the new picture. With ray tracing active this case neither adds nor removes TAA.
      if (!rt_active) world.insert(e, engine::TemporalAntiAliasing{.reset = true});
      break;
    case AntiAliasing::Msaa:
      no_taa();
      world.insert(e, engine::Msaa::Sample4);
      break;
    case AntiAliasing::Smaa:
      no_taa();
      world.insert(e, engine::Msaa::Off, engine::SmaaSettings{engine::SmaaPreset::High});
      break;
    case AntiAliasing::Fxaa:
      no_taa();
      world.insert(e, engine::Msaa::Off,
                   engine::Fxaa{.enabled = true,
                                .edge_threshold = engine::Sensitivity::High,
                                .edge_threshold_min = engine::Sensitivity::High});
      break;
    case AntiAliasing::Off:
      no_taa();
      world.insert(e, engine::Msaa::Off);
      break;
  }
}

// Ambient occlusion at a quality level (0 low to 3 ultra) with the look's radius, or none (then without
// the normal prepass it needs); contact shadows on or off.
void apply_occlusion(ecs::World& world, ecs::Entity e, std::optional<int> ssao_level, float ssao_radius,
                     bool contact_shadows) {
  // The level is cast straight to the engine's enum, so the caller must pass a value from 0 to 3.
  // An empty level means no occlusion, and the radius is then not read.
  if (ssao_level)
    world.insert(e, engine::ScreenSpaceAmbientOcclusion{
                        .quality_level = static_cast<engine::ScreenSpaceAmbientOcclusionQualityLevel>(*ssao_level),
                        .radius = ssao_radius,
                        .constant_object_thickness = 0.25f});
  else
    world.remove<engine::ScreenSpaceAmbientOcclusion, engine::NormalPrepass>(e);
  if (contact_shadows)
    world.insert(e, engine::ContactShadows{.linear_steps = 16, .thickness = 0.1f, .length = 0.3f});
  else
    world.remove<engine::ContactShadows>(e);
}

// The calibration screen's neutral request: no sharpening, bloom, ambient occlusion, contact shadows,
// fog, vignette or grade; TAA, SMAA and FXAA off, multisampling as it was.
void apply_neutral_look(ecs::World& world, ecs::Entity e) {
  // `Msaa` is not in this list, which is how multisampling stays as it was. The grade is removed
  // by the caller, in the same pass over the cameras.
  world.remove<engine::SmaaSettings, engine::Fxaa, engine::TemporalAntiAliasing, engine::TemporalJitter,
               engine::ContrastAdaptiveSharpening, engine::Bloom, engine::DistanceFog, engine::Vignette>(e);
  apply_occlusion(world, e, std::nullopt, 0.0f, false);
}

// Brings one camera in line with the settings. Nearly every effect here has an insert and a remove
// branch, so the result does not depend on which effects an earlier pass left on the camera. HDR
// is the exception: V2a adds it when absent, and no branch here takes it away.
void apply_camera_look(ecs::World& world, ecs::Entity e, const LookSettings& s, const SceneLook& scene,
                       const LookEffects& effects) {
  if (s.preset == LookPreset::V2a && !world.has<engine::Hdr>(e)) world.insert(e, engine::Hdr{});
  apply_antialiasing(world, e, effects.antialiasing, s.rt_active);
  // Sharpening needs a positive strength and inactive ray tracing; otherwise an earlier sharpening
  // component is taken off.
  if (!s.rt_active && s.sharpening > 0.0f)
    world.insert(e, engine::ContrastAdaptiveSharpening{.enabled = true, .sharpening_strength = s.sharpening});
  else
    world.remove<engine::ContrastAdaptiveSharpening>(e);
  // An intensity of 0 removes the component instead of leaving a bloom pass that adds nothing.
  if (s.bloom.intensity > 0.0f) {
    // Built fresh on each application, so no value from a previous bloom setting survives. The
    // curvature, mip size and scale are fixed here and do not come from the look.
    engine::Bloom bloom;
    bloom.intensity = s.bloom.intensity;
    bloom.low_frequency_boost = s.bloom.low_frequency_boost;
    bloom.low_frequency_boost_curvature = 0.95f;
    bloom.high_pass_frequency = s.bloom.high_pass_frequency;
    bloom.prefilter = {s.bloom.threshold, s.bloom.threshold_softness};
    bloom.composite_mode =
        s.bloom.additive ? engine::BloomCompositeMode::Additive : engine::BloomCompositeMode::EnergyConserving;
    bloom.max_mip_dimension = 512;
    bloom.scale = {1, 1};
    world.insert(e, std::move(bloom));
  } else {
    world.remove<engine::Bloom>(e);
  }
  // Whether occlusion runs comes from `effects`, which takes reduced effects and the multisampling
  // fallback into account; the settings supply just its quality and radius.
  apply_occlusion(world, e, effects.ssao ? std::optional<int>(ssao_quality_level(s.ssao_quality)) : std::nullopt,
                  s.ssao_radius, effects.contact_shadows);
  // The active scene's distance fog, its colour taken as sRGB.
  if (scene.fog.enabled) {
    const Rgba& c = scene.fog.color;
    // The directional light colour has zero alpha, so the sun leaves no glow in the fog and the
    // exponent has no visible effect.
    world.insert(e, engine::DistanceFog{.color = engine::Color::srgba(c[0], c[1], c[2], c[3]),
                                        .start = scene.fog.start,
                                        .end = scene.fog.end,
                                        .directional_light_color = engine::Color::linear_rgba(0, 0, 0, 0),
                                        .directional_light_exponent = 8.0f});
  } else {
    world.remove<engine::DistanceFog>(e);
  }
  if (s.vignette > 0.0f)
    world.insert(e, engine::Vignette{.color = engine::Color::black(),
                                     .intensity = s.vignette,
                                     .radius = s.vignette_radius,
                                     .smoothness = s.vignette_smoothness,
                                     .roundness = 1.0f,
                                     .center = {0.5f, 0.5f},
                                     .edge_compensation = 1.0f});
  else
    world.remove<engine::Vignette>(e);
}

float hero_light_radius(const HostEntity& hero) { return static_cast<float>(hero.lightRadius); }

}  // namespace

// Collects what the camera look depends on into a snapshot and does the work just when the
// snapshot differs from the last applied one. This keeps components from being inserted again on
// frames where nothing changed, which matters for TAA because each insertion resets its history.
void apply_look_to_cameras(ecs::World& world) {
  const auto* settings = world.get_resource<LookSettings>();
  if (!settings) return;
  const auto* scene = world.get_resource<SceneState>();
  const auto* rig = world.get_resource<CameraRigState>();
  const auto* options = world.get_resource<HostOptions>();
  LookCameraSnapshot snapshot;
  snapshot.settings = *settings;
  // Outside a game the selector is 255 whatever the stored level type is, so level changes there
  // do not trigger a new pass.
  snapshot.scene_selector = scene && scene->in_game ? scene->level_type : std::uint8_t{255};
  snapshot.calibration = calibration_shown(world);
  snapshot.rt_active = settings->rt_active;
  // Both conditions must hold: an upscaler other than native and a scale below 1. A render scale
  // of 0.75 with the native setting does not reduce the effects.
  snapshot.reduced_effects = options && options->upscale != Upscaler::Native && options->render_scale < 1.0f;
  // Decided before the gate from the current pixel count, so a window resize triggers a new pass
  // when it changes the decision, and not otherwise.
  snapshot.msaa_fallback = msaa_fallback(*settings, snapshot.calibration, scene && scene->survivors_run,
                                         scene && scene->in_game, target_pixels(world));
  snapshot.view_override = view_override(rig);
  auto& state = world.resource_mut<LookApplyState>();
  // An empty `cameras` lets the pass run, which covers the first frame; after that, one differing
  // field is enough.
  if (state.cameras && *state.cameras == snapshot) return;
  state.cameras = snapshot;
  ++state.camera_applications;

  // Without scene state this asks for the look of level type 0 outside a game.
  const SceneLook& active = active_scene(*settings, scene && scene->in_game, scene ? scene->level_type : 0);
  const LookEffects effects = decide_look_effects(*settings, snapshot.reduced_effects, snapshot.msaa_fallback);
  // The camera distance is passed as empty when there is no rig, so the projection must then be
  // derived from the settings alone.
  const LookProjection projection = look_projection(
      settings->camera, rig ? std::optional<float>(rig->distance) : std::nullopt, snapshot.view_override);
  for (ecs::Entity e : cameras_3d(world)) {
    // The tonemapper is set even while the calibration screen is open; the neutral look below does
    // not change it.
    world.insert(e, engine_tonemapping(settings->tonemapping));
    // The look's framing is the world view's: the front end's stage camera keeps its own projection (the
    // world view's near plane, some 20 units out, would clip the whole stage away).
    if (auto* p = world.has<camera::MainCamera>(e) ? world.get_mut<engine::Projection>(e) : nullptr;
        p && p->is_perspective()) {
      // In first and third person the field of view stays as the camera set it. The near plane is
      // written when the projection supplies one, the far plane in both cases.
      if (!snapshot.view_override) p->perspective_values.fov_y = projection.fov_y;
      if (projection.near) p->perspective_values.near = *projection.near;
      p->perspective_values.far = projection.far;
    }
    if (snapshot.calibration)
      apply_neutral_look(world, e);
    else
      apply_camera_look(world, e, *settings, active, effects);
    // The aspect of 16:9 and the time of 0 are starting values. `update_look_grade`, which is
    // ordered after this system, replaces them with the camera's own aspect, the clock and the
    // focus point when scene state is present.
    if (!snapshot.calibration && active.grade.enabled)
      world.insert(e, nerith_look::look_grade_uniform(grade_settings_from_look(active.grade), 1.7777778f, 0.0f));
    else
      world.remove<nerith_look::LookGrade>(e);
  }
}

// Keeps the grade's focus on the hero as camera and hero move. It runs without a snapshot gate and
// compares the finished values instead, so the component is marked as changed only when it has to
// be.
void update_look_grade(ecs::World& world) {
  const auto* settings = world.get_resource<LookSettings>();
  const auto* scene = world.get_resource<SceneState>();
  if (!settings || !scene) return;
  const SceneLook& active = active_scene(*settings, scene->in_game, scene->level_type);
  const HostEntity* hero = local_hero_record(*scene);
  // Aims 0.9 units above the hero's base height, so the focus sits on the body and not at the
  // feet. Without a local hero the scene's anchor takes its place.
  const Vec3 target = hero ? Vec3{hero->x, hero->height + 0.9f, hero->z} : scene->anchor;
  const auto* time = world.get_resource<engine::Time>();
  const float now = time ? time->elapsed_secs() : 0.0f;
  std::vector<ecs::Entity> graded;
  each<ecs::Entity, ecs::With<nerith_look::LookGrade>>(world, [&](ecs::Entity e) { graded.push_back(e); });
  const nerith_look::LookGradeSettings base = grade_settings_from_look(active.grade);
  for (ecs::Entity e : graded) {
    const auto* current = world.get<nerith_look::LookGrade>(e);
    const auto* projection = world.get<engine::Projection>(e);
    const auto* global = world.get<engine::GlobalTransform>(e);
    if (!current || !projection) continue;
    // Starts again from the scene's grade for each camera, so a focus computed for one camera
    // cannot leak into the next.
    nerith_look::LookGradeSettings s = base;
    float aspect = 16.0f / 9.0f;
    if (projection->is_perspective()) aspect = std::max(projection->perspective_values.aspect_ratio, 0.0f);
    if (global) {
      // The view matrix is the inverse of the camera's global transform; it takes the world point
      // into camera space before the projection takes it to clip space.
      const engine::Mat4 view = engine::Mat4::from_affine(global->affine.inverse());
      const engine::Vec4 clip = projection->clip_from_view() * (view * engine::Vec4{target.x, target.y, target.z, 1});
      // A `w` of 0 or less means the point is not in front of the camera, where the division would
      // give a mirrored or infinite position; the grade then keeps its configured focus. Otherwise
      // -1..1 becomes 0..1 with y flipped, because clip space points up and the picture down:
      // (0.5, 0.5) gives (0.75, 0.25).
      if (clip.w > 0.0f && std::isfinite(clip.x / clip.w) && std::isfinite(clip.y / clip.w))
        s.focus = {(clip.x / clip.w + 1.0f) * 0.5f, (1.0f - clip.y / clip.w) * 0.5f};
    }
    const nerith_look::LookGrade value = nerith_look::look_grade_uniform(s, aspect, now);
    // The time only drives the grain: without grain a still view is not written again.
    const auto& p = current->params;
    const bool same_params = p[0] == value.params[0] && p[1] == value.params[1] && p[2] == value.params[2];
    // A positive `params[2]` forces a write each frame, since the time must keep advancing for the
    // grain. `get_mut` is called after the comparison, so a still view is not marked as changed.
    if (current->focus != value.focus || current->focus2 != value.focus2 || value.params[2] > 0.0f || !same_params)
      *world.get_mut<nerith_look::LookGrade>(e) = value;
  }
}

// Sets the sun, the ambient light, the exposure and the character lights from one set of inputs.
// Those inputs include the camera yaw, so turning the camera runs it again and the fill and rim
// lights follow the view.
void apply_scene_lighting(ecs::World& world) {
  const auto* settings = world.get_resource<LookSettings>();
  const auto* scene = world.get_resource<SceneState>();
  if (!settings || !scene) return;
  const auto* extras = world.get_resource<world_extras::WorldExtras>();
  const auto* rig = world.get_resource<CameraRigState>();
  LookLightingInputs inputs{*settings,
                            scene->in_game,
                            scene->level_type,
                            scene->level_number,
                            scene->survivors_run,
                            extras ? extras->lighting : world_extras::PlacementLighting{},
                            rig ? std::optional<float>(rig->yaw) : std::nullopt};
  auto& state = world.resource_mut<LookApplyState>();
  // The whole input set is compared, level number and placement lighting included; a level change
  // with equal settings therefore still relights the scene.
  if (state.lighting && *state.lighting == inputs) return;
  state.lighting = inputs;
  ++state.lighting_applications;

  const SceneLook& active = active_scene(*settings, scene->in_game, scene->level_type);
  std::optional<LevelEnvironment> env;
  if (extras) {
    const auto& v = extras->lighting.values;
    // The values are unpacked by position, with `v[2]` to `v[4]` forming one triple, so this order
    // must match the one in which they were stored.
    env = LevelEnvironment{extras->lighting.flags, v[0], v[1], {v[2], v[3], v[4]}, v[5]};
  }
  // A null environment tells the computation that the level supplies no lighting of its own.
  const SceneLighting l =
      scene_lighting(*settings, active, env ? &*env : nullptr, scene->survivors_run != 0, scene->level_number);
  each<ecs::Mut<engine::DirectionalLight>, ecs::Mut<engine::Transform>, ecs::With<lights::Sun>>(world, [&](auto item) {
    auto& [light, transform] = item;
    // Works on a copy, so fields not named here keep their values, and `set_if_neq` avoids marking
    // an unchanged light as changed. The fill and rim lights below use the same pattern.
    engine::DirectionalLight d = light.get();
    d.illuminance = l.sun_lux;
    // A sun of 0 lux casts no shadows, which saves drawing shadow maps for a light that adds
    // nothing.
    d.shadows_enabled = l.sun_lux > 0.0f;
    d.color = srgb(l.sun_color);
    light.set_if_neq(d);
    transform.set_if_neq(looking_at_origin(vec(l.sun_position)));
  });
  const engine::AmbientLight ambient{srgb(l.ambient_color), l.ambient};
  // The global ambient light is updated if it exists and differs; it is not created here.
  if (auto* resource = world.get_resource<engine::AmbientLight>(); resource && !(*resource == ambient))
    world.resource_mut<engine::AmbientLight>() = ambient;
  // The scene's ambient and exposure are the world view's; the front end's stage keeps those its lights
  // are set for.
  std::vector<ecs::Entity> views;
  each<ecs::Entity, ecs::With<camera::MainCamera>>(world, [&](ecs::Entity e) { views.push_back(e); });
  // The ray-traced lighting's ambient: the raster view's ambient light, in the dungeons; nothing in the town,
  // where the traced sky stands for it.
  const bool town = town_scene(scene->in_game != 0, scene->level_type);
  const varnel::realtime::LightingAmbient traced{srgb(l.ambient_color), town ? 0.0f : l.raster_ambient};
  // The views were collected beforehand because these inserts may add components to them.
  for (ecs::Entity e : views)
    world.insert(e, engine::AmbientLight(ambient), engine::Exposure{l.ev100},
                 varnel::realtime::LightingAmbient(traced));

  // The character lights: from the camera's side and from behind, only while a game world runs.
  const float yaw = rig ? rig->yaw : settings->camera.yaw * kDegreesToRadians;
  const auto& c = settings->characters;
  // Outside a game the character lights drop to 0 lux but keep their entities, so they can return
  // without being spawned again.
  const bool running = scene->in_game != 0;
  each<ecs::Mut<engine::DirectionalLight>, ecs::Mut<engine::Transform>, ecs::With<FillLight>>(world, [&](auto item) {
    auto& [light, transform] = item;
    engine::DirectionalLight d = light.get();
    d.illuminance = running ? c.fill_lux : 0.0f;
    d.color = srgb(c.fill_color);
    light.set_if_neq(d);
    // At yaw 0 the light stands at (0, 24, 18), on the camera's side and about 53 degrees above
    // the ground; the yaw swings it around the origin at a constant height.
    transform.set_if_neq(looking_at_origin({18 * std::sin(yaw), 24, 18 * std::cos(yaw)}));
  });
  const float e = c.rim_elevation * kDegreesToRadians;
  each<ecs::Mut<engine::DirectionalLight>, ecs::Mut<engine::Transform>, ecs::With<RimLight>>(world, [&](auto item) {
    auto& [light, transform] = item;
    engine::DirectionalLight d = light.get();
    d.illuminance = running ? c.rim_lux : 0.0f;
    d.color = srgb(c.rim_color);
    light.set_if_neq(d);
    // The negated sine and cosine put the rim light opposite the fill light. At yaw 0 and an
    // elevation of 30 degrees it stands at about (0, 15, -26), behind the subject as the camera
    // sees it.
    transform.set_if_neq(
        looking_at_origin(Vec3{-std::sin(yaw) * std::cos(e), std::sin(e), -std::cos(yaw) * std::cos(e)} * 30.0f));
  });
}

// Applies the shadow map sizes, the cascades and the filter when the shadow settings, the number
// of directional lights, the view override or the focus distance change.
void apply_look_shadows(ecs::World& world) {
  const auto* settings = world.get_resource<LookSettings>();
  if (!settings) return;
  const auto* rig = world.get_resource<CameraRigState>();
  const bool overridden = view_override(rig);
  // The distance counts once the rig has started and is finite. A NaN carried into the snapshot
  // would not equal itself, so the gate below would open on each frame.
  const std::optional<float> distance =
      rig && rig->started && std::isfinite(rig->distance) ? std::optional<float>(rig->distance) : std::nullopt;
  std::vector<ecs::Entity> suns;
  // Takes all directional lights, the fill and rim lights included, and not just the sun.
  each<ecs::Entity, ecs::With<engine::DirectionalLight>>(world, [&](ecs::Entity e) { suns.push_back(e); });
  // The light count is part of the snapshot, so a directional light that is added later causes a
  // new pass and receives its cascades.
  const LookShadowSnapshot snapshot{settings->shadows, static_cast<std::uint32_t>(suns.size()), overridden,
                                    focus_distance(*settings, distance)};
  auto& state = world.resource_mut<LookApplyState>();
  if (state.shadows && *state.shadows == snapshot) return;
  state.shadows = snapshot;
  world.insert_resource(engine::DirectionalLightShadowMap{directional_shadow_map_size(settings->shadows)});
  world.insert_resource(engine::PointLightShadowMap{point_shadow_map_size(settings->shadows)});
  // Uses the focus distance stored in the snapshot, so the cascades match the value the gate
  // compares.
  const LookCascades c = look_cascades(*settings, overridden, snapshot.focus_distance);
  const engine::CascadeShadowConfig config =
      engine::CascadeShadowConfigBuilder{c.count, c.minimum_distance, c.maximum_distance, c.first_cascade_far,
                                         c.overlap_proportion}
          .build();
  for (ecs::Entity e : suns) world.insert(e, engine::CascadeShadowConfig(config));
  const std::string& f = settings->shadows.filtering;
  // The names are matched exactly; text other than "hardware" or "temporal", an empty string
  // included, selects the Gaussian filter.
  const auto filtering = f == "hardware"   ? engine::ShadowFilteringMethod::Hardware2x2
                         : f == "temporal" ? engine::ShadowFilteringMethod::Temporal
                                           : engine::ShadowFilteringMethod::Gaussian;
  for (ecs::Entity e : cameras_3d(world)) world.insert(e, engine::ShadowFilteringMethod(filtering));
}

// The environment variable is read on the first call and the answer kept, so later changes to it
// have no effect. Nothing but the exact text "1" enables the log; "true" does not.
bool look_frames_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("SKARVENDEL_LOOK_FRAMES");
    return v && std::string_view(v) == "1";
  }();
  return enabled;
}

void log_look_frames(ecs::World& world) {
  const auto* settings = world.get_resource<LookSettings>();
  const auto* time = world.get_resource<engine::Time>();
  if (!settings || !time) return;
  auto& state = world.resource_mut<LookApplyState>();
  // The counters live in `state.frames` between calls, and a line is logged just when the step
  // returns one.
  if (auto line = step_look_frames(state.frames, look_frames_text(*settings), time->delta_secs_f64()))
    module_logger(kModule)->info("{}", *line);
}

// Spawns the four lights dark, and the two point lights hidden as well, so nothing shows before
// the update systems have placed them. Those systems find them by their marker types, so the
// markers must stay on the entities.
void spawn_look_lights(ecs::Commands commands) {
  engine::PointLight point;
  point.color = engine::Color::white();
  point.intensity = 0;
  point.range = 10;
  point.radius = 0;
  point.shadows_enabled = false;
  point.shadow_depth_bias = 0.08f;
  point.shadow_normal_bias = 0.6f;
  point.shadow_map_near_z = 0.1f;
  commands.spawn(HeroLight{}, engine::Name("Hero light"), point, engine::Transform{}, engine::Visibility::Hidden);
  // The same template is used again for the glint light with just the range changed; the hero
  // light has already been given its own values.
  point.range = 3;
  commands.spawn(HeroGlintLight{}, engine::Name("Hero glint light"), point, engine::Transform{},
                 engine::Visibility::Hidden);
  engine::DirectionalLight directional;
  directional.color = engine::Color::white();
  directional.illuminance = 0;
  // `apply_scene_lighting` edits copies of these two lights without touching this flag, so there
  // they stay without shadows.
  directional.shadows_enabled = false;
  directional.shadow_depth_bias = 0.02f;
  directional.shadow_normal_bias = 1.8f;
  // The character lights get no hidden state; an illuminance of 0 is what switches them off.
  commands.spawn(FillLight{}, engine::Name("Character fill light"), directional, engine::Transform{});
  commands.spawn(RimLight{}, engine::Name("Character rim light"), directional, engine::Transform{});
}

// Runs on each update without a snapshot gate, because the hero and the camera move all the time.
// It first settles whether the scene is crowded, then places the hero light and the glint light
// through the shared `place` helper.
void update_hero_lights(ecs::World& world) {
  const auto* settings = world.get_resource<LookSettings>();
  const auto* scene = world.get_resource<SceneState>();
  if (!settings || !scene) return;
  auto& state = world.resource_mut<LookApplyState>();
  std::uint32_t monsters = 0;
  for (const HostEntity& e : scene->entities) monsters += e.kind == 1 ? 1u : 0u;
  // The previous answer goes in with the new count, so the decision can depend on the state it is
  // leaving. The log line and the store below happen just when the answer flips.
  const bool crowded = survivors_crowded(state.crowded, scene->in_game != 0, scene->survivors_run != 0, monsters);
  if (crowded != state.crowded) {
    module_logger(kModule)->info("survivors-shadow-budget crowded={} monsters={} in_game={} in_run={}", crowded,
                                 monsters, scene->in_game != 0, scene->survivors_run != 0);
    state.crowded = crowded;
  }
  const SceneLook& active = active_scene(*settings, scene->in_game, scene->level_type);
  const HeroLightLook& hero_look = active.hero_light;
  const HostEntity* hero = local_hero_record(*scene);
  // The light needs an enabled look, a local hero and a running game, and it stays off while the
  // calibration screen is open.
  const bool on = hero_look.enabled && hero && scene->in_game && !calibration_shown(world);
  const auto* rig = world.get_resource<CameraRigState>();
  const float yaw = rig ? rig->yaw : settings->camera.yaw * kDegreesToRadians;
  const float pitch = rig ? rig->pitch : settings->camera.pitch * kDegreesToRadians;
  const auto* time = world.get_resource<engine::Time>();
  const float dt = time ? time->delta_secs() : 0.0f;
  // With a hero, the range follows from that hero's own light radius; without one, the configured
  // range keeps the computation below defined although no light is shown.
  const float range = hero ? hero_light_range(hero_look, hero_light_radius(*hero)) : hero_look.range;
  // The factor depends on the range and scales the hero light and the glint alike, so their ratio
  // stays the one set in the look.
  const float k = hero_light_intensity_factor(hero_look, range);
  const bool glint_on = on && hero_look.glint > 0.0f && !settings->rt_active;

  // Updates the light that carries the tag type. `wanted` is the complete new light, apart from
  // the shadow flag, which is merged with the current one.
  const auto place = [&](auto tag, bool shown, std::array<float, 3> target, const engine::PointLight& wanted) {
    using Tag = decltype(tag);
    each<ecs::Mut<engine::Visibility>, ecs::Mut<engine::Transform>, ecs::Mut<engine::PointLight>, ecs::With<Tag>>(
        world, [&](auto item) {
          auto& [visibility, transform, light] = item;
          visibility.set_if_neq(shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
          // A hidden light keeps its last position and values; just its visibility changes. This
          // return also keeps an unset `target` from being used when there is no hero.
          if (!shown || !hero) return;
          engine::Transform t = transform.get();
          // The position moves from the current one toward the target over time, so the light
          // trails the hero according to `dt`.
          t.translation = vec(follow_light(arr(t.translation), target, dt));
          transform.set_if_neq(t);
          // Where shadows are allowed, the shadow-map budget picks the lights that cast them.
          engine::PointLight value = wanted;
          // A wanted flag of true is a permission and keeps the value already on the light; false
          // switches shadows off at once. Writing true here would undo the budget's choice on each
          // frame.
          if (value.shadows_enabled) value.shadows_enabled = light.get().shadows_enabled;
          light.set_if_neq(value);
        });
  };
  engine::PointLight light;
  light.color = srgb(hero_look.color);
  light.shadow_depth_bias = 0.08f;
  light.shadow_normal_bias = 0.6f;
  light.shadow_map_near_z = 0.1f;
  light.soft_shadows_enabled = false;
  std::array<float, 3> target{};
  // Shifts the light from the hero toward the camera's side: at yaw 0 and `toward_camera` 2 it
  // stands 2 units along +z.
  if (hero)
    target = {hero->x + std::sin(yaw) * hero_look.toward_camera, hero->height + hero_look.height,
              hero->z + std::cos(yaw) * hero_look.toward_camera};
  light.intensity = k * hero_look.intensity;
  light.range = range;
  light.radius = std::max(hero_look.specular_radius, 0.0f);
  // Shadows are ruled out while ray tracing is active or the scene is crowded; otherwise the
  // look's own setting decides whether they are permitted.
  light.shadows_enabled = hero_look.shadows && !settings->rt_active && !crowded;
  place(HeroLight{}, on, target, light);

  // The clamp keeps the tangent below away from 0 and from its pole near 1.571, so the glint stays
  // at a finite distance. The minimum height of 0.1 also keeps the range above 0.
  const float p = std::clamp(pitch, 0.1f, 1.5f), h = std::max(hero_look.glint_height, 0.1f);
  // Puts the glint light on the far side of the hero at the camera's mirrored angle, so that a
  // level surface at the hero's base reflects it toward the camera. With a pitch of 35.5 degrees
  // and a height of 1, it stands 1 / tan(35.5) = about 1.4 units behind the hero.
  if (hero)
    target = {hero->x - h * std::sin(yaw) / std::tan(p), hero->height + h, hero->z - h * std::cos(yaw) / std::tan(p)};
  light.intensity = k * hero_look.glint;
  // The range grows with the height, since the light's distance from the hero does too; in the
  // example above that distance is about 1.7 and the range is 3.
  light.range = 3 * h;
  light.radius = 0.05f;
  // The glint is there for its highlight and must not cast shadows. The colour and the bias values
  // still come from the hero light set up above.
  light.shadows_enabled = false;
  place(HeroGlintLight{}, glint_on, target, light);
}

}  // namespace skarvendel_host::app::look_view
