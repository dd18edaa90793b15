/*
 * Turns the clip each model root wants into a running animation and moves its time every frame.
 * The state is shared through WantedClip: clearing `resolved` asks resolve_model_clips for a new
 * start, and that start fills in the player, node, duration and stride which drive_clip_playback
 * then reads. A model whose assets or scene are not there yet stays unresolved and is tried again
 * on the next call. Graphs and strides are cached in ModelAssets by model and clip, so models that
 * play the same clip share them.
 */
#include "app/world/entities/clips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "app/world/art/entity_art.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rule_services.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/stride/stride.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::entities {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::entities";

// True for an explicit "off" value, with outer white space and case ignored: " Off " counts. An
// unset variable gives false, so a switch that is on by default stays on.
bool off_word(const char* value) {
  if (!value) return false;
  std::string s(value);
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s == "0" || s == "no" || s == "off" || s == "false";
}

// Wraps a phase into one cycle: 1.25 gives 0.25. Flooring also brings a negative value up into the
// cycle: -0.25 gives 0.75.
float fractional(float x) { return x - std::floor(x); }

// The first entity at or below `root`, breadth-first, that has an animation player.
std::optional<ecs::Entity> find_player(const ecs::World& world, ecs::Entity root) {
  // Children go to the back of the queue, so a player nearer the root wins over a deeper one. No
  // visited set is kept; the walk relies on the hierarchy being a tree.
  std::deque<ecs::Entity> queue{root};
  while (!queue.empty()) {
    const ecs::Entity e = queue.front();
    queue.pop_front();
    if (world.get<engine::AnimationPlayer>(e)) return e;
    if (const auto* kids = world.get<ecs::Children>(e)) queue.insert(queue.end(), kids->list.begin(), kids->list.end());
  }
  return std::nullopt;
}

// Gives none for an unknown name as well as for an index past the end of the list, so the caller
// has one case to report.
std::optional<engine::Handle<engine::AnimationClip>> find_clip(const engine::Gltf& gltf, const ClipRef& ref) {
  if (const std::string* name = ref.name()) {
    const auto it = gltf.named_animations.find(*name);
    if (it == gltf.named_animations.end()) return std::nullopt;
    return it->second;
  }
  const auto i = std::get<std::uint64_t>(ref.value);
  if (i >= gltf.animations.size()) return std::nullopt;
  return gltf.animations[i];
}

// Looks at the entity's own component only, and a missing one counts as visible. A hidden parent
// is therefore passed to clip_weight separately.
bool hidden(const engine::Visibility* v) { return v && *v == engine::Visibility::Hidden; }

enum class Step { Wait, Done, Start };

}  // namespace

std::string ClipRef::debug() const {
  if (const std::string* n = name()) return fmt::format("Named(\"{}\")", *n);
  return fmt::format("Index({})", std::get<std::uint64_t>(value));
}

void WantedClip::want(std::optional<ClipRef> c, ClipMode m, float r, float p) {
  // A new rate or progress alone does not restart the clip. The player is left set, so
  // drive_clip_playback goes on with the old node until resolve_model_clips has started the new
  // clip.
  if (clip != c || mode != m) {
    resolved = false;
    phase = 0;
    last_progress.reset();
    last_position.reset();
  }
  clip = std::move(c);
  mode = m;
  rate = r;
  progress = p;
}

engine::AnimationClip merge_bow_flex(const engine::AnimationClip& base, const engine::AnimationClip& flex) {
  engine::AnimationClip out;
  for (const auto& [target, curves] : base.curves()) {
    // Replacement is by whole target: if the flex has any curves for a target, none of the base's
    // curves for it are kept, so no target ends up with both sets.
    if (flex.curves_for_target(target)) continue;
    for (const auto& c : curves) out.add_curve_to_target(target, c);
  }
  for (const auto& [target, curves] : flex.curves())
    for (const auto& c : curves) out.add_curve_to_target(target, c);
  out.set_duration(base.duration());
  return out;
}

