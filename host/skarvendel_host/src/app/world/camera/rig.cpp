// The camera rig's update: the classic orbit, first person and third person with its collision, the core's
// camera options, look, wheel, keys and pad, head bob and the rolling world origin; it writes every main
// camera's transform and projection.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/world/camera/camera.hpp"
#include "app/world/camera/collision.hpp"
#include "app/world/level/level.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/world/camera/display_mode_services.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "engine/input/input.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"

namespace skarvendel_host::app::camera {

namespace {

using engine::Vec3;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kFirstPersonPitch = 1.48352981f;                                           // 85 degrees
constexpr float kThirdPersonPitchLow = -1.22173047f, kThirdPersonPitchHigh = 0.52359879f;  // -70, +30 degrees
constexpr float kStickDeadZone = 0.18f;
constexpr float kWheelPixelsPerLine = 40.0f;
constexpr float kEyeHeight = 0.62f, kChaseTargetHeight = 0.55f;
constexpr float kHalfDefaultFirstPersonFov = 0.829031408f;  // half of 95 degrees

// Heading 0 looks along +Z, a quarter turn along +X, and positive pitch looks up. The classic view
// uses the same formula as the offset from the focus to the eye.
Vec3 forward_of(float heading, float pitch) {
  return {std::sin(heading) * std::cos(pitch), std::sin(pitch), std::cos(heading) * std::cos(pitch)};
}

}  // namespace

float wrap_angle(float a) {
  // fmod keeps the sign of its argument, so a negative remainder needs one turn added: -pi/2
  // becomes 3 pi/2.
  float w = std::fmod(a, kTwoPi);
  if (w < 0) w += kTwoPi;
  return w;
}

// Missing optional resources leave the RigInput defaults in place; Time is required. The pointers
// borrow from the world, so the result is for the current update and must not be kept.
RigInput gather_rig_input(ecs::World& world) {
  RigInput in;
  if (const auto* scene = world.get_resource<SceneState>()) in.scene = scene;
  in.dt = world.resource<engine::Time>().delta_secs();
  in.look = world.get_resource<look::LookSettings>();
  if (const auto* mode = world.get_resource<render_mode::ActiveRenderMode>()) in.render_mode = mode->mode;
  if (const auto* ui = world.get_resource<GameUi>()) in.ui_flags = ui->panel_flags;
  if (const auto* control = world.get_resource<CameraControl>()) in.look_enabled = control->look_enabled;
  if (in.scene) in.survivors_run = in.scene->survivors_run != 0;
  in.xr = world.get_resource<xr::XrInput>();
  if (const auto* motion = world.get_resource<engine::AccumulatedMouseMotion>()) in.mouse = motion->delta;
  if (const auto* scroll = world.get_resource<engine::AccumulatedMouseScroll>()) {
    in.wheel = scroll->delta.y;
    // Brings both wheel units to lines: a pixel scroll of 80 counts as 2.
    if (scroll->unit == engine::MouseScrollUnit::Pixel) in.wheel /= kWheelPixelsPerLine;
  }
  if (const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>()) {
    in.q_pressed = keys->just_pressed(engine::KeyCode::KeyQ);
    in.home_pressed = keys->just_pressed(engine::KeyCode::Home);
  }
  if (const auto* buttons = world.get_resource<engine::ButtonInput<engine::MouseButton>>())
    in.middle_held = buttons->pressed(engine::MouseButton::Middle);
  if (const auto* pads = world.get_resource<engine::Gamepads>(); pads && pads->first)
    in.stick = {pads->axis(engine::GamepadAxis::RightStickX), pads->axis(engine::GamepadAxis::RightStickY)};
  if (const auto* upload = world.get_resource<level::LevelUpload>()) in.level = upload;
  return in;
}

// Advances the rig by one frame without touching the world. The order of the sections matters: the
// wanted view is settled before input, since the pitch limits and the wheel depend on it, and the
// view flags are stored late, since the earlier sections compare against those of the previous
// step.
RigView step_camera_rig(CameraRig& rig, CameraCollisionCache& cache, const RigInput& in) {
  const LookDefaults defaults = look_defaults(in.look);
  const float Y0 = defaults.yaw, P0 = defaults.pitch, D = defaults.distance;
  const SceneState* scene = in.scene;
  const HostEntity* hero = nullptr;
  if (scene)
    for (const HostEntity& e : scene->entities)
      if (e.flags & HostEntityFlagLocalHero) {
        hero = &e;
        break;
      }
  const bool in_game = scene && scene->in_game != 0;
  // Gates look, wheel and orbit input alike: any open panel whose bit is outside
  // kPanelWithoutPointer stops them.
  const bool input_ok =
      in.render_mode == render_mode::kRender3d && in_game && (in.ui_flags & ~kPanelWithoutPointer) == 0;

  // 1. The rolling origin keeps the stored world points continuous.
  const std::optional<std::pair<std::int64_t, std::int64_t>> origin =
      scene && scene->rolling_origin ? std::optional(std::pair{scene->rolling_origin->x, scene->rolling_origin->z})
                                     : std::nullopt;
  if (cache.last_origin && origin) {
    // Subtracted as integers before the conversion, so a small move of a large origin stays exact.
    // An origin going from 100 to 116 shifts the stored points by -16. The focus needs no shift
    // because section 8 sets it anew.
    const auto sx = static_cast<float>(static_cast<double>(cache.last_origin->first - origin->first));
    const auto sz = static_cast<float>(static_cast<double>(cache.last_origin->second - origin->second));
    if (sx != 0 || sz != 0) {
      if (rig.look_at) *rig.look_at += Vec3{sx, 0, sz};
      rig.eye += Vec3{sx, 0, sz};
    }
  }
  // Stored even when absent, so an origin that disappears and returns causes no shift measured
  // against a stale value.
  cache.last_origin = origin;

  // 2. The core's camera options.
  const CameraOptions options = scene ? scene->camera_options : CameraOptions{};
  // Applied when the core's values change, not on each step, so a chase distance set with the
  // wheel lasts until then. The negated comparison makes a NaN zoom count as changed.
  if (!rig.options_seen || !(options.zoom == rig.seen_zoom) || options.view_mode != rig.seen_view_mode) {
    rig.chase_distance = std::clamp(options.zoom, 0.8f, 6.0f);
    // std::clamp passes NaN through, so it needs its own fallback.
    if (std::isnan(options.zoom)) rig.chase_distance = 0.8f;
    rig.over_shoulder = options.view_mode != 1;
    rig.options_seen = true;
    rig.seen_zoom = options.zoom;
    rig.seen_view_mode = options.view_mode;
  }

  // 3. The desired view.
  const bool xr_active = in.xr && in.xr->running;
  bool fp = false, tp = false, xr_forced = false;
  // A set look_at keeps the classic view whatever the core's camera mode. The hero is required
  // because section 4 reads its direction.
  if (in.render_mode == render_mode::kRender3d && scene && scene->in_game == 1 && hero && !rig.look_at) {
    if (xr_active) {
      fp = xr_forced = true;
    } else {
      fp = scene->camera_mode == 1;
      tp = scene->camera_mode == 2;
    }
  }
  // Both values need the flags of the previous step and so must be taken before section 11
  // overwrites them. A view switch later lets the third-person eye take its distance at once.
  const bool stored_classic = !rig.first_person && !rig.third_person;
  const bool view_switch = ((fp || tp) && stored_classic) || fp != rig.first_person;

  // 4. View transitions keep each view's own pitch.
  if (fp != rig.first_person || tp != rig.third_person) {
    if (rig.first_person) rig.first_person_pitch = rig.look_pitch;
    if (rig.third_person) rig.third_person_pitch = rig.look_pitch;
    if (fp || tp) {
      // Coming from the classic view, the heading is taken from the hero's direction: 1 gives 0
      // (+Z), 3 gives -90 degrees (-X). Changing between first and third person keeps the heading.
      if (stored_classic) rig.heading = (1.0f - static_cast<float>(hero->direction & 7)) * (kPi / 4);
      rig.look_pitch = fp ? rig.first_person_pitch : rig.third_person_pitch;
    }
  }

  // 5. Look input.
  if ((fp || tp) && !xr_forced && input_ok && in.look_enabled) {
    float yaw_rate = 0, pitch_rate = 0;
    const float length = std::hypot(in.stick.x, in.stick.y);
    if (length > kStickDeadZone) {
      // Rescaled so the rate grows from zero at the dead zone's edge: a deflection of 0.59 gives
      // 0.41 / 0.82, half speed. The direction comes from the division by the length.
      const float t = std::min((length - kStickDeadZone) / (1.0f - kStickDeadZone), 1.0f);
      const float inverse = 1.0f / length;
      if (std::isnormal(inverse)) {
        yaw_rate = in.stick.x * inverse * t * 2.4f;
        pitch_rate = in.stick.y * inverse * t * 1.8f;
      }
    }
    // Sensitivity 5 is the neutral factor 1; the clamp allows 0.2 to 4.
    const float s = std::clamp(options.look_sensitivity, 1.0f, 20.0f) / 5.0f;
    const float m = 0.0022f * s;
    const float sign = (options.flags & 4u) != 0 ? -1.0f : 1.0f;
    // The stick is a rate and is scaled by the frame time; the mouse delta is already a movement
    // and is not. Turning right lowers the heading, because a view along +Z has -X on its right.
    rig.heading = wrap_angle(rig.heading - yaw_rate * s * in.dt - in.mouse.x * m);
    const float low = fp ? -kFirstPersonPitch : kThirdPersonPitchLow;
    const float high = fp ? kFirstPersonPitch : kThirdPersonPitchHigh;
    // Flag 4 inverts mouse and stick together. The limits stop short of the vertical, so
    // look_rotation keeps a usable right axis.
    rig.look_pitch = std::clamp(rig.look_pitch - in.mouse.y * m * sign + s * pitch_rate * in.dt * sign, low, high);
    if (tp && in.q_pressed) rig.shoulder_side = -rig.shoulder_side;
  }

  // 6. The wheel.
  const float w = in.wheel;
  const bool classic = !fp && !tp;
  bool wheel_ignored = false;
  // In these runs the zoom is pinned to 0.8 each step and the wheel has no effect; section 7 eases
  // the distance to 0.8 of the default.
  if (in.survivors_run && classic && !rig.free_orbit) {
    rig.zoom = 0.8f;
    wheel_ignored = true;
  }
  if (!wheel_ignored && w != 0 && input_ok) {
    if (tp) {
      // A power makes equal turns cancel out: one line takes 2.8 to 2.464 and one line back
      // restores it.
      rig.chase_distance = std::clamp(std::pow(0.88f, w) * rig.chase_distance, 0.8f, 6.0f);
    } else if (classic) {
      // The free orbit changes its distance directly, while the fixed orbit changes a factor that
      // section 7 eases towards. A jump of more than 12.5 lines makes the factor negative, and the
      // clamp then yields the lower limit.
      if (rig.free_orbit)
        rig.distance = std::clamp((1.0f - 0.08f * w) * rig.distance, 0.2f * D, 3.0f * D);
      else
        rig.zoom = std::clamp((1.0f - 0.08f * w) * rig.zoom, 0.3f, 2.5f);
    }
  }

  // 7. The classic orbit.
  if (classic) {
    if (rig.free_orbit) {
      if (input_ok) {
        if (in.middle_held) {
          rig.yaw -= in.mouse.x * 0.006f;
          rig.pitch = std::clamp(rig.pitch + in.mouse.y * 0.006f, 0.12f, 1.5f);
        }
        if (in.home_pressed) {
          rig.yaw = Y0;
          rig.pitch = P0;
          rig.distance = D;
          rig.zoom = 1.0f;
        }
      }
    } else {
      // Exponential easing, so the speed does not depend on the frame rate: at 60 frames per
      // second each step closes about 12 percent of the gap.
      const float k = 1.0f - std::exp(-8.0f * in.dt);
      // Wrapping the difference around pi picks the shorter turn: from 6.2 to 0.1 it moves by
      // +0.18, not -6.1. This matters after first or third person, which leave the yaw at heading
      // + pi.
      rig.yaw += (wrap_angle(Y0 - rig.yaw + kPi) - kPi) * k;
      rig.pitch += (P0 - rig.pitch) * k;
      // Until the rig has started, the distance snaps to its goal instead of easing in.
      rig.distance += (rig.zoom * D - rig.distance) * (rig.started ? k : 1.0f);
    }
  }

  // 8. Focus and start.
  rig.focus = rig.look_at ? *rig.look_at : (scene ? scene->anchor : Vec3{});
  // Latches on the first non-zero tick. Being set after section 7, it still lets the distance snap
  // on that step.
  if (!rig.started) rig.started = scene && scene->tick != 0;

  // 9. XR look.
  if ((fp || tp) && xr_active) {
    rig.heading = in.xr->head_look[0];
    rig.look_pitch = in.xr->head_look[1];
  }

  // 10. Head bob.
  rig.bob = 0;
  if (hero && fp && !xr_forced && (options.flags & 1u) != 0 && hero->animation == 1) {
    // With classic motion the progress within a frame is dropped, so the bob moves in whole
    // animation frames. Frame 2 of 8 gives phase 0.25 and the peak of +0.012.
    const float p = classic_motion_enabled() ? 0.0f : std::clamp(hero->frameProgress, 0.0f, 1.0f);
    const float phase =
        hero->frameCount == 0
            ? 0.0f
            : std::clamp((static_cast<float>(hero->frame) + p) / static_cast<float>(hero->frameCount), 0.0f, 1.0f);
    rig.bob = std::sin(kTwoPi * phase) * 0.012f;
  }

  // 11. Store the view.
  rig.xr_first_person = (fp || tp) && xr_active;
  // Without a valid head pose this is empty and section 13 falls back to the first-person eye
  // height.
  rig.xr_eye = rig.xr_first_person && in.xr->head_pose_valid ? std::optional(in.xr->head_translation) : std::nullopt;
  rig.first_person = fp;
  rig.third_person = tp;
  // The orbit yaw points from the focus to the eye, opposite to the look direction, so a return to
  // the classic view starts from behind the hero.
  if (fp || tp) rig.yaw = rig.heading + kPi;

  // 12. The third-person eye.
  if (tp) {
    // Rebuilt when the level's revision changes, not per frame. While no level is given, the
    // triangles cached last stay in use.
    if (in.level && (!cache.built || cache.revision != in.level->revision))
      rebuild_collision_cache(cache, in.level->revision, in.level->vertices, in.level->indices);
    const Vec3 target = rig.focus + Vec3{0, kChaseTargetHeight, 0};
    // The shoulder offset shrinks as the camera comes closer: 0.32 at a chase distance of 2.8,
    // 0.128 at 0.8.
    const float side = rig.over_shoulder ? std::min(0.5f * rig.chase_distance, 1.0f) * rig.shoulder_side * 0.32f : 0;
    const float h = rig.heading, v = rig.look_pitch;
    const Vec3 wanted = target - forward_of(h, v) * rig.chase_distance + Vec3{-std::cos(h), 0, std::sin(h)} * side;
    float r = camera_free_distance(cache, target, wanted);
    // A shorter free distance applies at once, so the eye does not wait inside a wall; a longer
    // one is eased. At 60 frames per second an eye at 1.0 with 2.8 free moves to about 1.12.
    if (!view_switch && rig.resolved_distance < r)
      r = rig.resolved_distance + (r - rig.resolved_distance) * (1.0f - std::exp(-4.0f * in.dt));
    rig.resolved_distance = r;
    const Vec3 d = wanted - target;
    const float n = d.length();
    // The eye stays on the swept line, scaled to the resolved distance; a zero or non-finite
    // offset puts it on the target.
    rig.eye = std::isfinite(n) && n > 0 ? target + d * (r / n) : target;
  }

  // 13. What the cameras show.
  RigView view;
  if (classic) {
    view.fov_y = std::clamp(in.look ? in.look->camera.fov : 28.0f, 1.0f, 120.0f) * kDegrees;
    // A quarter of the smaller of the current and default distance, so the plane moves in when
    // zooming in: 6.5 at 26, 1.95 at 7.8.
    view.near = std::clamp(0.25f * (std::isnan(D) ? rig.distance : std::min(rig.distance, D)), 0.1f, 20.0f);
    view.eye = rig.focus + forward_of(rig.yaw, rig.pitch) * rig.distance;
    view.rotation = look_rotation(view.eye, rig.focus);
  } else {
    view.eye = rig.xr_eye ? *rig.xr_eye : fp ? rig.focus + Vec3{0, kEyeHeight + rig.bob, 0} : rig.eye;
    view.rotation = look_rotation(view.eye, view.eye + forward_of(rig.heading, rig.look_pitch));
    const float fov = options.fov_degrees;
    // The option is the full horizontal angle, so it is halved here; update_camera_rig converts it
    // for each camera's aspect ratio.
    view.half_horizontal_fov =
        std::isfinite(fov) ? std::clamp(fov, 50.0f, 130.0f) * 0.5f * kDegrees : kHalfDefaultFirstPersonFov;
    // Half the collision sphere's radius of 0.1, so walls the sphere merely touches are not cut
    // open straight ahead.
    view.near = 0.05f;
    view.horizontal = true;
  }
  return view;
}

void update_camera_rig(ecs::World& world) {
  auto* rig = world.get_resource_mut<CameraRig>();
  if (!rig) return;
  const RigInput in = gather_rig_input(world);
  // The cache resource must exist by now; CameraPlugin creates it while building.
  const RigView view = step_camera_rig(*rig, world.resource_mut<CameraCollisionCache>(), in);
  engine::render::detail::for_each<ecs::Mut<engine::Transform>, ecs::Mut<engine::Projection>, ecs::With<MainCamera>>(
      world, [&](auto item) {
        auto& [transform, projection] = item;
        if (!projection.get().is_perspective()) return;
        engine::Transform t = transform.get();
        t.translation = view.eye;
        t.rotation = view.rotation;
        t.scale = {1, 1, 1};
        transform.set_if_neq(t);
        engine::Projection p = projection.get();
        auto& values = p.perspective_values;
        // The half-angle tangents differ by the aspect ratio: 95 degrees across at 16:9 gives 2 *
        // atan(1.091 / 1.778), about 63 degrees vertically. The floor of 0.1 avoids dividing by a
        // zero ratio.
        values.fov_y = view.horizontal
                           ? 2.0f * std::atan(std::tan(view.half_horizontal_fov) / std::max(values.aspect_ratio, 0.1f))
                           : view.fov_y;
        values.near = view.near;
        projection.set_if_neq(p);
      });
}

}  // namespace skarvendel_host::app::camera
