#include "app/crowd/crowd_gpu/present.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/crowd/crowd_gpu/profile_services.hpp"

namespace skarvendel_host::app::crowd_gpu {

namespace {

// x - floor(x): 0 up to 1 for every finite x.
float fractional(float x) { return x - std::floor(x); }

// The whole part of a non-negative number as an unsigned 32-bit value, saturated (NaN gives 0).
std::uint32_t saturate_u32(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(x);
}

// A phase clamped to 0..1 (NaN gives 0).
float clamp01(float x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

}  // namespace

bool start_clip_if_changed(Playback& p, const CrowdActor& a, const CrowdInitialPhase* initial, double now) {
  const bool rate_matters = a.mode == kCrowdDriven || a.mode == kCrowdClamped;
  const bool restart = !p.clip || *p.clip != a.clip || p.mode != a.mode || (rate_matters && p.rate != a.rate);
  if (!restart) return false;
  const bool first = !p.clip;
  p.clip = a.clip;
  p.mode = a.mode;
  p.rate = a.rate;
  p.start = now;
  p.phase = 0.0f;
  if (initial && first) {
    const float r = std::fmod(initial->phase, 1.0f);
    p.phase = r < 0.0f ? r + 1.0f : r;
  }
  p.previous_value.reset();
  p.previous_code.reset();
  return true;
}

float advance_phase(Playback& p, const CrowdActor& a, float duration, double now) {
  switch (a.mode) {
    case kCrowdClockLoop: {
      if (!(duration > 0.0f)) return 0.0f;
      const double r = std::fmod((now - p.start) / duration + p.phase, 1.0);
      return static_cast<float>(r < 0.0 ? r + 1.0 : r);
    }
    case kCrowdDriven: {
      float d = p.previous_value ? a.value - *p.previous_value : 0.0f;
      p.previous_value = a.value;
      if (d < -0.5f) d += 1.0f;  // the driving value wrapped
      p.phase = fractional(p.phase + std::max(d, 0.0f) * a.rate);
      return p.phase;
    }
    case kCrowdFixed: return a.value * 0.999f;
    case kCrowdClamped: return clamp01(a.rate) * 0.999f;
    case kCrowdFollow: return std::isfinite(a.value) ? fractional(a.value) : 0.0f;
    default: return 0.0f;
  }
}

std::uint16_t crowd_clip_code(const bake::BakedCrowdClip& clip, float phase) {
  const std::uint32_t n = clip.frame_count > 0 ? clip.frame_count - 1u : 0u;
  const float f = static_cast<float>(n) * clamp01(phase);
  const std::uint32_t i = saturate_u32(std::floor(f));
  // A span that a step curve jumps within is drawn from the pair of split frames of the stretch the time
  // falls in, so that the pose jumps where the clip's does.
  if (!clip.splits.empty() && i < n) {
    const float time = clamp01(phase) * clip.duration;
    const bake::BakedCrowdSplit* in = nullptr;
    for (const bake::BakedCrowdSplit& s : clip.splits)
      if (s.span == i && (!in || time >= s.start)) in = &s;
    if (in) {
      const float length = in->end - in->start;
      const float u = length > 0.0f ? clamp01((time - in->start) / length) : 0.0f;
      const std::uint32_t step = std::min(saturate_u32(std::round(u * 15.0f)), 15u);
      return crowd_pose_code(in->frame, step);
    }
  }
  const std::uint32_t s = std::min(saturate_u32(std::round((f - static_cast<float>(i)) * 15.0f)), 15u);
  return crowd_pose_code(std::uint32_t{clip.first_frame} + i, s);
}

std::uint16_t crowd_frame_code(const bake::BakedCrowdClip& clip, float phase) {
  const std::uint64_t frames = std::max<std::uint64_t>(clip.frame_count, 1);
  const auto frame = static_cast<std::uint32_t>(entities::nearest_clip_frame(phase, frames));
  return crowd_pose_code(std::uint32_t{clip.first_frame} + frame, 0);
}

void present_actors(ecs::Commands commands, ecs::Res<engine::Time> time, ecs::OptRes<entities::ClipFrameGrid> grid,
                    ecs::ResMut<CrowdRegistry> registry,
                    ecs::OptRes<engine::Assets<engine::StandardMaterial>> materials,
                    ecs::ResMut<engine::Assets<CrowdMaterial>> crowd_materials, ecs::Res<engine::AssetServer> server,
                    CrowdActorQuery actors, CrowdPartQuery parts, ecs::Local<CrowdPresentState> state) {
  const auto started = crowd_profile_start();
  const double now = time->elapsed_secs_f64();
  const engine::Assets<engine::StandardMaterial> no_materials;
  const auto& bases = materials ? *materials : no_materials;

  for (auto [actor, request, playback, children, initial, prewarm, probe] : actors) {
    // The actor's part children, in child order.
    std::vector<ecs::Entity> own_parts;
    if (children)
      for (ecs::Entity c : *children)
        if (parts.contains(c)) own_parts.push_back(c);

    // The model and its appearance, ready, and built for by the Playback.
    auto& models = registry.get_mut().models;  // its material sets are cached in it
    auto found = models.find(request.model);
    CrowdReady* model = found != models.end() ? std::get_if<CrowdReady>(&found->second) : nullptr;
    std::optional<std::vector<engine::Handle<CrowdMaterial>>> set;
    if (model) set = crowd_material_set(*model, request.overrides, bases, crowd_materials.get_mut(), *server);
    if (!set || (playback && (playback->model != request.model || playback->overrides != request.overrides))) {
      for (ecs::Entity part : own_parts) commands.entity(part).despawn();
      if (playback) commands.entity(actor).remove<Playback>();
      continue;
    }

    const auto clip = model->baked.clips.find(request.clip);
    if (clip == model->baked.clips.end()) continue;

    if (!playback) {
      // The clip starts on the frame after this Playback is in place.
      Playback fresh;
      fresh.model = request.model;
      fresh.overrides = request.overrides;
      commands.entity(actor).insert(std::move(fresh));
      continue;
    }

    Playback next = *playback;
    start_clip_if_changed(next, request, initial, now);
    const float phase = advance_phase(next, request, clip->second.duration, now);
    const std::uint16_t code = grid ? crowd_frame_code(clip->second, phase) : crowd_clip_code(clip->second, phase);
    const engine::MeshTag tag{crowd_mesh_tag(code, next.previous_code.value_or(code))};
    next.previous_code = code;
    if (next != *playback) commands.entity(actor).insert(std::move(next));

    const engine::Vec3 at =
        prewarm ? engine::Vec3{kCrowdPrewarmPark, kCrowdPrewarmPark, kCrowdPrewarmPark} : engine::Vec3{0, 0, 0};
    const engine::Transform placed = engine::Transform::from_translation(at);
    const bool unculled = prewarm || probe;
    const auto& primitives = model->pending.primitives;
    const std::size_t pairs = std::min(primitives.size(), set->size());
    // A part's box is the bake's, around it in every baked frame: the mesh's own box holds only its bind
    // pose, and a view (a point light's shadow face among them) would cull a limb reaching past it.
    const auto box_of = [&](std::size_t i) -> std::optional<engine::Aabb> {
      if (i >= model->boxes.size()) return std::nullopt;
      return engine::Aabb{model->boxes[i].center, model->boxes[i].half_extents};
    };

    if (own_parts.empty()) {
      auto owner = commands.entity(actor);
      for (std::size_t i = 0; i < pairs; ++i) {
        auto part = owner.with_child(CrowdPart{static_cast<std::uint32_t>(i)}, engine::Mesh3d{primitives[i].mesh},
                                     engine::MeshMaterial3d<CrowdMaterial>{(*set)[i]}, tag, placed);
        if (unculled) part.insert(engine::NoFrustumCulling{});
        if (const auto box = box_of(i)) part.insert(*box);
      }
      continue;
    }
    // Existing parts keep their pair by index; one without a pair any more goes. The box is given again
    // where it differs: the mesh's bounds replace it on the frame a part's mesh is set.
    for (ecs::Entity e : own_parts) {
      auto [entity, part, mesh, material, part_tag, transform, culling_off, current_box] = *parts.get(e);
      if (part.index >= pairs) {
        commands.entity(entity).despawn();
        continue;
      }
      mesh.set_if_neq(engine::Mesh3d{primitives[part.index].mesh});
      material.set_if_neq(engine::MeshMaterial3d<CrowdMaterial>{(*set)[part.index]});
      part_tag.set_if_neq(tag);
      transform.set_if_neq(placed);
      if (unculled && !culling_off) commands.entity(entity).insert(engine::NoFrustumCulling{});
      if (!unculled && culling_off) commands.entity(entity).remove<engine::NoFrustumCulling>();
      if (const auto box = box_of(part.index); box && (!current_box || *current_box != *box))
        commands.entity(entity).insert(*box);
    }
  }

  profile_crowd_system("present_actors", started, state->profile);
}

}  // namespace skarvendel_host::app::crowd_gpu