const PlaybackSwitches& PlaybackSwitches::from_environment() {
  // A function-local static is set up on the first call, so changing the environment later has no
  // effect on a running program.
  static const PlaybackSwitches s{!off_word(std::getenv("SKARVENDEL_STRIDE_MATCH")),
                                  [] {
                                    // Only the exact text "1" turns this on; "true" or "on" leaves
                                    // it off.
                                    const char* v = std::getenv("SKARVENDEL_ANIMATE_HIDDEN");
                                    return v && std::string_view(v) == "1";
                                  }(),
                                  classic_motion_enabled()};
  return s;
}

float clip_weight(bool own_hidden, std::optional<bool> parent_hidden, const PlaybackSwitches& switches) {
  if (switches.animate_hidden) return 1.0f;
  if (own_hidden || parent_hidden.value_or(false)) return 0.0f;
  return 1.0f;
}

std::optional<float> advance_clip(WantedClip& w, std::optional<engine::Vec3> parent, float scale_x,
                                  const PlaybackSwitches& s) {
  switch (w.mode) {
    case ClipMode::Free: return std::nullopt;
    // The factor keeps the seek just short of the clip's end: a 2 s clip at progress 1 goes to
    // 1.998 s, not 2 s.
    case ClipMode::Progress: return w.duration * w.progress * 0.999f;
    case ClipMode::Fraction: return w.duration * std::clamp(w.rate, 0.0f, 1.0f) * 0.999f;
    case ClipMode::Walk: break;
  }
  // The rate scales only the steps taken from the game's progress further down. The distance path
  // ignores it, since there the ground covered sets the pace.
  const float factor = s.classic_motion ? 1.0f : w.rate;
  // Walking by distance needs measured feet and a parent position. Without either, or with classic
  // motion or stride matching off, the phase follows the game's progress instead.
  if (w.feet && s.stride_match && !s.classic_motion && parent) {
    if (w.last_position) {
      const float dx = parent->x - w.last_position->x, dz = parent->z - w.last_position->z;
      const float d = std::sqrt(dx * dx + dz * dz);
      const float stride = w.stride * scale_x;
      // With a stride of 2 and a scale of 0.5 a cycle covers 1 unit, so a move of 0.25 adds 0.25
      // to the phase. A move longer than 1.5 in one frame, such as a teleport, adds nothing, and
      // the stride test keeps the division away from zero.
      if (std::isfinite(d) && d != 0.0f && d <= 1.5f && stride > 0.0f) w.phase += d / stride;
      w.phase = fractional(w.phase);
    }
    w.last_position = *parent;
    // Kept up to date here too, so that a later switch to the progress path does not take all the
    // progress made meanwhile as one step.
    w.last_progress = w.progress;
  } else if (!(w.last_progress && *w.last_progress == w.progress)) {
    float step = w.last_progress ? w.progress - *w.last_progress : 0.0f;
    // A large drop means that the game's cycle wrapped: 0.9 to 0.1 is -0.8 and becomes a step of
    // 0.2. A small drop, such as 0.5 to 0.4, is held at zero below, so the walk never runs
    // backwards.
    if (step < -0.5f) step += 1.0f;
    if (step < 0.0f) step = 0.0f;
    w.phase = fractional(w.phase + factor * step);
    w.last_progress = w.progress;
  }
  return w.duration * w.phase;
}

std::uint64_t clip_frame_count(float duration, float frames_per_second) {
  const float frames = frames_per_second * duration;
  // One second at 30 frames a second gives 31 frames, since both ends are sampled. A clip of 0.01
  // s gives 0.3, rounded up to 1, plus 1: the minimum of 2 that the divisions by `frames - 1`
  // need.
  const auto ceiled = static_cast<std::uint64_t>(std::ceil(frames));
  return std::max<std::uint64_t>(ceiled + 1, 2);
}

float clip_frame_time(std::uint64_t frame, float duration, std::uint64_t frames) {
  // Needs at least 2 frames, which clip_frame_count guarantees. The last frame falls on the clip's
  // end: frame 30 of 31 in a 1 s clip lies at 1 s.
  return static_cast<float>(frame) * duration / static_cast<float>(frames - 1);
}

