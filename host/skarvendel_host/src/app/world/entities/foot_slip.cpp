/*
 * Keeps one running track per audited entity in the `FootSlipTracks` resource and compares this
 * frame's lowest foot with the one stored the frame before. Each pass drops the tracks of vanished
 * entities, finds the model and its foot nodes below the entity root, then judges whether the foot
 * is on the floor. Frames that qualify add to the track's sums, which are logged and set back to
 * zero once a stretch is long enough. The pass reads global transforms, so it has to run after
 * they are propagated.
 */
#include "app/world/entities/foot_slip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/lookup.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::entities {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::stride";

float turn_angle(engine::Quat a, engine::Quat b) {
  // A quaternion and its negative are the same rotation, hence the absolute value. The cap at 1
  // keeps a dot product rounded slightly above 1 from turning into NaN in acos.
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(d, 1.0f));
}

}  // namespace

void audit_foot_slip(ecs::World& world) {
  if (!world.get_resource<FootSlipTracks>()) world.insert_resource(FootSlipTracks{});
  auto& tracks = world.resource_mut<FootSlipTracks>().by_entity;
  std::erase_if(tracks, [&](const auto& item) {
    const ecs::Entity e{item.first};
    return !world.is_alive(e) || !world.get<GameEntity>(e) || !world.get<engine::GlobalTransform>(e);
  });
  std::vector<std::pair<ecs::Entity, GameEntity>> audited;
  engine::render::detail::for_each<ecs::Entity, const GameEntity&, ecs::With<engine::GlobalTransform>>(
      world, [&](auto item) {
        auto [e, game] = item;
        // The limit also keeps `kKinds[game.kind]` below inside its three names.
        if (game.kind <= 2) audited.emplace_back(e, game);
      });
  const bool stride_match = PlaybackSwitches::from_environment().stride_match;
  auto log = module_logger(kModule);
  static constexpr std::string_view kKinds[] = {"Player", "Monster", "Towner"};
  for (const auto& [e, game] : audited) {
    FootSlipTrack& track = tracks[e.bits];
    const auto usable = [&](ecs::Entity f) { return world.is_alive(f) && world.get<engine::GlobalTransform>(f); };
    // One unusable foot drops the whole cached set, and the names are looked up again below. With
    // `planted_foot` cleared, the first frame after that cannot count, as it has no earlier foot
    // to match.
    if (!track.foot_nodes.empty() && !std::all_of(track.foot_nodes.begin(), track.foot_nodes.end(), usable)) {
      track.foot_nodes.clear();
      track.planted_foot.reset();
    }
    const std::vector<ecs::Entity> below = descendants_breadth_first(world, e);
    std::optional<ecs::Entity> model;
    for (ecs::Entity d : below)
      if (world.get<engine::GlobalTransform>(d) && world.get<WantedClip>(d)) {
        model = d;
        break;
      }
    const WantedClip* clip = model ? world.get<WantedClip>(*model) : nullptr;
    if (track.foot_nodes.empty()) {
      if (!clip || !clip->feet) continue;
      for (ecs::Entity d : below)
        if (const auto* name = world.get<ecs::Name>(d);
            name && std::find(clip->feet->begin(), clip->feet->end(), name->value) != clip->feet->end())
          track.foot_nodes.push_back(d);
      if (track.foot_nodes.empty()) continue;
    }
    std::optional<ecs::Entity> lowest;
    engine::Vec3 foot{};
    for (ecs::Entity f : track.foot_nodes) {
      if (!usable(f)) continue;
      const engine::Vec3 p = world.get<engine::GlobalTransform>(f)->translation();
      if (!lowest || total_order_less(p.y, foot.y)) {
        lowest = f;
        foot = p;
      }
    }
    if (!lowest) continue;
    const engine::GlobalTransform& body_transform = *world.get<engine::GlobalTransform>(e);
    const engine::Vec3 body = body_transform.translation();
    const float d = foot.y - body.y;
    // The floor is learned, not given: it is the lowest foot height over the body seen so far in
    // this track. With heights 0.05, 0.02 and 0.04, the third frame has h = 0.02 and counts as on
    // the floor.
    if (!track.lowest_known)
      track.lowest_known = d;
    else if (!std::isnan(d))
      track.lowest_known = std::min(*track.lowest_known, d);
    const float h = d - *track.lowest_known;

    bool measured = false;
    if (!model) {
      track.last_rotation.reset();
    } else {
      engine::Vec3 scale, translation;
      engine::Quat rotation;
      world.get<engine::GlobalTransform>(*model)->affine.to_scale_rotation_translation(scale, rotation, translation);
      const bool turning = track.last_rotation && turn_angle(*track.last_rotation, rotation) > 0.01f;
      // A turning model sweeps its planted foot around even when the stride fits, so frames that
      // turn by more than 0.01 radians are left out.
      measured = clip->mode == ClipMode::Walk && clip->player && !turning;
      track.last_rotation = rotation;
    }
    float bx = 0, bz = 0;
    if (track.last_body) {
      bx = body.x - track.last_body->x;
      bz = body.z - track.last_body->z;
    }
    track.last_body = body;
    const float k = std::sqrt(bx * bx + bz * bz);
    // The same foot must have been on the floor last frame too. The lower bound on k skips
    // standing still and keeps the divisions by k valid; the upper bound skips jumps in position.
    if (measured && k > 0.0001f && k < 1.5f && track.planted_foot == lowest && h < 0.03f) {
      const float fx = foot.x - track.last_foot.x, fz = foot.z - track.last_foot.z;
      track.body_moved += k;
      track.foot_slid += std::sqrt(fx * fx + fz * fz);
      // The foot's step projected on the walking direction, negative when it slips backwards. A
      // body step of (0.1, 0) and a foot step of (-0.01, 0.02) add about 0.022 to `foot_slid` and
      // -0.01 here.
      track.along_walk += (bx / k) * fx + (bz / k) * fz;
      ++track.floor_frames;
    }
    // Stored only after the measurement, which needs the previous frame's foot.
    track.planted_foot = h < 0.03f ? lowest : std::nullopt;
    track.last_foot = foot;
    // The frames need not follow one another, since the sums survive lifted feet and pauses. The
    // distance test also keeps the percentages from dividing by zero.
    if (track.floor_frames > 29 && track.body_moved > 0.5f) {
      std::string label;
      std::string stride = "None";
      if (clip) {
        label = fmt::format("{} {}", clip->model, clip->clip ? clip->clip->debug() : std::string("None"));
        if (clip->feet) {
          const engine::Affine3& a = world.get<engine::GlobalTransform>(*model)->affine;
          // A mirrored model has a negative determinant: a stride of 2 at scale 0.5 is then logged
          // as -1.
          const float sign = a.determinant() < 0 ? -1.0f : 1.0f;
          stride = fmt::format("Some({})", clip->stride * a.x_axis.length() * sign);
        }
      }
      log->info(
          "foot slip {} {} {} (stride {} world units per cycle, matching {}): body moved {:.3f}, planted foot slid "
          "{:.3f} ({:.1f} %, along the walk {:+.1f} %) over {} frames on the floor",
          kKinds[game.kind], game.id, label, stride, stride_match, track.body_moved, track.foot_slid,
          track.foot_slid * 100.0f / track.body_moved, track.along_walk * 100.0f / track.body_moved,
          track.floor_frames);
      track.body_moved = track.foot_slid = track.along_walk = 0;
      track.floor_frames = 0;
    }
  }
}

bool register_foot_slip_audit(engine::App& app) {
  if (!env_switch_on("SKARVENDEL_FOOT_SLIP")) return false;
  app.add_systems(engine::PostUpdate, ecs::system(&audit_foot_slip, "skarvendel_host::app::stride::audit_foot_slip")
                                          .after<engine::TransformPropagate>());
  return true;
}

}  // namespace skarvendel_host::app::entities