std::uint64_t nearest_clip_frame(float phase, std::uint64_t frames) {
  const float n = static_cast<float>(frames - 1);
  const float p = phase > 0.0f ? std::min(phase, 1.0f) : 0.0f;  // NaN gives 0
  // Halves round up: phase 0.5 of 4 frames is 1.5 and picks frame 2.
  return std::min(static_cast<std::uint64_t>(std::lround(p * n)), frames - 1);
}

float ClipFrameGrid::snap(float time, float duration) const {
  // The negated comparisons also catch NaN. Such a clip or grid has no usable frames, so the time
  // is passed through as it is.
  if (!(duration > 0.0f) || !std::isfinite(duration) || !(frames_per_second > 0.0f)) return time;
  const std::uint64_t frames = clip_frame_count(duration, frames_per_second);
  // In a 1 s clip at 30 frames a second, 0.51 s is position 15.3, so frame 15 is chosen and the
  // time becomes 0.5 s.
  return clip_frame_time(nearest_clip_frame(time / duration, frames), duration, frames);
}

void on_model_scene_ready(ecs::On<engine::SceneInstanceReady> ready, ModelRoots roots) {
  auto found = roots.get(ready->entity);
  if (!found) return;
  auto [look_item, clip_item] = *found;
  ModelLook& look = look_item.get_mut();
  WantedClip& clip = clip_item.get_mut();
  module_logger(kModule)->debug("V2A scene ready: root {}, instance {}, asset {}, gear {}", ready->entity.bits,
                                fmt::format("InstanceId({})", ready->instance_id.value), clip.model,
                                look.gfx ? fmt::format("Some({})", *look.gfx) : std::string("None"));
  // The new instance carries nothing of the look applied to the one before, so the record of what
  // was applied is dropped and the look is due again.
  look.applied_gfx_state = 2;
  look.applied_pack.reset();
  look.look_flags[0] = look.look_flags[1] = 0;
  look.audit_pending = true;
  // The stored player may belong to the previous instance. With it cleared, drive_clip_playback
  // passes this model over until resolve_model_clips has found the new one.
  clip.resolved = false;
  clip.player.reset();
}

std::pair<ClipMode, float> pose_playback(bool looping, float progress, std::uint16_t frame_count, bool classic_motion) {
  if (!classic_motion) return {looping ? ClipMode::Free : ClipMode::Progress, progress};
  const ClipMode mode = looping ? ClipMode::Walk : ClipMode::Progress;
  // A count of 0 means that it is not known, and the progress is then left unsnapped.
  if (frame_count == 0) return {mode, progress};
  const float n = static_cast<float>(frame_count);
  // With 8 frames, progress 0.3 is 2.4 and snaps to 2/8 = 0.25. The 0.001 makes up for rounding
  // just under a frame's start: 0.37499 gives 2.99992, which still counts as frame 3, or 0.375.
  const float snapped = std::floor(progress * n + 0.001f) / n;
  return {mode, snapped >= 1.0f ? 1.0f : snapped};
}

// Hero models of the HD and free hero packs play the first clip of their pose's candidates that the
// model has; a new clip or mode restarts the clip, a new progress only moves it.
void sync_hero_pose_clips(ecs::World& world) {
  const auto* art = world.get_resource<art::EntityArt>();
  if (!art || art->pose_table.empty()) return;
  const auto* assets = world.get_resource<ModelAssets>();
  const auto* gltfs = world.get_resource<engine::Assets<engine::Gltf>>();
  const auto* scene = world.get_resource<SceneState>();
  if (!assets || !gltfs) return;
  const bool classic = PlaybackSwitches::from_environment().classic_motion;
  std::unordered_map<std::uint32_t, std::uint16_t> frame_counts;
  // Frame counts matter only to classic motion. An entity missing from the scene is looked up as 0
  // further down, which turns snapping off for it.
  if (classic && scene)
    for (const HostEntity& e : scene->entities) frame_counts.emplace(e.id, e.frameCount);
  engine::render::detail::for_each<const ecs::ChildOf&, ecs::Mut<WantedClip>>(world, [&](auto item) {
    auto [parent, wanted] = item;
    if (wanted->source != "hd3d" && wanted->source != "free3d") return;
    // The pose is found through the direct parent, so a model nested deeper below its game entity
    // is left alone.
    const GameEntity* link = world.get<GameEntity>(parent.parent);
    if (!link) return;
    const auto pose = art->pose_table.find(link->id);
    if (pose == art->pose_table.end() || pose->second.clips.empty()) return;
    const auto model = assets->models.find(wanted->model);
    if (model == assets->models.end()) return;
    const engine::Gltf* gltf = gltfs->get(model->second);
    if (!gltf || gltf->named_animations.empty()) return;
    // The order of the pose's clip list is the order of preference. If the model has none of them,
    // whatever it wanted before stays in place.
    const auto chosen = std::find_if(pose->second.clips.begin(), pose->second.clips.end(),
                                     [&](const std::string& c) { return gltf->named_animations.contains(c); });
    if (chosen == pose->second.clips.end()) return;
    const auto count = frame_counts.find(link->id);
    const auto [mode, progress] =
        pose_playback(pose->second.looping, pose->second.phase,
                      count == frame_counts.end() ? std::uint16_t{0} : count->second, classic);
    const std::string* current = wanted->clip ? wanted->clip->name() : nullptr;
    // The rate is compared only for Walk; pose_playback never gives Fraction, and the other two
    // modes do not read it.
    if (!(current && *current == *chosen && wanted->mode == mode && (mode != ClipMode::Walk || wanted->rate == 1.0f))) {
      WantedClip& w = wanted.get_mut();
      w.clip = ClipRef::named(*chosen);
      w.mode = mode;
      w.rate = 1.0f;
      w.resolved = false;
      w.phase = 0;
      w.last_progress.reset();
      w.last_position.reset();
    }
    if (wanted->progress != progress) wanted.get_mut().progress = progress;
  });
}

void resolve_model_clips(ecs::World& world) {
  // Collected first because the loop below inserts components, which must not happen while the
  // query is being walked.
  std::vector<ecs::Entity> pending;
  engine::render::detail::for_each<ecs::Entity, const WantedClip&>(world, [&](auto item) {
    auto [e, w] = item;
    if (!w.resolved) pending.push_back(e);
  });
  if (pending.empty()) return;
  auto log = module_logger(kModule);
  auto& assets = world.resource_mut<ModelAssets>();
  const auto& gltfs = world.resource<engine::Assets<engine::Gltf>>();
  auto& clips = world.resource_mut<engine::Assets<engine::AnimationClip>>();
  auto& graphs = world.resource_mut<engine::Assets<engine::AnimationGraph>>();

  for (const ecs::Entity e : pending) {
    WantedClip& w = *world.get_mut<WantedClip>(e);
    // Wanting no clip counts as settled. Clearing the player takes the model out of
    // drive_clip_playback.
    if (!w.clip) {
      w.resolved = true;
      w.player.reset();
      continue;
    }
    const auto model = assets.models.find(w.model);
    if (model == assets.models.end()) continue;
    const engine::Gltf* gltf = gltfs.get(model->second);
    if (!gltf) continue;
    // A scene not spawned yet is reset when it is: wait for it, so that a missing clip is reported once.
    if (world.get<engine::SceneRoot>(e) && !world.get<engine::SceneInstance>(e)) continue;
    auto clip = find_clip(*gltf, *w.clip);
    if (!clip) {
      log->warn("{}: no animation {}", w.model, w.clip->debug());
      // Marked as resolved although nothing was started, so the warning does not come back on
      // every call. A new clip, a new mode or a fresh scene opens the search again.
      w.resolved = true;
      continue;
    }
    ClipRef key = *w.clip;
    // A held bow's string flex laid over its attack clips.
    const ModelLook* look = world.get<ModelLook>(e);
    const std::string* name = w.clip->name();
    // Only clips wanted by name can take the flex, since both the "attack" test and the flex name
    // are built from it. Clip "attack_repeat" with bow "x" looks for "bowflex_x_repeat" and is
    // cached as "attack_repeat+bowflex_x_repeat".
    if (look && look->pack && !look->pack->items[0].empty() && (look->pack->graphic & 0xF) == 4 &&
        !look->pack->in_town && name && name->starts_with("attack")) {
      const auto bow = bow_flex_name(look->pack->items[0]);
      const bool repeat = name->size() >= 7 && name->ends_with("_repeat");
      const std::string flex_name = bow ? "bowflex_" + *bow + (repeat ? "_repeat" : "") : std::string();
      const auto flex = bow ? gltf->named_animations.find(flex_name) : gltf->named_animations.end();
      if (flex != gltf->named_animations.end()) {
        const ClipRef combined = ClipRef::named(*name + "+" + flex_name);
        // The merged clip already has a graph. `clip` stays the base clip and serves for the
        // duration, while the key makes the graph lookup below pick the merged one.
        if (assets.graphs.contains({w.model, combined})) {
          key = combined;
        } else {
          const engine::AnimationClip* base_clip = clips.get(*clip);
          const engine::AnimationClip* flex_clip = clips.get(flex->second);
          if (!base_clip || !flex_clip) continue;
          // The merged clip keeps the base's duration, so the two must agree to within a
          // millisecond or the string would drift against the arms. Otherwise key and clip stay
          // those of the plain attack.
          if (std::abs(base_clip->duration() - flex_clip->duration()) > 0.001f) {
            log->warn("{}: {} durations differ, keeping the base clip", w.model, combined.debug());
          } else {
            clip = clips.add(merge_bow_flex(*base_clip, *flex_clip));
            key = combined;
          }
        }
      }
    }
    const engine::AnimationClip* chosen = clips.get(*clip);
    if (!chosen) continue;
    const float duration = chosen->duration();
    const auto player = find_player(world, e);
    if (!player) continue;
    StrideRecord stride;
    if (w.mode == ClipMode::Walk) {
      auto cached = assets.strides.find({w.model, key});
      // A stride is measured once per model and clip. A result without feet is cached as well, so
      // its log line appears once and advance_clip falls back to the game's progress.
      if (cached == assets.strides.end()) {
        if (!chosen) continue;
        const auto measure = stride::update_stride(*gltf, world.resource<engine::Assets<engine::GltfNode>>(), *chosen);
        if (!measure) continue;
        auto measured = std::optional<StrideRecord>(StrideRecord{measure->feet, measure->stride, measure->duration});
        if (!measured->feet) {
          log->info("{} {}: no measurable stride, walking follows the game animation", w.model, key.debug());
        } else {
          std::string feet = "[";
          for (std::size_t i = 0; i < measured->feet->size(); ++i)
            feet += fmt::format("{}\"{}\"", i ? ", " : "", (*measured->feet)[i]);
          feet += "]";
          log->info("{} {}: stride {:.3f} model units per cycle over {:.3f} s ({:.2f} units/s as authored), feet {}",
                    w.model, key.debug(), measured->stride, measured->cycle_seconds,
                    measured->cycle_seconds > 0 ? measured->stride / measured->cycle_seconds : 0.0f, feet);
        }
        cached = assets.strides.emplace(std::pair{w.model, key}, std::move(*measured)).first;
      }
      stride = cached->second;
    }
    auto graph = assets.graphs.find({w.model, key});
    if (graph == assets.graphs.end()) {
      auto [g, node] = engine::AnimationGraph::from_clip(*clip);
      graph = assets.graphs.emplace(std::pair{w.model, key}, std::pair{graphs.add(std::move(g)), node}).first;
    }
    auto& p = *world.get_mut<engine::AnimationPlayer>(*player);
    // Stops what played before, so the old clip does not blend into the new one.
    p.stop_all();
    auto& active = p.start(graph->second.second).repeat();
    // Every mode but Free gets its time from drive_clip_playback, so the player's own clock must
    // not move the clip in between.
    if (w.mode != ClipMode::Free) active.pause();
    // The node index started above is only meaningful in this graph, so the player has to be given
    // the matching handle.
    world.insert(*player, engine::AnimationGraphHandle{graph->second.first});
    WantedClip& done = *world.get_mut<WantedClip>(e);
    done.player = *player;
    done.node = graph->second.second.value;
    done.duration = duration;
    // An empty list becomes null, which lets advance_clip test the pointer alone. In modes other
    // than Walk no stride was looked up and this is null too.
    done.feet = stride.feet && !stride.feet->empty() ? stride.feet : nullptr;
    done.stride = stride.stride;
    done.cycle_seconds = stride.cycle_seconds;
    done.resolved = true;
  }
}

void drive_clip_playback(ecs::World& world) {
  const PlaybackSwitches& switches = PlaybackSwitches::from_environment();
  const ClipFrameGrid* grid = world.get_resource<ClipFrameGrid>();
  std::vector<ecs::Entity> playing;
  engine::render::detail::for_each<ecs::Entity, const WantedClip&>(world, [&](auto item) {
    auto [e, w] = item;
    if (w.player) playing.push_back(e);
  });
  for (const ecs::Entity e : playing) {
    // Worked on a copy, written back only when it changed, so that still clips write nothing.
    const WantedClip& current = *world.get<WantedClip>(e);
    WantedClip w = current;
    std::optional<engine::Vec3> parent_at;
    std::optional<bool> parent_hidden;
    // A model that hangs under another animated model gets no parent position or visibility from
    // it, so its walk follows the game's progress.
    if (const auto* link = world.get<ecs::ChildOf>(e); link && !world.get<WantedClip>(link->parent)) {
      if (const auto* t = world.get<engine::Transform>(link->parent)) {
        parent_at = t->translation;
        parent_hidden = hidden(world.get<engine::Visibility>(link->parent));
      }
    }
    const auto* own = world.get<engine::Transform>(e);
    const float weight = clip_weight(hidden(world.get<engine::Visibility>(e)), parent_hidden, switches);
    auto time = advance_clip(w, parent_at, own ? own->scale.x : 1.0f, switches);
    if (time && grid && w.source == grid->source) time = grid->snap(*time, w.duration);
    const auto* player = world.get<engine::AnimationPlayer>(*w.player);
    const engine::AnimationNodeIndex node{w.node};
    const engine::ActiveAnimation* active = player ? player->animation(node) : nullptr;
    // The player is gone or no longer plays this node. Clearing both fields makes
    // resolve_model_clips start the clip again; the stored phase is kept, so a walk carries on
    // from where it was.
    if (!active) {
      WantedClip& lost = *world.get_mut<WantedClip>(e);
      lost.resolved = false;
      lost.player.reset();
      continue;
    }
    if (w.phase != current.phase || w.last_progress != current.last_progress ||
        w.last_position != current.last_position) {
      WantedClip& out = *world.get_mut<WantedClip>(e);
      out.phase = w.phase;
      out.last_progress = w.last_progress;
      out.last_position = w.last_position;
    }
    const bool reweigh = active->weight() != weight;
    // A clip already paused at exactly this time needs no write. A Free clip has no time and is
    // instead resumed if something left it paused.
    const bool seek = time && !(active->is_paused() && active->seek_time() == *time);
    const bool resume = !time && active->is_paused();
    if (!reweigh && !seek && !resume) continue;
    // Mutable access is taken only once a change is certain, so a model that stands still leaves
    // its player untouched.
    engine::ActiveAnimation& a = *world.get_mut<engine::AnimationPlayer>(*w.player)->animation_mut(node);
    if (reweigh) a.set_weight(weight);
    if (seek) {
      if (!a.is_paused()) a.pause();
      a.seek_to(*time);
    }
    if (resume) a.resume();
  }
}

}  // namespace skarvendel_host::app::entities
